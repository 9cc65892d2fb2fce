#pragma once
// Codes and paths in the core are bytes. The window shows them as UTF-8, or as Latin-1 where
// they are not valid UTF-8, and hands paths to the core in the file system's encoding.

#include <QString>
#include <string>
#include <string_view>

namespace tallymill {

//! `bytes` as shown on the window: UTF-8 when valid, else Latin-1 (every byte one character).
QString displayText(std::string_view bytes);

//! A path from a dialog in the bytes the file system uses.
std::string pathBytes(const QString& path);

//! A prompt answer as the number reading takes it.
std::string answerBytes(const QString& answer);

}  // namespace tallymill
