#include "output/long_columns.h"

#include <charconv>
#include <limits>

#include "output/table_file.h"

namespace tallymill {
namespace {

//! The double a reader of the long file gets from the field `text`: NaN for an empty field.
double fieldValue(const std::string& text) {
  if (text.empty()) return std::numeric_limits<double>::quiet_NaN();
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

void collectLongColumns(const std::vector<LongPart>& parts, const DyadList& dyads, bool range, const TableForm& form,
                        LongColumns& out) {
  out = LongColumns{};
  out.range = range;
  out.withTotals = form.totalEvents;
  const auto dyadCount = static_cast<std::size_t>(dyads.dyadCount());
  out.sources.assign(dyads.dyadSources.begin(), dyads.dyadSources.begin() + static_cast<std::ptrdiff_t>(dyadCount));
  out.targets.assign(dyads.dyadTargets.begin(), dyads.dyadTargets.begin() + static_cast<std::ptrdiff_t>(dyadCount));
  if (!dyads.dyadClasses.empty()) {
    out.classes.assign(dyads.dyadClasses.begin(), dyads.dyadClasses.begin() + static_cast<std::ptrdiff_t>(dyadCount));
  }
  std::size_t rows = 0;
  for (const LongPart& part : parts) {
    const CellContent& content = part.sparse != nullptr ? part.sparse->content : part.table->content;
    out.valuesAreCounts = content.statistic == Statistic::kCount;
    if (part.sparse != nullptr && form.fill == RowFill::kWithEvents) {
      rows += part.sparse->cells.size();
    } else {
      rows += part.calendar->periodStarts.size() * dyadCount;
    }
  }
  for (auto* column : {&out.periodStart, &out.periodEnd, &out.dyad}) column->reserve(rows);
  out.value.reserve(rows);
  out.events.reserve(rows);
  if (range) out.days.reserve(rows);
  if (form.totalEvents) out.totalEvents.reserve(rows);

  std::string text;
  for (const LongPart& part : parts) {
    const std::vector<DateValue>& starts = part.calendar->periodStarts;
    const auto row = [&](std::size_t p, std::size_t d, std::uint32_t count) {
      if (range) out.days.push_back(part.days);
      out.periodStart.push_back(starts[p].serial());
      out.periodEnd.push_back(p + 1 < starts.size() ? starts[p + 1].serial() - 1 : part.lastEnd.serial());
      out.dyad.push_back(static_cast<std::int32_t>(d));
      out.value.push_back(fieldValue(text));
      out.events.push_back(count);
      if (form.totalEvents) {
        out.totalEvents.push_back(part.totals != nullptr ? static_cast<std::int64_t>((*part.totals)[p]) : 0);
      }
    };
    if (part.sparse != nullptr) {
      const CellContent& content = part.sparse->content;
      const SparseCells& cells = part.sparse->cells;
      const auto cellRow = [&](std::size_t p, std::size_t d, float single, std::int64_t exact, std::uint32_t count) {
        text.clear();
        appendCellParts(text, content, single, exact, count);
        row(p, d, count);
      };
      if (form.fill == RowFill::kWithEvents) {
        for (const SparseCell& cell : cells) {
          cellRow(static_cast<std::size_t>(cell.period), static_cast<std::size_t>(cell.dyad), cell.single, cell.exact,
                  cell.count);
        }
        continue;
      }
      std::size_t next = 0;
      for (std::size_t p = 0; p < starts.size(); ++p) {
        for (std::size_t d = 0; d < dyadCount; ++d) {
          if (next < cells.size() && static_cast<std::size_t>(cells[next].period) == p &&
              static_cast<std::size_t>(cells[next].dyad) == d) {
            cellRow(p, d, cells[next].single, cells[next].exact, cells[next].count);
            ++next;
          } else {
            cellRow(p, d, 0.0f, 0, 0);
          }
        }
      }
      continue;
    }
    const AggregateTable& table = *part.table;
    for (std::size_t p = 0; p < starts.size(); ++p) {
      for (std::size_t d = 0; d < dyadCount; ++d) {
        const std::size_t i = table.index(static_cast<std::int32_t>(p), static_cast<std::int32_t>(d));
        const std::uint32_t events = table.counts[i];
        if (form.fill == RowFill::kWithEvents && events == 0) continue;
        text.clear();
        appendTableCell(text, table, i);
        row(p, d, events);
      }
    }
  }
}

}  // namespace tallymill
