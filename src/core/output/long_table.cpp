#include "output/long_table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mutex>

#include "common/cores.h"
#include "common/ordered_pipeline.h"
#include "output/table_file.h"
#include "textfile/field_writer.h"

namespace tallymill {
namespace {

//! Rows of a long table formatted at once by one thread when there are many (about 1.3 MB).
constexpr std::size_t kCellsPerBatch = 32768;
//! The room a batch's buffer is made with: enough for most batches' rows (about 40 bytes each).
constexpr std::size_t kBatchBytes = kCellsPerBatch * 48;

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

// The rows of a long table, part by part, into `out`; handed to the sink each time they fill a
// piece of `pieceBytes` (never, for SIZE_MAX).
class LongRows {
 public:
  LongRows(const DyadList& dyads, bool range, const TableForm& form, std::string& out, const ByteSink& sink,
           std::size_t pieceBytes)
      : dyads_(dyads), range_(range), form_(form), out_(out), sink_(sink), pieceBytes_(pieceBytes) {
    // The dyads' fields, once.
    const auto dyadCount = static_cast<std::size_t>(dyads.dyadCount());
    actors_.resize(dyadCount);
    for (std::size_t d = 0; d < dyadCount; ++d) {
      appendField(actors_[d], dyads.dyadSources[d]);
      actors_[d].push_back(',');
      appendField(actors_[d], dyads.dyadTargets[d]);
      actors_[d].push_back(',');
      if (d < dyads.dyadClasses.size()) {
        appendField(actors_[d], dyads.dyadClasses[d]);
        actors_[d].push_back(',');
      }
    }
  }

  void header() {
    if (range_) out_.append("days,");
    out_.append(dyads_.dyadClasses.empty() ? "period_start,period_end,source,target,value,events"
                                           : "period_start,period_end,source,target,class,value,events");
    if (form_.totalEvents) out_.append(",total_events");
    out_.push_back('\n');
  }

  std::optional<std::string> part(const LongPart& part) {
    if (part.sparse == nullptr) return dense(part);
    if (form_.fill != RowFill::kWithEvents) return sparseFilled(part);
    if (pieceBytes_ >= kTablePieceBytes && part.sparse->cells.size() >= 4 * kCellsPerBatch) return batched(part);
    return sparseWithEvents(part);
  }

 private:
  // Hands on the bytes gathered, once they fill a piece.
  std::optional<std::string> full() {
    if (out_.size() < pieceBytes_) return std::nullopt;
    if (auto reason = sink_(out_)) return reason;
    out_.clear();
    return std::nullopt;
  }

  // The fields of period p before a row's dyad (days, start, end) and after its cell (the total,
  // if any, and the line end).
  void periodFields(const LongPart& part, std::size_t p, std::string& before, std::string& after) const {
    const std::vector<DateValue>& starts = part.calendar->periodStarts;
    before.clear();
    if (range_) {
      appendNumber(before, static_cast<std::uint64_t>(part.days));
      before.push_back(',');
    }
    before += isoDateText(starts[p]);
    before.push_back(',');
    before += isoDateText(p + 1 < starts.size() ? DateValue::fromSerial(starts[p + 1].serial() - 1) : part.lastEnd);
    before.push_back(',');
    after.clear();
    if (form_.totalEvents) {
      after.push_back(',');
      appendNumber(after, part.totals != nullptr ? (*part.totals)[p] : 0);
    }
    after.push_back('\n');
  }

  void row(std::string& text, const std::string& before, const std::string& after, std::size_t d,
           const CellContent& content, float single, std::int64_t exact, std::uint32_t count) const {
    text.append(before);
    text.append(actors_[d]);
    appendCellParts(text, content, single, exact, count);
    text.push_back(',');
    appendNumber(text, count);
    text.append(after);
  }

  // The rows of cells [begin, end) into `text`. The rows of a period skip through the dyads'
  // fields: those of a row a few ahead are fetched while this one is written.
  void cellRows(const LongPart& part, std::size_t begin, std::size_t end, std::string& text, std::string& before,
                std::string& after) const {
    const SparseCells& cells = part.sparse->cells;
    std::int64_t period = -1;
    for (std::size_t i = begin; i < end; ++i) {
      if (i + 8 < end) prefetch(&actors_[static_cast<std::size_t>(cells[i + 8].dyad)]);
      const SparseCell& cell = cells[i];
      if (cell.period != period) periodFields(part, static_cast<std::size_t>(period = cell.period), before, after);
      row(text, before, after, static_cast<std::size_t>(cell.dyad), part.sparse->content, cell.single, cell.exact,
          cell.count);
    }
  }

  // Many rows with events: batches of them formatted on the other cores, a few batches ahead,
  // and handed on here in order, each batch a piece of its own.
  std::optional<std::string> batched(const LongPart& part) {
    const SparseCells& cells = part.sparse->cells;
    if (pieceBytes_ != SIZE_MAX && !out_.empty()) {
      if (auto reason = sink_(out_)) return reason;
      out_.clear();
    }
    PipelineShape shape;
    shape.items = (cells.size() + kCellsPerBatch - 1) / kCellsPerBatch;
    shape.workers = std::max(1U, usableCores() - 1);
    // One batch in the making per formatting thread: formatting outruns the writing, and this
    // thread then only writes, making a batch itself only when none is under way.
    shape.ahead = shape.workers;
    // The batches' buffers go round: a buffer written is the next batch's, its pages already
    // there, instead of every batch growing a new one.
    std::mutex spareMutex;
    std::vector<std::string> spare;
    const auto fresh = [&] {
      {
        const std::lock_guard lock(spareMutex);
        if (!spare.empty()) {
          std::string text = std::move(spare.back());
          spare.pop_back();
          return text;
        }
      }
      std::string text;
      text.reserve(kBatchBytes);
      return text;
    };
    std::optional<std::string> reason;
    runInOrder<std::string>(
        shape,
        [&](std::uint64_t first, std::uint64_t count, std::string* texts) {
          std::string before, after;
          for (std::uint64_t k = 0; k < count; ++k) {
            const std::size_t begin = static_cast<std::size_t>(first + k) * kCellsPerBatch;
            texts[k] = fresh();
            texts[k].clear();
            cellRows(part, begin, std::min(begin + kCellsPerBatch, cells.size()), texts[k], before, after);
          }
        },
        [&](std::uint64_t, std::string&& text) {
          if (pieceBytes_ == SIZE_MAX) {
            out_.append(text);
          } else {
            reason = sink_(text);
          }
          const std::lock_guard lock(spareMutex);
          spare.push_back(std::move(text));
          return !reason;
        });
    return reason;
  }

  // The cells with events, already by period, then dyad.
  std::optional<std::string> sparseWithEvents(const LongPart& part) {
    const SparseCells& cells = part.sparse->cells;
    std::int64_t period = -1;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i + 8 < cells.size()) prefetch(&actors_[static_cast<std::size_t>(cells[i + 8].dyad)]);
      const SparseCell& cell = cells[i];
      if (cell.period != period) periodFields(part, static_cast<std::size_t>(period = cell.period), lead_, tail_);
      row(out_, lead_, tail_, static_cast<std::size_t>(cell.dyad), part.sparse->content, cell.single, cell.exact,
          cell.count);
      if (auto reason = full()) return reason;
    }
    return std::nullopt;
  }

  // Every period filled: each cell without events is the empty cell (0, or no mean) of no event.
  std::optional<std::string> sparseFilled(const LongPart& part) {
    const SparseCells& cells = part.sparse->cells;
    const CellContent& content = part.sparse->content;
    const std::size_t periods = part.calendar->periodStarts.size();
    std::size_t next = 0;
    for (std::size_t p = 0; p < periods; ++p) {
      periodFields(part, p, lead_, tail_);
      for (std::size_t d = 0; d < actors_.size(); ++d) {
        if (next < cells.size() && static_cast<std::size_t>(cells[next].period) == p &&
            static_cast<std::size_t>(cells[next].dyad) == d) {
          row(out_, lead_, tail_, d, content, cells[next].single, cells[next].exact, cells[next].count);
          ++next;
        } else {
          row(out_, lead_, tail_, d, content, 0.0f, 0, 0);
        }
        if (auto reason = full()) return reason;
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> dense(const LongPart& part) {
    const AggregateTable& table = *part.table;
    const std::size_t periods = part.calendar->periodStarts.size();
    for (std::size_t p = 0; p < periods; ++p) {
      periodFields(part, p, lead_, tail_);
      for (std::size_t d = 0; d < actors_.size(); ++d) {
        const std::size_t i = table.index(static_cast<std::int32_t>(p), static_cast<std::int32_t>(d));
        const std::uint32_t events = table.counts[i];
        if (form_.fill == RowFill::kWithEvents && events == 0) continue;
        out_.append(lead_);
        out_.append(actors_[d]);
        appendTableCell(out_, table, i);
        out_.push_back(',');
        appendNumber(out_, events);
        out_.append(tail_);
        if (auto reason = full()) return reason;
      }
    }
    return std::nullopt;
  }

  const DyadList& dyads_;
  const bool range_;
  const TableForm& form_;
  std::string& out_;
  const ByteSink& sink_;
  const std::size_t pieceBytes_;
  std::vector<std::string> actors_;
  std::string lead_;  // the fields before the dyad's: days, start, end
  std::string tail_;  // the total, if any, and the line end
};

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
  LongRows rows(dyads, range, form, out, sink, pieceBytes);
  rows.header();
  for (const LongPart& part : parts) {
    if (auto reason = rows.part(part)) return reason;
  }
  return std::nullopt;
}

}  // namespace tallymill
