#include "output/long_table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "common/cores.h"
#include "common/ordered_pipeline.h"
#include "output/table_file.h"
#include "textfile/field_writer.h"

namespace tallymill {
namespace {

//! Rows of a long table formatted at once by one thread when there are many (about 1.3 MB).
constexpr std::size_t kCellsPerBatch = 32768;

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
    const auto periodFields = [&](std::size_t p, std::string& before, std::string& after) {
      before.clear();
      if (range) {
        appendNumber(before, static_cast<std::uint64_t>(part.days));
        before.push_back(',');
      }
      before += isoDateText(starts[p]);
      before.push_back(',');
      before += isoDateText(p + 1 < starts.size() ? DateValue::fromSerial(starts[p + 1].serial() - 1) : part.lastEnd);
      before.push_back(',');
      after.clear();
      if (form.totalEvents) {
        after.push_back(',');
        appendNumber(after, part.totals != nullptr ? (*part.totals)[p] : 0);
      }
      after.push_back('\n');
    };
    const auto startPeriod = [&](std::size_t p) { periodFields(p, lead, tail); };
    if (part.sparse != nullptr) {
      // The cells with events, already by period, then dyad; with every period filled, each
      // other cell is the empty cell (0, or no mean) of no event.
      const CellContent& content = part.sparse->content;
      const auto rowInto = [&](std::string& text, const std::string& before, const std::string& after, std::size_t d,
                               float single, std::int64_t exact, std::uint32_t count) {
        text.append(before);
        text.append(actors[d]);
        appendCellParts(text, content, single, exact, count);
        text.push_back(',');
        appendNumber(text, count);
        text.append(after);
      };
      const auto row = [&](std::size_t d, float single, std::int64_t exact, std::uint32_t count) {
        rowInto(out, lead, tail, d, single, exact, count);
      };
      const SparseCells& cells = part.sparse->cells;
      // The rows of cells [begin, end) into `text`. The rows of a period skip through the dyads'
      // fields: those of a row a few ahead are fetched while this one is written.
      const auto cellRows = [&](std::size_t begin, std::size_t end, std::string& text, std::string& before,
                                std::string& after) {
        std::int64_t period = -1;
        for (std::size_t i = begin; i < end; ++i) {
          if (i + 8 < end) prefetch(&actors[static_cast<std::size_t>(cells[i + 8].dyad)]);
          const SparseCell& cell = cells[i];
          if (cell.period != period) periodFields(static_cast<std::size_t>(period = cell.period), before, after);
          rowInto(text, before, after, static_cast<std::size_t>(cell.dyad), cell.single, cell.exact, cell.count);
        }
      };
      if (form.fill == RowFill::kWithEvents && pieceBytes >= kTablePieceBytes && cells.size() >= 4 * kCellsPerBatch) {
        // Many rows: batches of them formatted on the other cores, a few batches ahead, and
        // handed on here in order, each batch a piece of its own.
        if (pieceBytes != SIZE_MAX && !out.empty()) {
          if (auto reason = sink(out)) return reason;
          out.clear();
        }
        PipelineShape shape;
        shape.items = (cells.size() + kCellsPerBatch - 1) / kCellsPerBatch;
        shape.workers = std::max(1U, usableCores() - 1);
        shape.ahead = 2 * std::uint64_t{shape.workers};
        std::optional<std::string> reason;
        runInOrder<std::string>(
            shape,
            [&](std::uint64_t first, std::uint64_t count, std::string* texts) {
              std::string before, after;
              for (std::uint64_t k = 0; k < count; ++k) {
                const std::size_t begin = static_cast<std::size_t>(first + k) * kCellsPerBatch;
                cellRows(begin, std::min(begin + kCellsPerBatch, cells.size()), texts[k], before, after);
              }
            },
            [&](std::uint64_t, std::string&& text) {
              if (pieceBytes == SIZE_MAX) {
                out.append(text);
              } else {
                reason = sink(text);
              }
              return !reason;
            });
        if (reason) return reason;
        continue;
      }
      if (form.fill == RowFill::kWithEvents) {
        std::int64_t period = -1;
        for (std::size_t i = 0; i < cells.size(); ++i) {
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
