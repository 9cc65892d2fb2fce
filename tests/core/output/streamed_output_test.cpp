// The tables of events summed into the dyads' lists as they are read, against the tables of the
// same events loaded into a table first and then given to the lists a slice at a time: every
// period kind, a Range, every analysis option and several formats, each cell compared bit for
// bit, every line compared word for word. The streamed reads go in blocks of a few kilobytes and
// the held table in slices of 97 events, so that the lists grow over many blocks, cut in other
// places.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/text_pool.h"
#include "dyads/dyad_list.h"
#include "events/event_file.h"
#include "events/event_stream.h"
#include "output/held_lists.h"
#include "output/panel.h"
#include "output/request.h"
#include "output/streamed_lists.h"
#include "output/table_file.h"
#include "real_data.h"
#include "scale/event_classes.h"
#include "scale/scale_file.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::ScratchDir;

std::string fixture(const std::string& name) { return std::string(TALLYMILL_FORMAT_FIXTURES) + "/" + name; }

struct Input {
  const char* name;
  std::vector<std::string> files;
  std::string scale;  // empty for events that carry their own weights
  EventReadOptions read;
  std::vector<std::pair<std::string, std::string>> dyads;
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Computes the tables of `request` over the table and over the streamed lists, and compares.
void expectSameTables(const Input& input, const PeriodChoice& period, const AnalysisOptions& options,
                      const TableForm& form = {}) {
  std::vector<EventInput> inputs;
  for (const std::string& f : input.files) inputs.push_back({f, -1});
  const Result<LoadedEvents> loaded = loadEventInputs(inputs, input.read);
  ASSERT_TRUE(loaded) << statusLine(loaded.refusal());
  std::optional<Result<ScaleTable>> scale;
  if (!input.scale.empty()) scale.emplace(loadScaleFile(input.scale));
  DyadList dyads;
  for (const auto& [s, t] : input.dyads) addDyad(dyads, s, t);

  EventReadOptions small = input.read;
  // Blocks of a few kilobytes; the file over nine thousand years with 1,500 codes in blocks large
  // enough to hold all of them, so that its blocks need 64-bit entries.
  small.stream.blockBytes = std::string(input.name) == "wide" ? std::size_t{1} << 20 : 4096;
  // A panel's lists come from its own sink, named dyads' from the dyads' sink.
  std::optional<Result<EventsRead>> readOrRefusal;
  StreamedEvents streamed;
  if (options.panel != PanelKind::kNone) {
    PanelListSink sink(options, processHashSeed());
    readOrRefusal.emplace(streamEventInputs(inputs, small, sink));
    streamed = sink.finish();
  } else {
    DyadListSink sink(dyads, options, processHashSeed());
    if (form.totalEvents) sink.tallyDays();
    readOrRefusal.emplace(streamEventInputs(inputs, small, sink));
    streamed = sink.finish();
  }
  const Result<EventsRead>& read = *readOrRefusal;
  ASSERT_TRUE(read) << statusLine(read.refusal());
  // Its blocks are packed in 64 bits (unless the date window leaves those years out).
  bool wide = false;
  for (const EntryList& list : streamed.lists) {
    for (const EntrySegment& segment : list.segments) wide = wide || segment.wide;
  }
  EXPECT_EQ(wide, (std::string(input.name) == "wide" && !options.from) || options.panel != PanelKind::kNone);
  EXPECT_EQ(loadNoteLines(*loaded), loadNoteLines(*read));

  OutputRequest request;
  request.scale = scale ? &**scale : nullptr;
  request.weightsFromEvents = !input.read.weightColumn.empty();
  request.dyads = &dyads;
  request.period = period;
  request.options = options;
  request.form = form;
  request.target.path = "/nowhere/table.txt";
  // The table held whole, given to the same sinks in slices of 97 events, which cut it
  // elsewhere than the read's blocks do.
  const StreamedEvents held = listHeldEvents(loaded->table, dyads, options, form.totalEvents, 97);
  request.lists = &held;
  const Result<ComputedTables> whole = computeTables(request);
  request.lists = &streamed;
  const Result<ComputedTables> lists = computeTables(request);
  ASSERT_EQ(whole.ok(), lists.ok()) << (whole ? statusLine(lists.refusal()) : statusLine(whole.refusal()));
  if (!whole) {
    EXPECT_EQ(statusLine(whole.refusal()), statusLine(lists.refusal()));
    return;
  }
  EXPECT_EQ(whole->leadingNotes, lists->leadingNotes);
  EXPECT_EQ(whole->trailingNotes, lists->trailingNotes);
  EXPECT_EQ(whole->dyads, lists->dyads);
  ASSERT_EQ(whole->tables.size(), lists->tables.size());
  for (std::size_t i = 0; i < whole->tables.size(); ++i) {
    const AggregateTable& a = whole->tables[i].table;
    const AggregateTable& b = lists->tables[i].table;
    EXPECT_EQ(whole->tables[i].calendar.periodStarts, lists->tables[i].calendar.periodStarts);
    EXPECT_EQ(a.periodCount, b.periodCount);
    EXPECT_TRUE(sameBits(a.cells, b.cells)) << "table " << i;
    EXPECT_EQ(a.exactSums, b.exactSums) << "table " << i;
    EXPECT_EQ(a.counts, b.counts) << "table " << i;
    EXPECT_EQ(a.firstExactOutOfRange, b.firstExactOutOfRange);
    EXPECT_EQ(whole->tables[i].totals, lists->tables[i].totals) << "table " << i;
    // A long table's cells with events, which is all it keeps.
    ASSERT_EQ(whole->tables[i].sparse.has_value(), form.isLong());
    ASSERT_EQ(lists->tables[i].sparse.has_value(), form.isLong());
    if (whole->tables[i].sparse) {
      EXPECT_EQ(whole->tables[i].sparse->cells, lists->tables[i].sparse->cells) << "table " << i;
      EXPECT_EQ(whole->tables[i].sparse->content, lists->tables[i].sparse->content);
    }
    EXPECT_EQ(whole->tables[i].lastEnd, lists->tables[i].lastEnd) << "table " << i;
  }
  if (period.kind == PeriodKind::kRange) return;
  // Made from the lists a slice of about a third of its periods at a time, the table written has
  // the bytes of the whole one.
  if (form.isLong()) return;  // a long table is never made a slice at a time
  const ComputedTable& table = whole->tables.front();
  std::string want, got;
  WideForm wideForm;
  wideForm.isoDates = form.isoDates;
  wideForm.undirected = options.undirected;
  wideForm.totals = form.totalEvents ? &table.totals : nullptr;
  formatAggregateTable(table.table, table.calendar, whole->dyads, want, wideForm);
  request.target.path = "Standard Output";
  request.target.stream = [&got](std::string_view bytes) -> std::optional<std::string> {
    got.append(bytes);
    return std::nullopt;
  };
  request.sliceCells = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(table.table.periodCount) * static_cast<std::uint64_t>(table.table.dyadCount) / 3);
  const OutputOutcome out = createOutput(request);
  EXPECT_EQ(out.ok, !overflowRefusal(table.path, table.table, table.calendar, dyads));
  if (out.ok) {
    EXPECT_EQ(got, want);
  }
}

// Events over the whole calendar and more than 1024 codes, so that the lists are packed anew
// and at last go to 64-bit entries while they are read.
std::string wideFile(const ScratchDir& dir) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) {
    const std::string year = i < 2000 ? std::to_string(1990 + i % 20) : (i % 2 == 0 ? "9999" : "1000");
    bytes += year + "-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + ",A" + std::to_string(i % 3) +
             ",B" + std::to_string(i % 4) + "," + std::to_string(i % 1500) + "\n";
  }
  const std::string path = dir.file("wide.csv");
  testing::writeBytes(path, bytes);
  std::string scale;
  for (int c = 0; c < 1500; c += 2) scale += std::to_string(c) + "," + std::to_string(c % 21 - 10) + ".5\n";
  testing::writeBytes(dir.file("wide-scale.csv"), scale);
  return path;
}

// Events of 1990 and 1991 with many duplicates, inside the date window and outside it; with a
// tab for a comma, a coder's output (read in each block's turn), a label after the code.
std::string duplicatesFile(const ScratchDir& dir, char separator) {
  const std::string sep(1, separator);
  std::string bytes;
  for (int i = 0; i < 3000; ++i) {
    bytes += std::to_string(1990 + i % 2) + (i % 12 < 9 ? "0" : "") + std::to_string(1 + i % 12) + "0" +
             std::to_string(1 + (i / 12) % 3) + sep + "A" + std::to_string(i % 3) + sep + "B" +
             std::to_string(i % 5 % 2) + sep + "01" + std::to_string(i % 4) + (separator == '\t' ? "\tLABEL" : "") +
             "\n";
  }
  const std::string path = dir.file(separator == '\t' ? "duplicates.tab" : "duplicates.csv");
  testing::writeBytes(path, bytes);
  return path;
}

TEST(StreamedOutput, EveryPeriodAndOptionGivesTheTablesOfTheWholeTable) {
  ScratchDir dir;
  const std::vector<std::pair<std::string, std::string>> gulfDyads = {
      {"USA", "IRQ"}, {"All", "IRQ"}, {"IRQ", "All"}, {"All", "All"}, {"KUW", "IRQ"}, {"USA", "IRQ"}, {"NONE", "All"}};
  EventReadOptions goldstein;
  goldstein.weightColumn = "goldstein";
  EventReadOptions countries;
  countries.actors = ActorLevel::kCountry;
  countries.keepWrittenActors = true;
  EventReadOptions rootEvents = goldstein;
  rootEvents.filters = {*parseRowFilter("IsRootEvent=1").filter};
  const std::vector<Input> inputs = {
      {"gulf", {testing::realData("gulf.weis.csv")}, testing::realData("weis.goldstein.csv"), {}, gulfDyads},
      {"levant",
       {testing::realData("levant.cameo.csv")},
       testing::realData("cameo.goldstein.icews.csv"),
       {},
       {{"ISR", "PAL"}, {"PAL", "ISR"}, {"All", "All"}, {"ISR", "All"}}},
      {"gdelt weights",
       {fixture("gdelt2_blank_actors.tsv"), fixture("gdelt2_crlf.tsv")},
       "",
       goldstein,
       {{"All", "All"}, {"USA", "All"}, {"All", "USA"}}},
      {"icews members",
       {fixture("icews_two_members.zip"), fixture("icews_na.tab.gz")},
       testing::realData("cameo.goldstein.icews.csv"),
       {},
       {{"All", "All"}, {"All", "Citizen (India)"}}},
      {"duplicates",
       {duplicatesFile(dir, ',')},
       testing::realData("cameo.goldstein.icews.csv"),
       {},
       {{"A0", "B1"}, {"All", "All"}, {"A1", "All"}, {"All", "B0"}}},
      {"coder's duplicates",
       {duplicatesFile(dir, '\t')},
       testing::realData("cameo.goldstein.icews.csv"),
       {},
       {{"A0", "B1"}, {"All", "All"}, {"A1", "All"}}},
      {"wide", {wideFile(dir)}, dir.file("wide-scale.csv"), {}, {{"A0", "B1"}, {"All", "All"}, {"A1", "All"}}},
      {"icews countries, actors as written kept",
       {testing::realData("original/icews-pkg/events.2018.sample.tab")},
       testing::realData("cameo.goldstein.icews.csv"),
       countries,
       {{"United States", "North Korea"}, {"All", "All"}, {"United States", "All"}}},
      {"gdelt 1.0 and 2.0, root events only",
       {testing::realData("original/gdelt/gdelt1.events.sample.tsv"),
        testing::realData("original/gdelt/gdelt2.events.sample.tsv")},
       "",
       rootEvents,
       {{"All", "All"}, {"USA", "All"}}},
  };
  std::vector<AnalysisOptions> options(12);
  options[1].from = dateFromParts(1990, 8, 1);
  options[1].to = dateFromParts(1991, 3, 31);
  options[2].oneADay = true;
  options[3].statistic = Statistic::kCount;
  options[4].statistic = Statistic::kMean;
  options[5].sums = SumPrecision::kExact;
  options[6].statistic = Statistic::kMean;
  options[6].sums = SumPrecision::kExact;
  options[6].oneADay = true;
  options[7].alignment.calendar = true;
  // Duplicates outside the window are no duplicates the filter set aside.
  options[8].from = dateFromParts(1990, 8, 1);
  options[8].to = dateFromParts(1991, 3, 31);
  options[8].oneADay = true;
  options[9].oneADay = true;
  options[9].duplicateKey = DuplicateKey::kLevel;
  // Breakdowns by class: the codes of every block, each numbered its own way, in the run's classes.
  auto quad = classesNamed("quad", {TALLYMILL_SOURCE_SCALES});
  ASSERT_TRUE(quad);
  options[10].classes = std::make_shared<const EventClasses>(std::move(*quad));
  options[10].statistic = Statistic::kMean;
  options[11].classes = std::make_shared<const EventClasses>(*classesNamed("root", {}));
  options[11].oneADay = true;
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    for (int kind = 0; kind <= static_cast<int>(PeriodKind::kRange); ++kind) {
      PeriodChoice period;
      period.kind = static_cast<PeriodKind>(kind);
      period.customDays = 10;
      period.rangeMinDays = 1;
      period.rangeMaxDays = 9;
      SCOPED_TRACE(std::string(periodText(period.kind)));
      // The wide file spans ten thousand years: only its long periods are summed.
      if (std::string(input.name) == "wide" && kind < static_cast<int>(PeriodKind::kYearly)) continue;
      for (std::size_t o = 0; o < options.size(); ++o) {
        SCOPED_TRACE("options " + std::to_string(o));
        // Its codes make over a hundred roots: a breakdown of ten thousand years of short
        // periods would be a table of gigabytes, so the wide file's breakdowns are yearly.
        if (std::string(input.name) == "wide" && options[o].classes && kind != static_cast<int>(PeriodKind::kYearly)) {
          continue;
        }
        expectSameTables(input, period, options[o]);
      }
      // Undirected dyads and panels, in long tables with totals (which count every cell's
      // events and sum exactly by default), over a period of each way of placing a day: by the
      // calendar's rule, by N days, and a Range.
      const auto k = static_cast<PeriodKind>(kind);
      if (k != PeriodKind::kOneMonth && k != PeriodKind::kYearly && k != PeriodKind::kRange) continue;
      if (std::string(input.name) == "wide" && k != PeriodKind::kYearly) continue;
      PeriodChoice monthly = period;  // a panel has many dyads: lengths of about a month
      monthly.rangeMinDays = 29;
      monthly.rangeMaxDays = 31;
      TableForm longForm;
      longForm.layout = TableLayout::kLong;
      longForm.totalEvents = true;
      for (const auto& [panel, undirected, oneADay] :
           std::vector<std::tuple<PanelKind, bool, bool>>{{PanelKind::kNone, true, false},
                                                          {PanelKind::kPairs, false, true},
                                                          {PanelKind::kPairs, true, false},
                                                          {PanelKind::kSources, true, false},
                                                          {PanelKind::kTargets, false, false}}) {
        SCOPED_TRACE("panel " + std::to_string(static_cast<int>(panel)) + (undirected ? " undirected" : ""));
        AnalysisOptions chosen;
        chosen.panel = panel;
        chosen.undirected = undirected;
        chosen.oneADay = oneADay;
        expectSameTables(input, monthly, chosen, longForm);
      }
    }
  }
}

TEST(StreamedOutput, DuplicatesInLaterBlocksAreLeftOutWithTheirWeights) {
  // 600 events of one source, target and code over three days, in blocks of 4 KiB, weighing 1,
  // 5 and 1 in turn: event i is dated 9/(11 + i / 200)/2001 and weighs 5 where i % 3 is 1. Only
  // the first of each day counts, with its weight: events 0, 200 and 400 weigh 1, 1 and 5. The
  // window leaves the third day out, and its 199 duplicates are not counted as set aside.
  ScratchDir dir;
  std::string bytes;
  for (int i = 0; i < 600; ++i) {
    bytes += "2001-09-" + std::to_string(11 + i / 200) + ",USA,AFG,190," + (i % 3 == 1 ? "5" : "1") + "\n";
  }
  const std::string path = dir.file("weights.csv");
  testing::writeBytes(path, bytes);
  EventReadOptions read;
  read.columns = {"1", "2", "3", "4", "5"};
  read.stream.blockBytes = 4096;
  DyadList dyads;
  addDyad(dyads, "USA", "AFG");
  addDyad(dyads, "All", "All");
  struct Row {
    std::optional<DateValue> to;
    std::uint64_t duplicates;
    std::vector<float> cells;
  };
  const Row rows[] = {{std::nullopt, 597, {1, 1, 1, 1, 5, 5}}, {dateFromParts(2001, 9, 12), 398, {1, 1, 1, 1}}};
  for (const Row& row : rows) {
    AnalysisOptions options;
    options.oneADay = true;
    options.to = row.to;
    DyadListSink sink(dyads, options, processHashSeed());
    const Result<EventsRead> events = streamEventInputs({{path, -1}}, read, sink);
    ASSERT_TRUE(events) << statusLine(events.refusal());
    const StreamedEvents streamed = sink.finish();
    EXPECT_GT(bytes.size(), 3 * read.stream.blockBytes);  // four blocks; every day crosses a block's end
    EXPECT_EQ(streamed.duplicatesRemoved, row.duplicates);
    OutputRequest request;
    request.weightsFromEvents = true;
    request.dyads = &dyads;
    PeriodChoice daily;
    daily.kind = PeriodKind::kOneDay;
    request.period = daily;
    request.options = options;
    request.target.path = "/nowhere/table.txt";
    request.lists = &streamed;
    const Result<ComputedTables> tables = computeTables(request);
    ASSERT_TRUE(tables) << statusLine(tables.refusal());
    ASSERT_EQ(tables->tables.size(), 1u);
    EXPECT_EQ(tables->tables[0].table.cells, row.cells);
  }
}

// Blocks and slices of thousands of keys each, whose turns look their days up on several threads:
// 6000 keys (20 days, 30 sources, 10 targets), each met once in each of five rounds, the round's
// number plus 1 its weight (event i is key i % 6000 of round i / 6000). Every block and slice
// holds every day, so every part of the filter. Only the first round counts: each day sums 300
// keys of weight 1, and 24000 events are set aside.
TEST(StreamedOutput, LargeBlocksKeepTheFirstOfEachKeyWhateverThreadLooksItUp) {
  ScratchDir dir;
  std::string bytes;
  for (int i = 0; i < 30000; ++i) {
    const int key = i % 6000, day = key % 20, pair = key / 20;
    bytes += "2001-01-" + std::string(day < 9 ? "0" : "") + std::to_string(day + 1) + ",S" + std::to_string(pair % 30) +
             ",T" + std::to_string(pair / 30) + ",190," + std::to_string(1 + i / 6000) + "\n";
  }
  const std::string path = dir.file("rounds.csv");
  testing::writeBytes(path, bytes);
  EventReadOptions read;
  read.columns = {"1", "2", "3", "4", "5"};
  read.stream.blockBytes = std::size_t{256} << 10;
  ASSERT_GT(bytes.size(), 2 * read.stream.blockBytes);  // three blocks, the first of all 6000 keys
  DyadList dyads;
  addDyad(dyads, "All", "All");
  addDyad(dyads, "S7", "All");
  AnalysisOptions options;
  options.oneADay = true;
  DyadListSink sink(dyads, options, processHashSeed());
  const Result<EventsRead> events = streamEventInputs({{path, -1}}, read, sink);
  ASSERT_TRUE(events) << statusLine(events.refusal());
  const StreamedEvents streamed = sink.finish();
  const Result<LoadedEvents> loaded = loadEventInputs({{path, -1}}, read);
  ASSERT_TRUE(loaded) << statusLine(loaded.refusal());
  const StreamedEvents held = listHeldEvents(loaded->table, dyads, options, false, 7000);
  // S7 is the source of 10 of a day's 300 keys.
  std::vector<float> cells;
  for (int day = 0; day < 20; ++day) cells.insert(cells.end(), {300, 10});
  for (const StreamedEvents* lists : {&streamed, &held}) {
    SCOPED_TRACE(lists == &held ? "held" : "streamed");
    EXPECT_EQ(lists->duplicatesRemoved, 24000u);
    OutputRequest request;
    request.weightsFromEvents = true;
    request.dyads = &dyads;
    request.period = PeriodChoice{PeriodKind::kOneDay, 0, 0, 0};
    request.options = options;
    request.target.path = "/nowhere/table.txt";
    request.lists = lists;
    const Result<ComputedTables> tables = computeTables(request);
    ASSERT_TRUE(tables) << statusLine(tables.refusal());
    ASSERT_EQ(tables->tables.size(), 1u);
    EXPECT_EQ(tables->tables[0].table.cells, cells);
  }
}

// The key of the actors as written, over many blocks and slices: six kinds of row, each on both
// of two days, repeated until every kind is in every block of 4 KiB (row i is kind i % 6 on day
// 1 + (i / 6) % 2, 1800 rows). The kinds (source as written, its country, code, target as
// written, its country):
//   0 A1 US 040 B1 KP     3 A1U S 040 B1 KP   (the same letters as 0, split elsewhere)
//   1 B1 KP 040 A1 US     4 A1 US 042 B1 KP   (the sides of 0 swapped; another code)
//   2 A1 CA 040 B1 KP     5 A2 US 040 B1 KP   (the source of 0 in another country; another source)
// As written the six are distinct: 12 count, 1788 are duplicates; a day counts 0, 4 and 5 for
// US KP and every kind but 1 for All KP. At the countries' level 0 and 5 are one key: 10 count,
// 1790 are duplicates, and a day counts 2 for US KP and 4 for All KP.
TEST(StreamedOutput, TheActorsAsWrittenAreOneKeyInEveryBlockAndNoOther) {
  ScratchDir dir;
  const char* const kinds[] = {"A1\tUS\t040\tB1\tKP", "B1\tKP\t040\tA1\tUS", "A1\tCA\t040\tB1\tKP",
                               "A1U\tS\t040\tB1\tKP", "A1\tUS\t042\tB1\tKP", "A2\tUS\t040\tB1\tKP"};
  std::string bytes = "Event Date\tSource Name\tSource Country\tCAMEO Code\tTarget Name\tTarget Country\n";
  for (int i = 0; i < 1800; ++i) bytes += "2018-06-0" + std::to_string(1 + i / 6 % 2) + "\t" + kinds[i % 6] + "\n";
  const std::string path = dir.file("icews.tab");
  testing::writeBytes(path, bytes);
  EventReadOptions read;
  read.actors = ActorLevel::kCountry;
  read.keepWrittenActors = true;
  read.stream.blockBytes = 4096;
  DyadList dyads;
  addDyad(dyads, "US", "KP");
  addDyad(dyads, "All", "KP");
  const Result<LoadedEvents> loaded = loadEventInputs({{path, -1}}, read);
  ASSERT_TRUE(loaded) << statusLine(loaded.refusal());
  ASSERT_GT(bytes.size(), 10 * read.stream.blockBytes);
  struct Row {
    DuplicateKey key;
    std::uint64_t duplicates;
    std::vector<std::uint32_t> counts;  // per day, per dyad
  };
  const Row rows[] = {{DuplicateKey::kWritten, 1788, {3, 5, 3, 5}}, {DuplicateKey::kLevel, 1790, {2, 4, 2, 4}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.key));
    AnalysisOptions options;
    options.oneADay = true;
    options.duplicateKey = row.key;
    options.statistic = Statistic::kCount;
    DyadListSink sink(dyads, options, processHashSeed());
    const Result<EventsRead> events = streamEventInputs({{path, -1}}, read, sink);
    ASSERT_TRUE(events) << statusLine(events.refusal());
    const StreamedEvents streamed = sink.finish();
    const StreamedEvents held = listHeldEvents(loaded->table, dyads, options, false, 97);
    for (const StreamedEvents* lists : {&streamed, &held}) {
      SCOPED_TRACE(lists == &held ? "held" : "streamed");
      EXPECT_EQ(lists->duplicatesRemoved, row.duplicates);
      OutputRequest request;
      request.dyads = &dyads;
      request.period = PeriodChoice{PeriodKind::kOneDay, 0, 0, 0};
      request.options = options;
      request.countryActors = true;
      request.target.path = "/nowhere/table.txt";
      request.lists = lists;
      const Result<ComputedTables> tables = computeTables(request);
      ASSERT_TRUE(tables) << statusLine(tables.refusal());
      ASSERT_EQ(tables->tables.size(), 1u);
      EXPECT_EQ(tables->tables[0].table.counts, row.counts);
    }
  }
}

// A panel's duplicate filter over a table held whole, its duplicates in the same slice and in
// later ones. The undirected pair A--B takes both directions, but B to A is no duplicate of A to B:
//   1/1/1993 A B 10 (1)   counted
//   1/1/1993 A B 10       a duplicate of the first
//   1/1/1993 B A 10 (1)   counted
//   1/2/1993 A B 10 (1)   counted
//   1/1/1993 A B 10       a duplicate of the first
//   1/1/1993 A B 20 (2)   counted
// So 1/1 sums 1 + 1 + 2 = 4 over 3 events, 1/2 sums 1 over 1, and 2 duplicates are set aside.
TEST(StreamedOutput, APanelCountsTheFirstOfEachKeyWhereverTheSlicesEnd) {
  const auto events = parseEventBytes(
      "930101,A,B,10\n930101,A,B,10\n930101,B,A,10\n930102,A,B,10\n930101,A,B,10\n930101,A,B,20\n", "ev.txt");
  ASSERT_TRUE(events) << statusLine(events.refusal());
  const Result<ScaleTable> scale = parseScaleBytes("10,1\n20,2\n", "sc.txt");
  ASSERT_TRUE(scale);
  AnalysisOptions options;
  options.panel = PanelKind::kPairs;
  options.undirected = true;
  options.oneADay = true;
  for (const std::size_t slice : {std::size_t{1}, std::size_t{2}, std::size_t{6}}) {
    SCOPED_TRACE(slice);
    const StreamedEvents held = listHeldEvents(*events, DyadList{}, options, false, slice);
    EXPECT_EQ(held.duplicatesRemoved, 2u);
    EXPECT_EQ(held.counted, 4u);
    OutputRequest request;
    request.scale = &*scale;
    request.period = PeriodChoice{PeriodKind::kOneDay, 0, 0, 0};
    request.options = options;
    request.form.layout = TableLayout::kLong;
    request.form.sumsChosen = true;
    request.keepTables = true;
    request.target.path = "/nowhere/table.txt";
    request.lists = &held;
    const Result<ComputedTables> tables = computeTables(request);
    ASSERT_TRUE(tables) << statusLine(tables.refusal());
    DyadList pair;
    addDyad(pair, "A", "B");
    EXPECT_EQ(tables->dyads, pair);
    ASSERT_EQ(tables->tables.size(), 1u);
    EXPECT_EQ(tables->tables[0].table.cells, (std::vector<float>{4, 1}));
    EXPECT_EQ(tables->tables[0].table.counts, (std::vector<std::uint32_t>{3, 1}));
  }
}

}  // namespace
}  // namespace tallymill
