// The event loader asked for the classic format, both layouts. A load is either a whole table
// that says exactly what a plain reading of the file says, or one refusal line that names a
// record inside the file. (The feed formats have a target of their own, feed_file.)

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "events/date_text.h"
#include "events/event_chunks.h"
#include "events/event_file.h"
#include "events/event_parse.h"
#include "textfile/field_reader.h"
#include "textfile/numbers.h"

namespace tallymill::fuzz {
namespace {

constexpr std::string_view kPath = "fuzz.csv";

struct Row {
  std::int32_t serial;
  std::string_view source, target, code;
};

struct Expected {
  std::vector<Row> rows;
  std::string refusal;  // empty when the file loads
};

std::string recordLine(std::uint64_t record, std::string_view detail) {
  return recordFaultLine(refusalPrefix(InputFile::kEvents), kPath, record, detail);
}

std::string dateLine(std::uint64_t record, std::string_view date) {
  return recordLine(record, "Date " + std::string(messageText(date)) + " Names No Calendar Day");
}

Expected readCommaSeparated(std::string_view bytes) {
  Expected out;
  FieldReader reader(bytes);
  Field f[4];
  for (std::uint64_t record = 1; !reader.atEnd(); ++record) {
    const FieldFault fault = reader.nextRecord(f, 4);
    if (fault != FieldFault::kNone) {
      out.refusal = recordLine(record, faultText(fault));
      return out;
    }
    const auto day = decodeDateText(f[0].text);
    if (!day) {
      out.refusal = dateLine(record, f[0].text);
      return out;
    }
    out.rows.push_back({day->serial(), f[1].text, f[2].text, f[3].text});
  }
  return out;
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

Expected readTabSeparated(std::string_view bytes) {
  Expected out;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // Split into lines first; trailing lines of blanks only are no records.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\n' || bytes[i] == '\r') {
      lines.push_back(bytes.substr(start, i - start));
      if (i + 1 < bytes.size() && bytes[i] == '\r' && bytes[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  std::size_t last = lines.size();
  while (last > 0 && lines[last - 1].find_first_not_of(" \t") == std::string_view::npos) --last;
  for (std::size_t k = 0; k < last; ++k) {
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
      const std::size_t tab = lines[k].find('\t', from);
      fields.push_back(trimSpaces(lines[k].substr(from, tab == std::string_view::npos ? tab : tab - from)));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    if (fields.size() < 4) {
      out.refusal = recordLine(k + 1, "Fewer Than Four Fields");
      return out;
    }
    if (fields[1] == "DOC" && fields[2] == "DOC") continue;
    const auto day = decodeDateText(fields[0]);
    if (!day) {
      out.refusal = dateLine(k + 1, fields[0]);
      return out;
    }
    out.rows.push_back({day->serial(), fields[1], fields[2], fields[3]});
  }
  return out;
}

void checkTable(const EventTable& t) {
  const auto n = static_cast<std::size_t>(t.eventCount());
  FUZZ_CHECK(n > 0, "a table without events");
  FUZZ_CHECK(t.eventSources.size() == n && t.eventTargets.size() == n && t.eventCodes.size() == n,
             "column sizes differ");
  const std::int32_t actors = t.actors.actorCount();
  for (ActorId i = 1; i < actors; ++i) FUZZ_CHECK(t.actors.at(i - 1) < t.actors.at(i), "roster not strictly ascending");
  for (std::size_t e = 0; e < n; ++e) {
    FUZZ_CHECK(t.eventSources[e] >= 0 && t.eventSources[e] < actors, "source id outside the roster");
    FUZZ_CHECK(t.eventTargets[e] >= 0 && t.eventTargets[e] < actors, "target id outside the roster");
    FUZZ_CHECK(t.eventCodes[e] >= 0 && t.eventCodes[e] < t.codes.size(), "code id outside the code book");
    const CivilDate c = civilOf(t.dateOf(static_cast<std::int32_t>(e)));
    FUZZ_CHECK(isCalendarDay(c.year, c.month, c.day) && c.year >= 1000 && c.year <= 9999,
               isoDateText(t.dateOf(static_cast<std::int32_t>(e))));
  }
  for (CodeId id = 0; id < t.codes.size(); ++id) {
    const std::string_view spelling = t.codes.spelling(id);
    const auto want = spelling.empty() ? std::optional<std::int32_t>(0) : parseWholeNumber(spelling);
    FUZZ_CHECK(t.codes.value(id) == want, spelling);
  }
}

// The chunked reader, cut into chunks of a few bytes, must make exactly the sequential table.
void checkChunkedReading(std::string_view bytes, const EventTable& sequential) {
  ChunkPlan plan;
  plan.threads = 3;
  plan.minChunkBytes = 1;
  plan.chunksPerThread = 3;
  const auto chunked = parseEventLinesInChunks(bytes, EventReadOptions{plan});
  if (!chunked) return;
  const EventTable& c = *chunked;
  FUZZ_CHECK(c.eventDates == sequential.eventDates, "chunked dates differ");
  FUZZ_CHECK(c.eventSources == sequential.eventSources, "chunked sources differ");
  FUZZ_CHECK(c.eventTargets == sequential.eventTargets, "chunked targets differ");
  FUZZ_CHECK(c.eventCodes == sequential.eventCodes, "chunked code ids differ");
  FUZZ_CHECK(c.actors.actorCount() == sequential.actors.actorCount(), "chunked roster size differs");
  for (ActorId i = 0; i < c.actors.actorCount(); ++i)
    FUZZ_CHECK(c.actors.at(i) == sequential.actors.at(i), c.actors.at(i));
  FUZZ_CHECK(c.codes.size() == sequential.codes.size(), "chunked code book size differs");
  for (CodeId i = 0; i < c.codes.size(); ++i) {
    FUZZ_CHECK(c.codes.spelling(i) == sequential.codes.spelling(i) && c.codes.value(i) == sequential.codes.value(i),
               c.codes.spelling(i));
  }
}

}  // namespace
}  // namespace tallymill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallymill;
  using namespace tallymill::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool tabs = (detectLayout(bytes) == EventLayout::kCoderTabs);
  const Expected want = tabs ? readTabSeparated(bytes) : readCommaSeparated(bytes);
  EventReadOptions classic;
  classic.format = EventFormat::kClassic;
  const auto got = parseEventBytes(bytes, kPath, classic);

  if (!got) {
    const std::string& line = statusLine(got.refusal());
    if (const auto record = recordOf(line, refusalPrefix(InputFile::kEvents), kPath)) {
      const std::uint64_t bound = tabs ? lineCount(bytes) : fieldBound(bytes) / 4 + 1;
      FUZZ_CHECK(*record >= 1 && *record <= bound, line);
    } else {
      FUZZ_CHECK(line == std::string(refusalPrefix(InputFile::kEvents)) + std::string(kPath) + " Holds No Records.",
                 line);
    }
    FUZZ_CHECK(!parseEventLinesInChunks(bytes, EventReadOptions{ChunkPlan{2, 1, 2}}),
               "the chunked reader took a refused file");
    if (want.refusal.empty())
      FUZZ_CHECK(want.rows.empty(), line);
    else
      FUZZ_CHECK(withoutLineNumber(line) == want.refusal, line + " / expected: " + want.refusal);
    return 0;
  }
  FUZZ_CHECK(want.refusal.empty(), "loaded, expected: " + want.refusal);
  const EventTable& t = *got;
  checkTable(t);
  FUZZ_CHECK(static_cast<std::size_t>(t.eventCount()) == want.rows.size(), "event counts differ");
  for (std::int32_t e = 0; e < t.eventCount(); ++e) {
    const Row& w = want.rows[static_cast<std::size_t>(e)];
    FUZZ_CHECK(t.dateOf(e).serial() == w.serial, isoDateText(t.dateOf(e)));
    FUZZ_CHECK(t.sourceOf(e) == w.source, t.sourceOf(e));
    FUZZ_CHECK(t.targetOf(e) == w.target, t.targetOf(e));
    FUZZ_CHECK(t.codeOf(e) == w.code, t.codeOf(e));
  }
  // Every code of the events, and nothing else, is in the roster.
  std::int32_t used = 0;
  std::vector<bool> seen(static_cast<std::size_t>(t.actors.actorCount()), false);
  for (std::int32_t e = 0; e < t.eventCount(); ++e) {
    for (ActorId id : {t.eventSources[static_cast<std::size_t>(e)], t.eventTargets[static_cast<std::size_t>(e)]}) {
      if (!seen[static_cast<std::size_t>(id)]) ++used;
      seen[static_cast<std::size_t>(id)] = true;
    }
  }
  FUZZ_CHECK(used == t.actors.actorCount(), "the roster holds a code no event names");
  const auto sequential = parseEventBytesSequentially(bytes, kPath);
  FUZZ_CHECK(sequential, "the sequential reader refused a file that loads");
  checkChunkedReading(bytes, *sequential);
  return 0;
}
