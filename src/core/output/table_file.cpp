#include "output/table_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/file_io.h"
#include "textfile/field_writer.h"
#include "textfile/numbers.h"

namespace tallymill {

std::string wideLabel(std::string_view source, std::string_view target, bool undirected) {
  if (!undirected) return columnLabel(source, target);
  std::string label(source);
  label += "<->";
  label += target;
  return label;
}

void appendCellParts(std::string& out, const CellContent& content, float single, std::int64_t exact,
                     std::uint32_t count) {
  switch (content.statistic) {
    case Statistic::kCount: {
      char digits[16];
      out.append(digits, std::to_chars(digits, digits + sizeof digits, count).ptr);
      break;
    }
    case Statistic::kSum:
      if (content.exact) {
        appendExactDecimal(out, exact, content.exactDecimals);
      } else {
        appendCellValue(out, single);
      }
      break;
    case Statistic::kMean:
      // A mean of no event is no number: the field stays empty, which readers take as missing.
      if (count != 0) {
        const double sum = content.exact ? exactToDouble(exact, content.exactDecimals) : static_cast<double>(single);
        appendGeneral7(out, sum / static_cast<double>(count));
      }
      break;
  }
}

void appendTableCell(std::string& out, const AggregateTable& table, std::size_t i) {
  const CellContent& content = table.content;
  appendCellParts(out, content, content.holdsSingle() ? table.cells[i] : 0.0f,
                  content.holdsExact() ? table.exactSums[i] : 0, content.holdsCounts() ? table.counts[i] : 0);
}

void appendTableHeader(const DyadList& dyads, std::string& out, const WideForm& form) {
  const auto dyadCount = static_cast<std::size_t>(dyads.dyadCount());
  out.append("\"Date\"");
  for (std::size_t d = 0; d < dyadCount; ++d) {
    out.push_back(',');
    std::string label = wideLabel(dyads.dyadSources[d], dyads.dyadTargets[d], form.undirected);
    if (d < dyads.dyadClasses.size()) label += ":" + dyads.dyadClasses[d];
    appendCsvQuoted(out, label);
  }
  if (form.totals != nullptr) out.append(",\"Total Events\"");
  out.append("\r\n");
}

void appendTableRows(const AggregateTable& table, const PeriodCalendar& calendar, std::int32_t firstPeriod,
                     std::int32_t fromRow, std::int32_t toRow, std::string& out, const WideForm& form) {
  const auto dyadCount = static_cast<std::size_t>(table.dyadCount);
  const auto periodOf = [&](std::int32_t row) {
    return static_cast<std::size_t>(firstPeriod) + static_cast<std::size_t>(row);
  };
  const auto appendDate = [&](std::int32_t row) {
    const DateValue start = calendar.periodStarts[periodOf(row)];
    if (form.isoDates) {
      out.append(isoDateText(start));
    } else {
      appendShortDate(out, start);
    }
  };
  const auto appendTotal = [&](std::int32_t row) {
    if (form.totals == nullptr) return;
    out.push_back(',');
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, (*form.totals)[periodOf(row)]).ptr);
  };
  const CellContent& content = table.content;
  if (content == CellContent{}) {
    // Single-precision sums, the common table.
    const float* cell = table.cells.data() + static_cast<std::size_t>(fromRow) * dyadCount;
    for (std::int32_t row = fromRow; row < toRow; ++row) {
      appendDate(row);
      for (std::size_t d = 0; d < dyadCount; ++d, ++cell) {
        out.push_back(',');
        if (*cell == 0.0f && !std::signbit(*cell)) {
          out.push_back('0');  // the commonest cell, written as "%.7g" writes it, without the call
        } else {
          appendCellValue(out, *cell);
        }
      }
      appendTotal(row);
      out.append("\r\n");
    }
    return;
  }
  std::size_t i = static_cast<std::size_t>(fromRow) * dyadCount;
  for (std::int32_t row = fromRow; row < toRow; ++row) {
    appendDate(row);
    for (std::size_t d = 0; d < dyadCount; ++d, ++i) {
      out.push_back(',');
      appendTableCell(out, table, i);
    }
    appendTotal(row);
    out.append("\r\n");
  }
}

void formatAggregateTable(const AggregateTable& table, const PeriodCalendar& calendar, const DyadList& dyads,
                          std::string& out, const WideForm& form) {
  appendTableHeader(dyads, out, form);
  appendTableRows(table, calendar, 0, 0, table.periodCount, out, form);
}

std::optional<std::string> writeTableRows(const AggregateTable& table, const PeriodCalendar& calendar,
                                          std::int32_t firstPeriod, std::string& buffer, const ByteSink& sink,
                                          const WideForm& form) {
  // A few rows at a time, so that a row of many dyads never waits long to be handed on.
  constexpr std::size_t kRowCells = std::size_t{1} << 14;
  const auto step = static_cast<std::int32_t>(
      std::max<std::size_t>(1, kRowCells / std::max<std::size_t>(1, static_cast<std::size_t>(table.dyadCount))));
  for (std::int32_t row = 0; row < table.periodCount; row += step) {
    appendTableRows(table, calendar, firstPeriod, row, std::min(table.periodCount, row + step), buffer, form);
    if (buffer.size() >= kTablePieceBytes) {
      if (auto reason = sink(buffer)) return reason;
      buffer.clear();
    }
  }
  return std::nullopt;
}

std::string successLine(const std::string& path) { return path + " Successfully Created"; }

Status prepareAggregateTable(const std::string& path, const AggregateTable& table, const PeriodCalendar& calendar,
                             const DyadList& dyads, PreparedFile& out, std::string& scratch, const WideForm& form) {
  if (auto overflow = overflowRefusal(path, table, calendar, dyads)) return overflow;
  if (auto reason = openPreparedFile(path, out)) return Refusal::notCreated(path, *reason);
  const ByteSink toFile = [&out](std::string_view bytes) { return out.append(bytes); };
  scratch.clear();
  appendTableHeader(dyads, scratch, form);
  std::optional<std::string> reason = writeTableRows(table, calendar, 0, scratch, toFile, form);
  if (!reason && !scratch.empty()) reason = out.append(scratch);
  if (!reason) reason = out.finish();
  scratch.clear();
  if (reason) {
    out.discard();
    return Refusal::notCreated(path, *reason);
  }
  return std::nullopt;
}

}  // namespace tallymill
