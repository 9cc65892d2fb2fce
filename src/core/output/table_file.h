#pragma once
// The aggregate table file: comma-separated text, CR LF after every line.
//
//   "Date","USA--ISR","USA--All"
//   1/5/1990,1.5,-1
//   1/6/1990,0,0
//   1/7/1990,-2.5,-2.5
//
// A header of quoted labels (a quote inside a label is doubled), then one row per period: its
// start as month/day/four-digit year without leading zeros, then each dyad's sum as "%.7g"
// writes it. No trailing comma, no blank line, a row also for a period with nothing in it.
//
// Other statistics write other cells: a count as a whole number (17), an exact sum as its
// shortest decimal (-1075.6, 12, 0.25), a mean as "%.7g" writes it, and nothing at all for the
// mean of a cell without events ("1/5/1990,,2.5").

#include <optional>
#include <string>

#include "common/file_io.h"
#include "common/result.h"
#include "dyads/dyad_list.h"
#include "output/aggregate.h"
#include "period/period_calendar.h"

namespace tallymill {

//! Appends the bytes of the table file to `out`.
void formatAggregateTable(const AggregateTable& table, const PeriodCalendar& calendar, const DyadList& dyads,
                          std::string& out);

//! The status-log line of a table written to `path`: the path and " Successfully Created".
std::string successLine(const std::string& path);

//! Checks and formats one table and writes it to a temporary file beside `path` (see
//! prepareFile); the refusal when a sum left single precision or the file cannot be written.
//! `scratch` holds the bytes, so that a caller writing many tables reuses one buffer.
Status prepareAggregateTable(const std::string& path, const AggregateTable& table, const PeriodCalendar& calendar,
                             const DyadList& dyads, PreparedFile& out, std::string& scratch);

//! Formats and writes one table (refusing a sum beyond single precision); the success line, or
//! the refusal. No file is touched when it is refused.
Result<std::string> writeAggregateTable(const std::string& path, const AggregateTable& table,
                                        const PeriodCalendar& calendar, const DyadList& dyads);

}  // namespace tallymill
