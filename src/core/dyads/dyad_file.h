#pragma once
// The dyad list file: one record of two text fields, source and target, per dyad, in list
// order. Save Dyad List writes each as "SRC","TGT" and CR LF; reading takes any layout the
// delimited field format accepts, quoted or not. An empty file is an empty list.

#include <string>
#include <string_view>

#include "common/result.h"
#include "dyads/dyad_list.h"

namespace tallymill {

//! Reads the dyad list file at `path`.
Result<DyadList> loadDyadFile(const std::string& path);
//! Reads dyad records from `bytes`; `path` only names the file in refusal lines.
Result<DyadList> parseDyadBytes(std::string_view bytes, std::string_view path);

//! The bytes Save Dyad List writes for `list`, or the refusal when a dyad holds a double quote
//! (it could not be read back the same); `path` names the file in the refusal.
Result<std::string> formatDyadFile(const DyadList& list, std::string_view path);
//! Writes `list` to `path`, all or nothing. Nothing is written when it is refused.
Status saveDyadFile(const std::string& path, const DyadList& list);

}  // namespace tallymill
