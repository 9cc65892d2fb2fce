#include "scale/scale_file.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "common/file_io.h"
#include "textfile/field_reader.h"
#include "textfile/numbers.h"

namespace tallymill {

std::optional<float> ScaleTable::valueOfCode(std::int32_t code) const noexcept {
  const auto it = std::lower_bound(codes.begin(), codes.end(), code);
  if (it == codes.end() || *it != code) return std::nullopt;
  return values[static_cast<std::size_t>(it - codes.begin())];
}

std::optional<float> ScaleTable::valueOfSpelling(std::string_view spelling) const noexcept {
  const auto it = std::lower_bound(spellings.begin(), spellings.end(), spelling,
                                   [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  if (it == spellings.end() || std::string_view(*it) != spelling) return std::nullopt;
  return spellingValues[static_cast<std::size_t>(it - spellings.begin())];
}

std::optional<float> ScaleTable::valueOf(std::string_view spelling,
                                         std::optional<std::int32_t> wholeValue) const noexcept {
  if (matchBySpelling) return valueOfSpelling(spelling);
  if (!wholeValue) return std::nullopt;
  return valueOfCode(*wholeValue);
}

namespace {

ScaleLoad refuse(std::string line, bool negativeCode = false) {
  ScaleLoad load;
  load.refusal = ScaleRefusal{std::move(line), negativeCode};
  return load;
}

std::string valueFault(std::string_view path, std::uint64_t record, std::string_view text, std::string_view what) {
  std::string detail = "Scale Value ";
  detail.append(messageText(text));
  detail.append(what);
  return recordFaultLine(kScaleRefusalPrefix, path, record, detail);
}

}  // namespace

ScaleLoad parseScaleBytes(std::string_view bytes, std::string_view path) {
  FieldReader reader(bytes);
  Field fields[2];
  std::uint64_t record = 0;

  // Every record in file order; the last record of a spelling wins.
  struct Entry {
    std::string_view spelling;
    std::optional<std::int32_t> value;
    float weight;
  };
  std::vector<Entry> entries;
  while (!reader.atEnd()) {
    ++record;
    const FieldFault fault = reader.nextRecord(fields, 2);
    if (fault != FieldFault::kNone) {
      return refuse(recordFaultLine(kScaleRefusalPrefix, path, record, faultText(fault)));
    }
    const std::string_view code = fields[0].text;
    const auto value = codeFieldValue(code);
    if (value && *value < 0) {
      std::string detail = "Invalid Code Value ";
      detail.append(messageText(code));
      return refuse(recordFaultLine(kScaleRefusalPrefix, path, record, detail), true);
    }
    float weight = 0.0f;
    if (!fields[1].text.empty()) {
      switch (parseSingle(fields[1].text, weight)) {
        case DecimalParse::kOk:
          break;
        case DecimalParse::kNotNumber:
          return refuse(valueFault(path, record, fields[1].text, " Not a Number"));
        case DecimalParse::kOutOfRange:
          return refuse(valueFault(path, record, fields[1].text, " Out of Range"));
      }
    }
    entries.push_back({code, value, weight});
  }
  if (entries.empty()) return refuse(noRecordsLine(kScaleRefusalPrefix, path));

  ScaleTable table;
  // Decide how codes match: by spelling when a code is no whole number, or when two spellings
  // share a value. The first such record in file order names the reason.
  std::unordered_map<std::int32_t, std::string_view> spellingOfValue;
  for (const Entry& entry : entries) {
    if (!entry.value) {
      table.matchBySpelling = true;
      table.spellingNote = "Event Codes Matched by Spelling.  " + std::string(path) + " Lists Code " +
                           std::string(messageText(entry.spelling)) + ", Not a Whole Number.";
      break;
    }
    const auto [it, added] = spellingOfValue.emplace(*entry.value, entry.spelling);
    if (!added && it->second != entry.spelling) {
      table.matchBySpelling = true;
      table.spellingNote = "Event Codes Matched by Spelling.  " + std::string(path) + " Lists Both " +
                           std::string(messageText(it->second)) + " and " + std::string(messageText(entry.spelling)) +
                           ".";
      break;
    }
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
    }
  } else {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return *entries[a].value < *entries[b].value; });
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Entry& e = entries[order[i]];
      if (i + 1 < order.size() && *entries[order[i + 1]].value == *e.value) continue;
      table.codes.push_back(*e.value);
      table.values.push_back(e.weight);
    }
  }
  ScaleLoad load;
  load.table = std::move(table);
  return load;
}

ScaleLoad loadScaleFile(const std::string& path) {
  FileBytes bytes;
  if (auto reason = readWholeFile(path, bytes)) {
    return refuse(couldNotBeReadLine(kScaleRefusalPrefix, path, *reason));
  }
  return parseScaleBytes(bytes.view(), path);
}

}  // namespace tallymill
