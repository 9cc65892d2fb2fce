#pragma once
// The long table: one row per period and dyad, LF after every line, a header of plain names.
//
//   period_start,period_end,source,target,value,events
//   1990-01-05,1990-01-11,USA,IRQ,-12.5,3
//   1990-01-05,1990-01-11,All,IRQ,-20,5
//
// period_start and period_end are ISO dates, the end the period's last day (the day before the
// next start; for the last period, the end its own rule gives). source and target are the
// actors as the dyad names them, "All" for the wildcard, in quotes only where a comma, a quote
// or a line end needs them. value is the cell as the wide table writes it; events the counted
// events of the cell, whatever the statistic. A Range writes all its lengths in one table, with
// a first column days; a total_events column after events gives each period's counted events
// over all dyads. Rows go by length, then period, then dyad in the list's order; with the
// events fill, the rows of no counted event are left out.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dyads/dyad_list.h"
#include "output/aggregate.h"
#include "output/table_file.h"
#include "output/table_form.h"
#include "period/period_calendar.h"

namespace tallymill {

//! One table of the long file: its cells (counting their events), calendar and last day.
struct LongPart {
  const AggregateTable* table = nullptr;  //!< the cells; or, when set, only those with events:
  const SparseTable* sparse = nullptr;
  const PeriodCalendar* calendar = nullptr;
  DateValue lastEnd;                                   //!< the last period's last day
  std::int64_t days = 0;                               //!< the length, for a Range
  const std::vector<std::uint64_t>* totals = nullptr;  //!< per period, with the total_events column
};

//! Appends the long file of `parts` (more than one only for a Range, `range` then set).
void formatLongTable(const std::vector<LongPart>& parts, const DyadList& dyads, bool range, const TableForm& form,
                     std::string& out);

//! The same bytes, appended to `buffer` a piece at a time: hands the buffer to `sink` and empties it whenever it holds
//! `pieceBytes` or more, so that the whole file is never held; bytes left in it are the caller's
//! to hand on. The reason the sink gave, when it refused a piece (no further row is then made).
std::optional<std::string> writeLongRows(const std::vector<LongPart>& parts, const DyadList& dyads, bool range,
                                         const TableForm& form, std::string& buffer, const ByteSink& sink,
                                         std::size_t pieceBytes = kTablePieceBytes);

}  // namespace tallymill
