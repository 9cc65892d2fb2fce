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

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/result.h"
#include "dyads/dyad_list.h"
#include "output/aggregate.h"
#include "period/period_calendar.h"

namespace tallymill {

//! What may change the wide table's form; the defaults are the table above.
struct WideForm {
  bool isoDates = false;    //!< the period column as 1990-01-05
  bool undirected = false;  //!< labels "USA<->ISR"
  //! When set, a last column "Total Events": the counted events of each period over all dyads.
  const std::vector<std::uint64_t>* totals = nullptr;
};

//! Appends the bytes of the table file to `out`.
void formatAggregateTable(const AggregateTable& table, const PeriodCalendar& calendar, const DyadList& dyads,
                          std::string& out, const WideForm& form = {});

//! Appends cell `i` of `table` as the table file writes it: a count as a whole number, an exact
//! sum as its shortest decimal, a single-precision sum or a mean as "%.7g", nothing for the mean
//! of no event.
void appendTableCell(std::string& out, const AggregateTable& table, std::size_t i);
//! The same, of a cell given by its parts.
void appendCellParts(std::string& out, const CellContent& content, float single, std::int64_t exact,
                     std::uint32_t count);

//! The column label of a dyad, "USA--ISR", or "USA<->ISR" for an undirected one.
std::string wideLabel(std::string_view source, std::string_view target, bool undirected);

//! A table file a piece at a time: the header, then its rows in order, a slice of them or all.
//! Appends the header line to `out`.
void appendTableHeader(const DyadList& dyads, std::string& out, const WideForm& form = {});
//! Appends rows fromRow to toRow - 1 of `table`, whose row 0 is period `firstPeriod` of
//! `calendar`, to `out` (a total, where the form has them, is that of the calendar's period).
void appendTableRows(const AggregateTable& table, const PeriodCalendar& calendar, std::int32_t firstPeriod,
                     std::int32_t fromRow, std::int32_t toRow, std::string& out, const WideForm& form = {});

//! Where the bytes of a table go, a piece at a time; the reason when a piece cannot be taken.
using ByteSink = std::function<std::optional<std::string>(std::string_view bytes)>;
//! The size from which `writeTableRows` hands its buffer on.
inline constexpr std::size_t kTablePieceBytes = std::size_t{1} << 20;
//! Appends every row of `table` (row 0 being period `firstPeriod` of `calendar`) to `buffer`,
//! handing the buffer to `sink` and emptying it whenever it holds kTablePieceBytes or more;
//! bytes left in it are the caller's to hand on. The reason the sink gave, when it refused.
std::optional<std::string> writeTableRows(const AggregateTable& table, const PeriodCalendar& calendar,
                                          std::int32_t firstPeriod, std::string& buffer, const ByteSink& sink,
                                          const WideForm& form = {});

//! The status-log line of a table written to `path`: the path and " Successfully Created".
std::string successLine(const std::string& path);

//! Checks and formats one table and writes it to a temporary file beside `path` (see
//! openPreparedFile), a piece at a time; the refusal when a sum left single precision or the
//! file cannot be written. `scratch` holds the bytes on their way, so that a caller writing many
//! tables reuses one buffer.
Status prepareAggregateTable(const std::string& path, const AggregateTable& table, const PeriodCalendar& calendar,
                             const DyadList& dyads, PreparedFile& out, std::string& scratch, const WideForm& form = {});

}  // namespace tallymill
