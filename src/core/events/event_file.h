#pragma once
// Loading an event data file into an EventTable: the whole file is read, then parsed on all cores
// where its layout allows (events/event_chunks.h) and otherwise record by record
// (events/event_parse.h), which also words every refusal. The layouts are described there.
//
// A load is all or nothing: the whole table, or one refusal naming the file, the record and the
// fault. Running out of memory is a refusal too.

#include <string>
#include <string_view>

#include "common/progress.h"
#include "common/result.h"
#include "events/event_table.h"
#include "events/read_options.h"

namespace tallymill {

//! How refusals name standard input, which has no path.
inline constexpr std::string_view kStandardInputName = "Standard Input";

//! Reads the event data file at `path`: a regular file, or a pipe (a FIFO, /dev/stdin) to its end.
Result<EventTable> loadEventFile(const std::string& path, const EventReadOptions& options = {},
                                 Progress* progress = nullptr);

//! Reads event records from the open descriptor `fd` to its end; `name` names it in refusals.
Result<EventTable> loadEventStream(int fd, std::string_view name, const EventReadOptions& options = {},
                                   Progress* progress = nullptr);

//! Reads event records from `bytes`; `path` only names the file in refusals.
Result<EventTable> parseEventBytes(std::string_view bytes, std::string_view path, const EventReadOptions& options = {},
                                   Progress* progress = nullptr);

}  // namespace tallymill
