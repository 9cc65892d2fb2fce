// The feed readers (GDELT, ICEWS, POLECAT, Phoenix, named columns). The first byte of an input
// chooses how it is read; the rest is the file. The chunked reader, cut into chunks of a few
// bytes on three threads, must make exactly the sequential reader's table, and give up where
// that reader refuses; a refusal names a record inside the file; a table holds only ids it
// can name. The input's length also chooses row filters on numbered columns, and dyads of
// countries keep the actors as written, so that both readers filter and keep them alike.

#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "events/event_file.h"
#include "events/event_formats.h"
#include "events/feed_chunks.h"
#include "events/feed_parse.h"

namespace tallymill::fuzz {
namespace {

constexpr std::string_view kPath = "feed.tsv";

EventReadOptions optionsOf(std::uint8_t choice, std::size_t size) {
  static constexpr EventFormat kFormats[] = {EventFormat::kGdelt1,  EventFormat::kGdelt2,  EventFormat::kIcews,
                                             EventFormat::kPolecat, EventFormat::kPhoenix, EventFormat::kColumns,
                                             EventFormat::kColumns, EventFormat::kAuto};
  static constexpr const char* kWeights[] = {"", "goldstein", "intensity", "3"};
  EventReadOptions o;
  o.format = kFormats[choice & 7];
  if (o.format == EventFormat::kColumns) {
    o.columns = (choice & 8) != 0
                    ? std::vector<std::string>{"2", "1", "3", "4"}
                    : std::vector<std::string>{"Event Date", "Actor Name", "Recipient Name", "Event Type"};
  } else {
    o.actors = (choice & 8) != 0 ? ActorLevel::kCountry : ActorLevel::kCode;
  }
  o.skipBadRows = (choice & 16) != 0;
  o.weightColumn = kWeights[(choice >> 5) & 3];
  o.delimiter = (choice & 128) != 0 ? FieldDelimiter::kDetect : FieldDelimiter::kTab;
  o.keepWrittenActors = o.actors == ActorLevel::kCountry;
  static constexpr const char* kFilters[] = {nullptr, "4~1", "3>=2", "4=01,02,1"};
  if (const char* filter = kFilters[size % 4]) o.filters.push_back(*parseRowFilter(filter).filter);
  return o;
}

void checkTable(const EventTable& t) {
  const auto n = static_cast<std::size_t>(t.eventCount());
  FUZZ_CHECK(n > 0, "a table without events");
  FUZZ_CHECK(t.eventSources.size() == n && t.eventTargets.size() == n && t.eventCodes.size() == n,
             "column sizes differ");
  const std::int32_t actors = t.actors.actorCount();
  for (ActorId i = 1; i < actors; ++i) FUZZ_CHECK(t.actors.at(i - 1) < t.actors.at(i), "roster not strictly ascending");
  std::vector<bool> named(static_cast<std::size_t>(actors), false);
  for (std::size_t e = 0; e < n; ++e) {
    for (const ActorId a : {t.eventSources[e], t.eventTargets[e]}) {
      FUZZ_CHECK(a == kNoActor || (a >= 0 && a < actors), "actor id outside the roster");
      if (a != kNoActor) named[static_cast<std::size_t>(a)] = true;
    }
    FUZZ_CHECK(t.eventCodes[e] >= 0 && t.eventCodes[e] < t.codes.size(), "code id outside the code book");
  }
  for (const bool used : named) FUZZ_CHECK(used, "the roster holds an actor no event names");
  for (ActorId i = 0; i < actors; ++i) {
    const std::string_view a = t.actors.at(i);
    FUZZ_CHECK(!isMissingValue(a), "a missing actor is in the roster");
  }
}

void checkSameTables(const EventTable& a, const EventTable& b) {
  FUZZ_CHECK(a.eventDates == b.eventDates, "dates differ");
  FUZZ_CHECK(a.eventSources == b.eventSources, "sources differ");
  FUZZ_CHECK(a.eventTargets == b.eventTargets, "targets differ");
  FUZZ_CHECK(a.eventCodes == b.eventCodes, "code ids differ");
  FUZZ_CHECK(a.actors.actorCount() == b.actors.actorCount(), "roster sizes differ");
  for (ActorId i = 0; i < a.actors.actorCount(); ++i) FUZZ_CHECK(a.actors.at(i) == b.actors.at(i), a.actors.at(i));
  FUZZ_CHECK(a.eventWritten == b.eventWritten, "actors as written differ");
  FUZZ_CHECK(a.writtenPairs.size() == b.writtenPairs.size(), "actors as written differ");
  for (std::int32_t w = 0; w < a.writtenPairs.size(); ++w)
    FUZZ_CHECK(a.writtenPairs.at(w) == b.writtenPairs.at(w), "actors as written differ");
  FUZZ_CHECK(a.codes.size() == b.codes.size() && a.codes.weighted() == b.codes.weighted(), "code books differ");
  for (CodeId c = 0; c < a.codes.size(); ++c) {
    FUZZ_CHECK(a.codes.spelling(c) == b.codes.spelling(c) && a.codes.value(c) == b.codes.value(c), a.codes.spelling(c));
    if (a.codes.weighted()) {
      FUZZ_CHECK(a.codes.weightText(c) == b.codes.weightText(c), a.codes.weightText(c));
      FUZZ_CHECK(a.codes.weight(c) == b.codes.weight(c), a.codes.weightText(c));
    }
  }
}

}  // namespace
}  // namespace tallymill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallymill;
  using namespace tallymill::fuzz;
  if (size == 0) return 0;
  EventReadOptions options = optionsOf(data[0], size);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const EventFormat format = chosenFormat(bytes, options);
  if (format == EventFormat::kClassic) return 0;  // the event_file target reads those

  // The public entry point words what the sequential reader words.
  const auto loaded = parseEvents(bytes, kPath, options);
  const auto layout = resolveFeedLayout(bytes, kPath, format, options);
  if (!layout) {
    FUZZ_CHECK(!loaded && statusLine(loaded.refusal()) == statusLine(layout.refusal()), "layout refusals differ");
    const RefusalKind kind = layout.refusal().kind;
    FUZZ_CHECK(layout.refusal().record == 1 || kind == RefusalKind::kColumnsNotNamed ||
                   kind == RefusalKind::kNoHeaderNamesColumn || kind == RefusalKind::kFormatLacksColumn,
               statusLine(layout.refusal()));
    return 0;
  }
  FUZZ_CHECK(layout->lastUsed() < layout->widths.front(), "a column beyond the rows");
  const auto sequential = parseFeedSequentially(bytes, kPath, *layout, options);
  options.chunks.threads = 3;
  options.chunks.minChunkBytes = 1 + (size % 17);
  options.chunks.chunksPerThread = 3;
  const auto chunked = parseFeedInChunks(bytes, *layout, options);
  if (!sequential) {
    const std::string line = statusLine(sequential.refusal());
    FUZZ_CHECK(!chunked, "the chunked reader took a file the sequential reader refuses: " + line);
    FUZZ_CHECK(!loaded && statusLine(loaded.refusal()) == line, "the public reader words another refusal");
    if (const auto record = recordOf(line, refusalPrefix(InputFile::kEvents), kPath)) {
      FUZZ_CHECK(*record >= 1 && *record <= lineCount(bytes), line);
    } else {
      FUZZ_CHECK(line == std::string(refusalPrefix(InputFile::kEvents)) + std::string(kPath) + " Holds No Records.",
                 line);
    }
    return 0;
  }
  if (sequential->table.eventDates.empty()) {
    // Every row the filters left out: the load says so, and the chunked reader leaves it to the
    // sequential one.
    FUZZ_CHECK(sequential->filtered > 0, "a table without events");
    FUZZ_CHECK(!chunked, "the chunked reader took a file without events");
    FUZZ_CHECK(!loaded && statusLine(loaded.refusal()) == "Data Input Cancelled.  The Row Filters Leave No Event.",
               "the public reader words another refusal");
    return 0;
  }
  checkTable(sequential->table);
  FUZZ_CHECK(
      options.filters.empty() ||
          sequential->filtered + sequential->table.eventDates.size() + sequential->skipped.count <= lineCount(bytes),
      "more rows than lines");
  FUZZ_CHECK(chunked.has_value(), "the chunked reader gave up on a file that loads");
  FUZZ_CHECK(sequential->filtered == chunked->filtered, "rows left out differ");
  FUZZ_CHECK(!options.keepWrittenActors || sequential->table.eventWritten.size() == sequential->table.eventDates.size(),
             "actors as written not kept for every event");
  checkSameTables(sequential->table, chunked->table);
  FUZZ_CHECK(sequential->skipped == chunked->skipped, "skipped rows differ");
  FUZZ_CHECK(options.skipBadRows || sequential->skipped.count == 0, "rows skipped unasked");
  FUZZ_CHECK(loaded.ok(), "the public reader refused a file that loads");
  checkSameTables(sequential->table, loaded->table);
  return 0;
}
