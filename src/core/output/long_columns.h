#pragma once
// The long table as columns instead of text, for callers in the same process (the language
// packages): the rows the long file would hold, in its order, each field as a number or an index.
//
//   long file                               columns
//   days,                                   days (a Range only)
//   period_start,period_end                 periodStart, periodEnd: day serials (DateValue)
//   source,target                           dyad: an index into sources and targets
//   value                                   value: the cell's text read as a double (NaN when empty)
//   events                                  events
//   total_events                            totalEvents (with TableForm::totalEvents)
//
// Each value is the double that reading the long file's field gives: the cell is formatted as
// the file formats it and that text read back, so that a single-precision sum is the decimal
// the file shows and not the float widened. A mean of no event is NaN.

#include <cstdint>
#include <string>
#include <vector>

#include "dyads/dyad_list.h"
#include "output/long_table.h"
#include "output/table_form.h"

namespace tallymill {

struct LongColumns {
  bool range = false;                         //!< the rows carry a length in `days`
  bool withTotals = false;                    //!< `totalEvents` is filled
  bool valuesAreCounts = false;               //!< every value is a whole count of events
  std::vector<std::string> sources, targets;  //!< per dyad, as the long file names it ("All" for the wildcard)
  std::vector<std::int64_t> days;
  std::vector<std::int32_t> periodStart, periodEnd;
  std::vector<std::int32_t> dyad;
  std::vector<double> value;
  std::vector<std::int64_t> events;
  std::vector<std::int64_t> totalEvents;

  std::size_t rows() const noexcept { return value.size(); }
};

//! Fills `out` (emptied first) with the rows formatLongTable writes of the same parts.
void collectLongColumns(const std::vector<LongPart>& parts, const DyadList& dyads, bool range, const TableForm& form,
                        LongColumns& out);

}  // namespace tallymill
