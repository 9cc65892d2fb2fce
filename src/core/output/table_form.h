#pragma once
// How a run writes its tables, beside what they count (output/analysis_options.h):
//
//   choice        default   chosen    what changes
//   layout        kWide     kLong     one row per period and dyad (output/long_table.h)
//   isoDates      false     true      the wide table's period column as 1990-01-05
//   fill          kAll      kEvents   the long table leaves out the rows of no counted event
//   totalEvents   false     true      each period's counted events over all dyads, as a last
//                                     column (wide) or a total_events column (long)
//   sumsChosen    false     true      the sums were chosen: the long table then keeps them;
//                                     otherwise it sums exactly where the weights allow
//
// With the defaults every table is what it always was.

#include <cstdint>

namespace tallymill {

enum class TableLayout : std::uint8_t { kWide, kLong };
enum class RowFill : std::uint8_t { kEveryPeriod, kWithEvents };

struct TableForm {
  TableLayout layout = TableLayout::kWide;
  bool isoDates = false;
  RowFill fill = RowFill::kEveryPeriod;
  bool totalEvents = false;
  bool sumsChosen = false;

  bool isLong() const noexcept { return layout == TableLayout::kLong; }
  friend bool operator==(const TableForm&, const TableForm&) = default;
};

}  // namespace tallymill
