#include "events/feed_parse.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/text_pool.h"
#include "events/date_text.h"
#include "textfile/limits.h"
#include "textfile/numbers.h"

namespace tallymill {
namespace {

constexpr std::size_t kProgressStep = 1 << 20;  // report after about every MiB

// One row's fields as the reader takes them; a missing actor is nullopt.
struct RowFields {
  std::uint64_t record = 0;
  std::int32_t serial = 0;
  std::string_view date;
  std::optional<std::string_view> source, target;
  std::string_view code, weight;
  std::string_view classText;                                    // where the layout has a class column
  std::optional<std::string_view> writtenSource, writtenTarget;  // where the layout keeps them
};

std::optional<std::string_view> writtenField(std::string_view field, const FeedLayout& layout) {
  const std::string_view s = cleanField(field, layout.unquote);
  if (isMissingValue(s)) return std::nullopt;
  return s;
}

std::optional<std::string_view> actorField(std::string_view field, const FeedLayout& layout) {
  std::string_view s = cleanField(field, layout.unquote);
  if (layout.country) s = firstCountry(s);
  if (isMissingValue(s)) return std::nullopt;
  return s;
}

Refusal rowFault(RefusalKind kind, std::string_view path, std::uint64_t record, std::string_view field) {
  return Refusal::inRecord(kind, InputFile::kEvents, path, record, field);
}

// Calls `take(row)` for every row the layout takes, in file order, stopping at the first
// refusal (a row fault without skipBadRows, or whatever `take` returns). `take` returns false
// to stop early without a refusal. Rows skipped are noted in `skipped`; rows the filters leave
// out are counted in `filtered`.
template <class Take>
Status forEachRow(std::string_view bytes, std::string_view path, const FeedLayout& layout, bool skipBadRows,
                  SkippedRows& skipped, std::uint64_t& filtered, Progress* progress, Take&& take, BlockPlace place = {},
                  std::uint64_t firstLine = 1) {
  const std::string_view lines = blockLines(bytes, place);
  const std::size_t n = lines.size();
  std::size_t pos = 0;
  std::uint64_t record = firstLine - 1;
  if (layout.header && place.fileStart) {
    const std::size_t lf = lines.find('\n');
    pos = lf == std::string_view::npos ? n : lf + 1;
    record += 1;
    if ((lf == std::string_view::npos ? n : lf) > kLongestLine) {
      return rowFault(RefusalKind::kLineTooLong, path, record, {});
    }
  }
  std::vector<std::string_view> fields;
  const std::uint64_t widest = *std::max_element(layout.widths.begin(), layout.widths.end()) + 1;
  std::string_view lastDate;
  std::int32_t lastSerial = 0;
  bool haveDate = false;
  std::size_t nextReport = kProgressStep;
  const char delimiter = layout.delimiter;
  while (pos < n) {
    ++record;
    const char* const begin = lines.data() + pos;
    const void* lf = std::memchr(begin, '\n', n - pos);
    const std::size_t end = lf == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(lf) - lines.data());
    std::string_view line = lines.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > kLongestLine) return rowFault(RefusalKind::kLineTooLong, path, record, {});
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // The fields up to the widest row the layout takes are cut; any further ones only counted.
    fields.clear();
    std::size_t start = 0;
    std::uint64_t count = 0;
    for (;;) {
      const std::size_t at = line.find(delimiter, start);
      if (fields.size() > widest) {
        // The field that starts here, and one more after each delimiter to come.
        count = fields.size() + 1 +
                static_cast<std::uint64_t>(
                    std::count(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), delimiter));
        break;
      }
      fields.push_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
      if (at == std::string_view::npos) {
        count = fields.size();
        break;
      }
      start = at + 1;
    }
    const bool lastEmpty = line.empty() || line.back() == delimiter;
    if (!layout.allows(count, lastEmpty)) {
      if (!skipBadRows) return Refusal::fieldCount(path, record, std::to_string(count), layout.widthsText());
      skipped.add(record);
      continue;
    }
    const auto tooLong = [&](std::uint32_t i) { return cleanField(fields[i], layout.unquote).size() > kLongestField; };
    if (tooLong(layout.date) || tooLong(layout.source) || tooLong(layout.target) || tooLong(layout.code) ||
        (layout.weight && tooLong(*layout.weight)) || (layout.classColumn && tooLong(*layout.classColumn))) {
      return rowFault(RefusalKind::kFieldTooLong, path, record, {});
    }
    RowFields row;
    row.record = record;
    row.date = cleanField(fields[layout.date], layout.unquote);
    if (!haveDate || row.date != lastDate) {
      const auto day = decodeDateText(row.date);
      if (!day) {
        if (!skipBadRows) return rowFault(RefusalKind::kDateNoDay, path, record, row.date);
        skipped.add(record);
        continue;
      }
      lastDate = row.date;
      lastSerial = day->serial();
      haveDate = true;
    }
    if (!layout.filters.empty() &&
        !allHold(layout.filters, [&](std::uint32_t i) { return cleanField(fields[i], layout.unquote); })) {
      ++filtered;
      continue;
    }
    row.serial = lastSerial;
    if (layout.writtenSource) {
      row.writtenSource = writtenField(fields[*layout.writtenSource], layout);
      row.writtenTarget = writtenField(fields[*layout.writtenTarget], layout);
    }
    row.source = actorField(fields[layout.source], layout);
    row.target = actorField(fields[layout.target], layout);
    row.code = cleanField(fields[layout.code], layout.unquote);
    if (layout.weight) {
      row.weight = cleanField(fields[*layout.weight], layout.unquote);
      if (isMissingValue(row.weight)) row.weight = {};
    }
    if (layout.classColumn) row.classText = cleanField(fields[*layout.classColumn], layout.unquote);
    std::optional<Status> stop = take(row);
    if (stop) return std::move(*stop);
    if (pos >= nextReport) {
      reportDone(progress, pos);
      nextReport = pos + kProgressStep;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<RefusalKind> readWeight(std::string_view text, float& out) {
  out = 0.0f;
  if (text.empty()) return std::nullopt;
  switch (parseSingle(text, out)) {
    case DecimalParse::kOk:
      return std::nullopt;
    case DecimalParse::kNotNumber:
      return RefusalKind::kWeightNotNumber;
    case DecimalParse::kOutOfRange:
      return RefusalKind::kWeightOutOfRange;
  }
  return RefusalKind::kWeightNotNumber;
}

namespace {

// A rough count of rows, for reserving the columns once: one per line break.
std::size_t estimateRows(std::string_view bytes) {
  std::size_t lines = 1;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
    ++lines;
    ++p;
  }
  return lines;
}

}  // namespace

Result<FeedTable> parseFeedSequentially(std::string_view bytes, std::string_view path, const FeedLayout& layout,
                                        const EventReadOptions& options, Progress* progress) {
  if (progress != nullptr) progress->setTotal(bytes.size());
  auto out = parseFeedBlock(bytes, path, layout, BlockPlace{}, 1, options, progress);
  reportDone(progress, bytes.size());
  if (out && out->table.eventDates.empty() && out->filtered == 0) return Refusal::noRecords(InputFile::kEvents, path);
  return out;
}

Result<FeedTable> parseFeedBlock(std::string_view bytes, std::string_view path, const FeedLayout& layout,
                                 BlockPlace place, std::uint64_t firstLine, const EventReadOptions& options,
                                 Progress* progress) {
  const std::uint64_t seed = options.hashSeed != 0 ? options.hashSeed : processHashSeed();
  const bool weighted = layout.weight.has_value();
  const bool classed = layout.classColumn.has_value();
  FeedTable out;
  EventTable& table = out.table;
  if (weighted) table.codes.setWeighted();
  if (classed) table.codes.setClassed();
  const std::size_t expected = estimateRows(bytes);
  table.eventDates.reserve(expected);
  table.eventSources.reserve(expected);
  table.eventTargets.reserve(expected);
  table.eventCodes.reserve(expected);
  Interner actors(seed);
  Interner codes(seed);
  Interner written(seed);
  std::string key, classedKey, writtenText;

  const Status refused = forEachRow(
      bytes, path, layout, options.skipBadRows, out.skipped, out.filtered, progress,
      [&](const RowFields& row) {
        std::optional<Status> stop;
        std::string_view codeKey = row.code;
        if (weighted) {
          key.clear();
          appendWeightedKey(key, row.code, row.weight);
          codeKey = key;
        }
        if (classed) {
          classedKey.clear();
          appendClassedKey(classedKey, row.classText, codeKey);
          codeKey = classedKey;
        }
        const std::int32_t before = codes.pool().size();
        const CodeId code = codes.intern(codeKey);
        if (code == before) {
          if (weighted) {
            float weight = 0.0f;
            if (const auto fault = readWeight(row.weight, weight)) {
              stop = rowFault(*fault, path, row.record, row.weight);
              return stop;
            }
            table.codes.addWeighted(row.code, codeFieldValue(row.code), row.weight, weight, row.record, path);
          } else {
            table.codes.add(row.code, codeFieldValue(row.code));
          }
          if (classed) table.codes.addClass(row.classText);
        }
        table.eventDates.push_back(row.serial);
        table.eventSources.push_back(row.source ? actors.intern(*row.source) : kNoActor);
        table.eventTargets.push_back(row.target ? actors.intern(*row.target) : kNoActor);
        table.eventCodes.push_back(code);
        if (layout.writtenSource) {
          writtenKey(writtenText, row.writtenSource ? &*row.writtenSource : nullptr,
                     row.writtenTarget ? &*row.writtenTarget : nullptr, row.source ? &*row.source : nullptr,
                     row.target ? &*row.target : nullptr);
          table.eventWritten.push_back(written.intern(writtenText));
        }
        return stop;
      },
      place, firstLine);
  if (refused) return *refused;
  table.actors = buildActorRoster(actors.pool(), table.eventSources, table.eventTargets);
  if (layout.writtenSource) table.writtenPairs = written.pool();
  return out;
}

Result<std::vector<FeedPreviewRow>> previewFeed(std::string_view bytes, std::string_view path, const FeedLayout& layout,
                                                const EventReadOptions& options, std::size_t rows) {
  // Only whole lines: the bytes may stop inside one.
  const std::size_t lastBreak = bytes.find_last_of('\n');
  if (lastBreak != std::string_view::npos && lastBreak + 1 < bytes.size()) bytes = bytes.substr(0, lastBreak + 1);
  std::vector<FeedPreviewRow> out;
  SkippedRows skipped;
  std::uint64_t filtered = 0;
  const Status refused =
      forEachRow(bytes, path, layout, options.skipBadRows, skipped, filtered, nullptr, [&](const RowFields& row) {
        std::optional<Status> stop;
        if (layout.weight) {
          float weight = 0.0f;
          if (const auto fault = readWeight(row.weight, weight)) {
            stop = rowFault(*fault, path, row.record, row.weight);
            return stop;
          }
        }
        FeedPreviewRow r;
        r.record = row.record;
        r.date = isoDateText(DateValue::fromSerial(row.serial));
        r.hasSource = row.source.has_value();
        r.hasTarget = row.target.has_value();
        r.source = std::string(row.source.value_or(""));
        r.target = std::string(row.target.value_or(""));
        r.code = std::string(row.code);
        r.weight = std::string(row.weight);
        out.push_back(std::move(r));
        if (out.size() >= rows) stop = Status();
        return stop;
      });
  if (refused) return *refused;
  return out;
}

}  // namespace tallymill
