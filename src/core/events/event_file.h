#pragma once
// Reading an event data file into an EventTable.
//
// A record is four fields: the date text, the source actor code, the target actor code and the
// event code. The usual layout is one record a line, "960315,USA,ISR,042"; any layout the
// delimited field format reads the same is accepted. When the first separator in the file (a
// comma, a tab or a line break) is a tab, the file is a machine coder's own output instead: one
// record a line, fields split at tabs, no quotes, each field trimmed of spaces, fields after the
// fourth ignored, and lines whose source and target are both DOC skipped as documentation.
//
// A load is all or nothing: the whole table, or one refusal naming the file, the record and the
// fault.

#include <string>
#include <string_view>

#include "common/progress.h"
#include "common/result.h"
#include "events/event_table.h"

namespace tallymill {

//! The beginning of every refusal line of an event data file.
inline constexpr std::string_view kEventRefusalPrefix = "Data Input Cancelled.  ";

//! Reads the event data file at `path`.
Result<EventTable> loadEventFile(const std::string& path, Progress* progress = nullptr);

//! Reads event records from `bytes`; `path` only names the file in refusal lines.
Result<EventTable> parseEventBytes(std::string_view bytes, std::string_view path, Progress* progress = nullptr);

//! Whether `bytes` is a coder's tab-separated output: its first separator is a tab.
bool isTabSeparated(std::string_view bytes);

}  // namespace tallymill
