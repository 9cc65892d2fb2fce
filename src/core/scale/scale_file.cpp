#include "scale/scale_file.h"

#include <algorithm>
#include <numeric>

#include "common/file_io.h"
#include "scale/sorted_keys.h"
#include "textfile/field_reader.h"
#include "textfile/numbers.h"

namespace tallymill {

namespace {

std::optional<std::size_t> entryOfCode(const std::vector<std::int32_t>& codes, std::int32_t code) {
  const auto it = std::lower_bound(codes.begin(), codes.end(), code);
  if (it == codes.end() || *it != code) return std::nullopt;
  return static_cast<std::size_t>(it - codes.begin());
}

}  // namespace

std::optional<float> ScaleTable::valueOfCode(std::int32_t code) const noexcept {
  const auto entry = entryOfCode(codes, code);
  return entry ? std::optional<float>(values[*entry]) : std::nullopt;
}

std::optional<float> ScaleTable::valueOfSpelling(std::string_view spelling) const noexcept {
  const auto entry = entryOfKey(spellings, spelling);
  return entry ? std::optional<float>(spellingValues[*entry]) : std::nullopt;
}

std::optional<std::size_t> ScaleTable::entryOf(std::string_view spelling,
                                               std::optional<std::int32_t> wholeValue) const noexcept {
  if (matchBySpelling) return entryOfKey(spellings, spelling);
  if (!wholeValue) return std::nullopt;
  return entryOfCode(codes, *wholeValue);
}

std::optional<float> ScaleTable::valueOf(std::string_view spelling,
                                         std::optional<std::int32_t> wholeValue) const noexcept {
  const auto entry = entryOf(spelling, wholeValue);
  if (!entry) return std::nullopt;
  return matchBySpelling ? spellingValues[*entry] : values[*entry];
}

std::optional<ExactDecimal> ScaleTable::exactValueOf(std::string_view spelling,
                                                     std::optional<std::int32_t> wholeValue) const noexcept {
  const auto entry = entryOf(spelling, wholeValue);
  const std::vector<ExactDecimal>& exact = matchBySpelling ? spellingExactValues : exactValues;
  if (!entry || *entry >= exact.size()) return std::nullopt;
  return exact[*entry];
}

namespace {

Refusal fault(RefusalKind kind, std::string_view path, std::uint64_t record, std::uint64_t line,
              std::string_view field = {}) {
  return Refusal::inRecordOnLine(kind, InputFile::kScale, path, record, line, field);
}

}  // namespace

Result<ScaleTable> parseScaleBytes(std::string_view bytes, std::string_view path) {
  FieldReader reader(bytes);
  Field fields[2];
  std::uint64_t record = 0;

  // Every record in file order; the last record of a spelling wins.
  struct Entry {
    std::string_view spelling;
    std::optional<std::int32_t> value;
    float weight;
    ExactDecimal exact;
  };
  std::vector<Entry> entries;
  while (!reader.atEnd()) {
    ++record;
    const std::uint64_t startLine = reader.line();
    const FieldFault read = reader.nextRecord(fields, 2);
    if (read != FieldFault::kNone) return fault(refusalKindOf(read), path, record, startLine);
    const std::string_view code = fields[0].text;
    const auto value = codeFieldValue(code);
    if (value && *value < 0) return fault(RefusalKind::kNegativeCode, path, record, fields[0].line, code);
    float weight = 0.0f;
    if (!fields[1].text.empty()) {
      switch (parseSingle(fields[1].text, weight)) {
        case DecimalParse::kOk:
          break;
        case DecimalParse::kNotNumber:
          return fault(RefusalKind::kScaleValueNotNumber, path, record, fields[1].line, fields[1].text);
        case DecimalParse::kOutOfRange:
          return fault(RefusalKind::kScaleValueOutOfRange, path, record, fields[1].line, fields[1].text);
      }
    }
    entries.push_back({code, value, weight, parseExactDecimal(fields[1].text)});
  }
  if (entries.empty()) return Refusal::noRecords(InputFile::kScale, path);

  ScaleTable table;
  // Decide how codes match: by spelling when a code is no whole number, or when a code spells a
  // value otherwise than the first record of that value did. The first such record in file order
  // names the reason. Records are grouped by value through a sort, so that no crafted file of
  // codes can make this slow.
  std::size_t firstNotWhole = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].value) {
      firstNotWhole = i;
      break;
    }
  }
  std::vector<std::size_t> byValue;
  byValue.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].value) byValue.push_back(i);
  }
  std::stable_sort(byValue.begin(), byValue.end(),
                   [&](std::size_t a, std::size_t b) { return *entries[a].value < *entries[b].value; });
  std::size_t firstClash = entries.size();  // a record spelling its value otherwise than the first
  std::size_t clashFirst = 0;               // the first record of that value
  for (std::size_t k = 0; k < byValue.size();) {
    std::size_t end = k;
    while (end < byValue.size() && *entries[byValue[end]].value == *entries[byValue[k]].value) ++end;
    for (std::size_t m = k + 1; m < end; ++m) {
      if (entries[byValue[m]].spelling != entries[byValue[k]].spelling) {
        if (byValue[m] < firstClash) {
          firstClash = byValue[m];
          clashFirst = byValue[k];
        }
        break;  // later records of the group come later in the file
      }
    }
    k = end;
  }
  if (firstNotWhole < firstClash && firstNotWhole < entries.size()) {
    table.matchBySpelling = true;
    table.spellingNote = "Event Codes Matched by Spelling.  " + std::string(path) + " Lists Code " +
                         std::string(messageText(entries[firstNotWhole].spelling)) + ", Not a Whole Number.";
  } else if (firstClash < entries.size()) {
    table.matchBySpelling = true;
    table.spellingNote = "Event Codes Matched by Spelling.  " + std::string(path) + " Lists Both " +
                         std::string(messageText(entries[clashFirst].spelling)) + " and " +
                         std::string(messageText(entries[firstClash].spelling)) + ".";
  }

  for (const Entry& entry : entries) {
    if (entry.value && *entry.value > table.maxCode) table.maxCode = *entry.value;
  }
  // Sort stably by key, then keep the last record of each key.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  if (table.matchBySpelling) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].spelling < entries[b].spelling; });
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Entry& e = entries[order[i]];
      if (i + 1 < order.size() && entries[order[i + 1]].spelling == e.spelling) continue;
      table.spellings.emplace_back(e.spelling);
      table.spellingValues.push_back(e.weight);
      table.spellingExactValues.push_back(e.exact);
    }
  } else {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return *entries[a].value < *entries[b].value; });
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Entry& e = entries[order[i]];
      if (i + 1 < order.size() && *entries[order[i + 1]].value == *e.value) continue;
      table.codes.push_back(*e.value);
      table.values.push_back(e.weight);
      table.exactValues.push_back(e.exact);
    }
  }
  return table;
}

Result<ScaleTable> loadScaleFile(const std::string& path) {
  FileBytes bytes;
  if (auto reason = readWholeFile(path, bytes)) return Refusal::unreadable(InputFile::kScale, path, *reason);
  return parseScaleBytes(bytes.view(), path);
}

}  // namespace tallymill
