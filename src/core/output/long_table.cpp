#include "output/long_table.h"

#include <charconv>
#include <cstdint>

#include "output/table_file.h"
#include "textfile/field_writer.h"

namespace tallymill {
namespace {

void appendNumber(std::string& out, std::uint64_t n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

//! A field as it stands, or quoted (a quote doubled) where a comma, a quote or a line end is in it.
void appendField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
  } else {
    appendCsvQuoted(out, text);
  }
}

//! A hint to bring `p`'s cache line in ahead of its use; nothing where the compiler has none.
inline void prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace

void formatLongTable(const std::vector<LongPart>& parts, const DyadList& dyads, bool range, const TableForm& form,
                     std::string& out) {
  // One piece that is never full: every byte stays in `out`.
  const ByteSink never = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  writeLongRows(parts, dyads, range, form, out, never, SIZE_MAX);
}

std::optional<std::string> writeLongRows(const std::vector<LongPart>& parts, const DyadList& dyads, bool range,
                                         const TableForm& form, std::string& out, const ByteSink& sink,
                                         std::size_t pieceBytes) {
  // Hands on the bytes gathered, once they fill a piece.
  const auto full = [&]() -> std::optional<std::string> {
    if (out.size() < pieceBytes) return std::nullopt;
    if (auto reason = sink(out)) return reason;
    out.clear();
    return std::nullopt;
  };
  if (range) out.append("days,");
  out.append(dyads.dyadClasses.empty() ? "period_start,period_end,source,target,value,events"
                                       : "period_start,period_end,source,target,class,value,events");
  if (form.totalEvents) out.append(",total_events");
  out.push_back('\n');
  const auto dyadCount = static_cast<std::size_t>(dyads.dyadCount());
  // The dyads' two fields, once.
  std::vector<std::string> actors(dyadCount);
  for (std::size_t d = 0; d < dyadCount; ++d) {
    appendField(actors[d], dyads.dyadSources[d]);
    actors[d].push_back(',');
    appendField(actors[d], dyads.dyadTargets[d]);
    actors[d].push_back(',');
    if (d < dyads.dyadClasses.size()) {
      appendField(actors[d], dyads.dyadClasses[d]);
      actors[d].push_back(',');
    }
  }
  std::string lead;  // the fields before the dyad's: days, start, end
  std::string tail;  // the total, if any, and the line end
  for (const LongPart& part : parts) {
    const std::vector<DateValue>& starts = part.calendar->periodStarts;
    const auto startPeriod = [&](std::size_t p) {
      lead.clear();
      if (range) {
        appendNumber(lead, static_cast<std::uint64_t>(part.days));
        lead.push_back(',');
      }
      lead += isoDateText(starts[p]);
      lead.push_back(',');
      lead += isoDateText(p + 1 < starts.size() ? DateValue::fromSerial(starts[p + 1].serial() - 1) : part.lastEnd);
      lead.push_back(',');
      tail.clear();
      if (form.totalEvents) {
        tail.push_back(',');
        appendNumber(tail, part.totals != nullptr ? (*part.totals)[p] : 0);
      }
      tail.push_back('\n');
    };
    if (part.sparse != nullptr) {
      // The cells with events, already by period, then dyad; with every period filled, each
      // other cell is the empty cell (0, or no mean) of no event.
      const CellContent& content = part.sparse->content;
      const auto row = [&](std::size_t d, float single, std::int64_t exact, std::uint32_t count) {
        out.append(lead);
        out.append(actors[d]);
        appendCellParts(out, content, single, exact, count);
        out.push_back(',');
        appendNumber(out, count);
        out.append(tail);
      };
      const std::vector<SparseCell>& cells = part.sparse->cells;
      if (form.fill == RowFill::kWithEvents) {
        std::int64_t period = -1;
        for (std::size_t i = 0; i < cells.size(); ++i) {
          // The rows of a period skip through the dyads' fields: those of a row a few ahead are
          // fetched while this one is written.
          if (i + 8 < cells.size()) prefetch(&actors[static_cast<std::size_t>(cells[i + 8].dyad)]);
          const SparseCell& cell = cells[i];
          if (cell.period != period) startPeriod(static_cast<std::size_t>(period = cell.period));
          row(static_cast<std::size_t>(cell.dyad), cell.single, cell.exact, cell.count);
          if (auto reason = full()) return reason;
        }
        continue;
      }
      std::size_t next = 0;
      for (std::size_t p = 0; p < starts.size(); ++p) {
        startPeriod(p);
        for (std::size_t d = 0; d < dyadCount; ++d) {
          if (next < cells.size() && static_cast<std::size_t>(cells[next].period) == p &&
              static_cast<std::size_t>(cells[next].dyad) == d) {
            row(d, cells[next].single, cells[next].exact, cells[next].count);
            ++next;
          } else {
            row(d, 0.0f, 0, 0);
          }
          if (auto reason = full()) return reason;
        }
      }
      continue;
    }
    const AggregateTable& table = *part.table;
    for (std::size_t p = 0; p < starts.size(); ++p) {
      startPeriod(p);
      for (std::size_t d = 0; d < dyadCount; ++d) {
        const std::size_t i = table.index(static_cast<std::int32_t>(p), static_cast<std::int32_t>(d));
        const std::uint32_t events = table.counts[i];
        if (form.fill == RowFill::kWithEvents && events == 0) continue;
        out.append(lead);
        out.append(actors[d]);
        appendTableCell(out, table, i);
        out.push_back(',');
        appendNumber(out, events);
        out.append(tail);
        if (auto reason = full()) return reason;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tallymill
