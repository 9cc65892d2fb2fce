#pragma once
// Codes and paths in the core are bytes. The window shows them as UTF-8, or as Latin-1 where
// they are not valid UTF-8, and hands paths to the core in the file system's encoding.

#include <QString>
#include <string>
#include <string_view>

namespace tallymill {

struct DyadList;
struct EventTable;
struct ScaleTable;

//! `bytes` as shown on the window: UTF-8 when valid, else Latin-1 (every byte one character).
QString displayText(std::string_view bytes);

//! A path from a dialog in the bytes the file system uses.
std::string pathBytes(const QString& path);

//! A prompt answer as the number reading takes it.
std::string answerBytes(const QString& answer);

//! What an event data file loaded, for the line under its path box: the number of events and
//! of actors, then on a second line the earliest and the latest event date
//! ("8377 Events, 174 Actors" and "1/1/1979 to 12/31/1999").
QString eventsSummary(const EventTable& events);
//! The number of codes a scale file lists, and whether they match by spelling.
QString scaleSummary(const ScaleTable& scale);
//! The number of dyads in a dyad list file read or written.
QString dyadsSummary(const DyadList& dyads);

}  // namespace tallymill
