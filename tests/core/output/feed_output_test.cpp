// Create Output over the feed formats: missing actors are counted by All only, weights from a
// column stand in for a scale file, and a feed's tables equal those of the same events cut to
// the classic layout by other means than the reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "events/event_file.h"
#include "output/held_lists.h"
#include "output/request.h"
#include "real_data.h"
#include "scale/scale_file.h"
#include "test_files.h"
#include "textfile/numbers.h"

namespace tallymill {
namespace {

using testing::realData;
using testing::ScratchDir;

std::string fixture(const std::string& name) { return std::string(TALLYMILL_FORMAT_FIXTURES) + "/" + name; }

// A refused load records a test failure but does not stop the test: the caller gets an empty
// EventTable and carries on with no events. An empty weight leaves the option blank, so the events
// are read without asking for a weight column.
EventTable loadFeed(const std::string& path, ActorLevel level = ActorLevel::kCode, std::string weight = {}) {
  EventReadOptions o;
  o.actors = level;
  o.weightColumn = std::move(weight);
  auto loaded = loadEventInputs({EventInput{path, -1}}, o);
  EXPECT_TRUE(loaded) << statusLine(loaded.refusal());
  return loaded ? std::move(loaded->table) : EventTable{};
}

// The order of the pairs matters to callers that compare cells, because the expected values are
// written in the same dyad order.
DyadList dyadsOf(const std::vector<std::pair<std::string, std::string>>& pairs) {
  DyadList list;
  for (const auto& [s, t] : pairs) addDyad(list, s, t);
  return list;
}

PeriodChoice periodOf(PeriodKind kind, std::int64_t days = 0) {
  PeriodChoice p;
  p.kind = kind;
  p.customDays = days;
  return p;
}

// Takes one event table through the whole path: fill the request, list the events under it, then
// compute. A null scale means the weights have to come with the events. A refusal records a test
// failure and yields an empty result.
ComputedTables compute(const EventTable& events, const ScaleTable* scale, const DyadList& dyads,
                       const PeriodChoice& period) {
  OutputRequest request;
  request.scale = scale;
  request.dyads = &dyads;
  request.period = period;
  request.target.path = "out.txt";
  // The lists are made from the request, so dyads and period are set before this call. The request
  // then keeps only a pointer to them, so this local has to live until computeTables returns.
  const StreamedEvents lists = listHeldEvents(events, request);
  request.lists = &lists;
  auto tables = computeTables(request);
  EXPECT_TRUE(tables) << statusLine(tables.refusal());
  return tables ? std::move(*tables) : ComputedTables{};
}

// gdelt2_blank_actors.tsv with its Goldstein column, row by row:
//   2014-02-18  -          GOV  043   2.8
//   2014-02-18  AUS        BUS  013   0.4
//   2014-02-18  AUSBUS     BUS  010   0.0
//   2014-02-18  BUS        -    010   0.0
//   2014-02-18  COP        TUR  190  -10.0
//   2014-02-18  IGOMOSOIC  -    190  -10.0
//   2015-02-18  YEM        -    042   1.9
TEST(FeedOutput, AMissingActorIsCountedByAllAndByNoNamedActor) {
  const EventTable events = loadFeed(fixture("gdelt2_blank_actors.tsv"), ActorLevel::kCode, "goldstein");
  EXPECT_EQ(events.actors.find(""), -1);  // the roster does not list a missing actor
  // The last two dyads name the empty code on one side. Both must stay at zero although the
  // fixture has rows with a missing source and a missing target, among them YEM with no target in
  // 2015.
  const DyadList dyads = dyadsOf(
      {{"All", "All"}, {"All", "GOV"}, {"IGOMOSOIC", "All"}, {"BUS", "All"}, {"All", "BUS"}, {"", "All"}, {"YEM", ""}});
  const ComputedTables out = compute(events, nullptr, dyads, periodOf(PeriodKind::kYearly));
  ASSERT_EQ(out.tables.size(), 1u);
  const AggregateTable& t = out.tables[0].table;
  ASSERT_EQ(t.periodCount, 2);
  float all2014 = 0.0f;
  // Summed as floats in row order, giving about -16.8, because the cells are compared exactly and
  // another order or a double sum could round differently.
  for (const float v : {2.8f, 0.4f, 0.0f, 0.0f, -10.0f, -10.0f}) all2014 += v;
  // Cells run period by period, with the seven dyads in list order inside each. In 2014 All to GOV
  // gets 2.8 from a row with no source, IGOMOSOIC to All gets -10 from a row with no target, and
  // All to BUS adds 0.4 from AUS and 0.0 from AUSBUS. In 2015 the YEM row reaches only All to All,
  // as 1.9.
  const std::vector<float> expected = {
      all2014, 2.8f, -10.0f, 0.0f, 0.4f + 0.0f, 0.0f, 0.0f,  // 2014
      1.9f,    0.0f, 0.0f,   0.0f, 0.0f,        0.0f, 0.0f,  // 2015
  };
  EXPECT_EQ(t.cells, expected);
  EXPECT_TRUE(out.trailingNotes.empty());
}

TEST(FeedOutput, WeightsFromTheEventsNeedNoScaleFile) {
  const EventTable weighted = loadFeed(fixture("icews_na.tab"), ActorLevel::kCode, "intensity");
  const EventTable plain = loadFeed(fixture("icews_na.tab"));
  const DyadList dyads = dyadsOf({{"All", "All"}});
  OutputRequest request;
  request.dyads = &dyads;
  request.period = periodOf(PeriodKind::kOneDay);
  // Captures the request by reference, so each call reports on the request as it stands then,
  // after the changes made between calls.
  const auto lines = [&] {
    std::vector<std::string> out;
    for (const Refusal& r : readinessRefusals(request)) out.push_back(statusLine(r));
    return out;
  };
  const StreamedEvents weightedLists = listHeldEvents(weighted, request);
  const StreamedEvents plainLists = listHeldEvents(plain, request);
  request.lists = &weightedLists;
  EXPECT_TRUE(lines().empty());
  // Only the lists change here, so the refusal that appears shows that readiness takes the
  // presence of weights from the lists themselves.
  request.lists = &plainLists;
  EXPECT_EQ(lines(), std::vector<std::string>{"Scale Value File Not Selected.  Unable to Create Output."});
  // Events asked to carry weights but refused: only the events are missing.
  request.lists = nullptr;
  // With no lists to tell whether weights are present, this flag is what keeps the scale file
  // refusal from appearing beside the input file one.
  request.weightsFromEvents = true;
  EXPECT_EQ(lines(), std::vector<std::string>{"Input File Not Selected.  Unable to Create Output."});

  const ComputedTables out = compute(weighted, nullptr, dyads, periodOf(PeriodKind::kOneDay));
  ASSERT_EQ(out.tables.size(), 1u);
  // The expected vector has a single element, so all five events share one day and one dyad: 1 + 1
  // + 0 + 4.5 + 4.5 = 11.
  EXPECT_EQ(out.tables[0].table.cells, std::vector<float>{1.0f + 1.0f + 0.0f + 4.5f + 4.5f});
  // A scale file beside weighted events is not used.
  const auto scale = loadScaleFile(realData("cameo.goldstein.icews.csv"));
  ASSERT_TRUE(scale);
  EXPECT_EQ(compute(weighted, &*scale, dyads, periodOf(PeriodKind::kOneDay)).tables[0].table.cells,
            out.tables[0].table.cells);
}

// The events of a feed cut to the classic layout the plain way: split at tabs, pick the fields,
// every field quoted. A missing actor becomes the empty code, which no dyad below names.
struct Cut {
  std::string classic;  // "date","source","target","code" lines
  std::string scale;    // code,weight lines from the weight column, one per code
};

// Column numbers count from 0, and every data row must have enough fields to reach the highest
// one. Rows keep their file order, so both sides of the later comparison add up the same events in
// the same sequence.
Cut cutToClassic(const std::string& path, bool header, std::size_t date, std::size_t source, std::size_t target,
                 std::size_t code, std::size_t weight) {
  const std::string bytes = testing::readBytes(path);
  Cut cut;
  std::map<std::string, float> weights;
  std::size_t start = 0;
  bool first = true;
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    // A last line without a line feed ends at the end of the bytes. The next start then lies past
    // the end, which stops the loop.
    if (lf == std::string::npos) lf = bytes.size();
    const std::string line = bytes.substr(start, lf - start);
    start = lf + 1;
    // The exchange stands first so that the flag is cleared on the first line whatever header
    // says; at most that one line is skipped.
    if (std::exchange(first, false) && header) continue;
    std::vector<std::string> f;
    std::size_t from = 0;
    // Empty fields are kept so that later columns hold their positions: two tabs in a row give an
    // empty field between them. The text after the last tab is stored before the loop breaks.
    for (;;) {
      const std::size_t tab = line.find('\t', from);
      std::string field = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
      while (!field.empty() && field.front() == ' ') field.erase(field.begin());
      while (!field.empty() && field.back() == ' ') field.pop_back();
      // Tested after trimming, so a padded NA or None also becomes the empty code.
      f.push_back(field == "NA" || field == "None" ? std::string() : field);
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    cut.classic += "\"" + f[date] + "\",\"" + f[source] + "\",\"" + f[target] + "\",\"" + f[code] + "\"\n";
    float w = 0;
    EXPECT_EQ(parseSingle(f[weight], w), DecimalParse::kOk) << f[weight];
    // emplace leaves an existing entry alone, so at->second is the first weight seen for the code.
    // The cut scale has one line per code, so it can stand in for the weight column only if every
    // later row of that code agrees.
    const auto [at, fresh] = weights.emplace(f[code], w);
    EXPECT_EQ(at->second, w) << "code " << f[code] << " has two weights";
    // Writes the feed's own digits rather than the parsed float, so no reformatting comes between
    // the column and the scale file.
    if (fresh) cut.scale += f[code] + "," + f[weight] + "\n";
  }
  return cut;
}

// The most frequent actors of a table, as dyads to and from All, and the pairs among them.
DyadList busiestDyads(const EventTable& t, std::size_t n) {
  // Counts are kept negative so that a plain ascending sort puts the busiest actor first: 5
  // appearances are stored as -5 and sort before -3. Ties go to the lower actor id, which keeps
  // the choice repeatable.
  std::vector<std::pair<std::int64_t, ActorId>> counts(static_cast<std::size_t>(t.actors.actorCount()));
  for (ActorId a = 0; a < t.actors.actorCount(); ++a) counts[static_cast<std::size_t>(a)] = {0, a};
  for (std::size_t e = 0; e < t.eventDates.size(); ++e) {
    for (const ActorId a : {t.eventSources[e], t.eventTargets[e]}) {
      // A missing actor has no slot in counts, so it is skipped. An actor on both sides of one
      // event counts twice.
      if (a != kNoActor) --counts[static_cast<std::size_t>(a)].first;
    }
  }
  std::sort(counts.begin(), counts.end());
  DyadList dyads;
  addDyad(dyads, "All", "All");
  // The second bound covers tables with fewer than n actors. With n = 6 and enough actors this
  // adds 1 + 12 + 30 = 43 dyads.
  for (std::size_t i = 0; i < n && i < counts.size(); ++i) {
    const std::string a(t.actors.at(counts[i].second));
    addDyad(dyads, a, "All");
    addDyad(dyads, "All", a);
    for (std::size_t j = 0; j < n && j < counts.size(); ++j) {
      if (i != j) addDyad(dyads, a, std::string(t.actors.at(counts[j].second)));
    }
  }
  return dyads;
}

// Cells are compared exactly, with no tolerance. The size check returns from this helper alone,
// before the loop could index past the end of b; the calling test goes on.
void expectSameTables(const ComputedTables& a, const ComputedTables& b) {
  ASSERT_EQ(a.tables.size(), b.tables.size());
  for (std::size_t i = 0; i < a.tables.size(); ++i) {
    EXPECT_EQ(a.tables[i].calendar.periodStarts, b.tables[i].calendar.periodStarts);
    EXPECT_EQ(a.tables[i].table.cells, b.tables[i].table.cells);
  }
  EXPECT_EQ(a.trailingNotes, b.trailingNotes);
}

TEST(FeedOutput, TheSamplesGiveTheTablesOfTheirEventsCutToTheClassicLayout) {
  struct Sample {
    std::string file;
    bool header;
    std::size_t date, source, target, code, weight;
    ActorLevel level;
    std::string weightColumn;
  };
  // Each row's source and target columns must match its level: the same file appears with 5 and 15
  // for codes and with 7 and 17 for countries. The weight index and weightColumn must likewise
  // name the same column.
  const Sample samples[] = {
      {"original/gdelt/gdelt2.events.sample.tsv", false, 1, 5, 15, 26, 30, ActorLevel::kCode, "goldstein"},
      {"original/gdelt/gdelt2.events.sample.tsv", false, 1, 7, 17, 26, 30, ActorLevel::kCountry, "goldstein"},
      {"original/gdelt/gdelt1.events.sample.tsv", false, 1, 5, 15, 26, 30, ActorLevel::kCode, "goldstein"},
      {"original/icews-pkg/events.2018.sample.tab", true, 1, 2, 8, 6, 7, ActorLevel::kCode, "intensity"},
      {"original/icews-pkg/events.2018.sample.tab", true, 1, 4, 10, 6, 7, ActorLevel::kCountry, "intensity"},
  };
  const auto cameo = loadScaleFile(realData("cameo.goldstein.icews.csv"));
  ASSERT_TRUE(cameo) << statusLine(cameo.refusal());
  // Every sample reuses the same two file names here, so each pass must write both files before
  // loading them.
  ScratchDir dir;
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.file + (s.level == ActorLevel::kCountry ? " (countries)" : ""));
    const std::string path = realData(s.file);
    const Cut cut = cutToClassic(path, s.header, s.date, s.source, s.target, s.code, s.weight);
    testing::writeBytes(dir.file("classic.csv"), cut.classic);
    testing::writeBytes(dir.file("scale.csv"), cut.scale);
    const EventTable feed = loadFeed(path, s.level);
    const EventTable weighted = loadFeed(path, s.level, s.weightColumn);
    const auto classic = loadEventFile(dir.file("classic.csv"));
    const auto ownScale = loadScaleFile(dir.file("scale.csv"));
    ASSERT_TRUE(classic) << statusLine(classic.refusal());
    ASSERT_TRUE(ownScale) << statusLine(ownScale.refusal());
    ASSERT_EQ(feed.eventCount(), classic->eventCount());
    // Chosen once from the feed and used for both sides, so the tables line up cell by cell.
    const DyadList dyads = busiestDyads(feed, 6);
    for (const PeriodChoice& period : {periodOf(PeriodKind::kOneDay), periodOf(PeriodKind::kOneWeek),
                                       periodOf(PeriodKind::kOneMonth), periodOf(PeriodKind::kCustom, 3)}) {
      // With a scale file on both sides, and the feed's own weights against the scale made of them.
      const ComputedTables scaled = compute(feed, &*cameo, dyads, period);
      ASSERT_FALSE(scaled.tables.empty());
      const std::vector<float>& cells = scaled.tables[0].table.cells;
      // Guards against an empty success: two tables of zeros would also compare equal, so more
      // than 10 cells must be non-zero.
      EXPECT_GT(std::count_if(cells.begin(), cells.end(), [](float v) { return v != 0.0f; }), 10);
      expectSameTables(scaled, compute(*classic, &*cameo, dyads, period));
      expectSameTables(compute(weighted, nullptr, dyads, period), compute(*classic, &*ownScale, dyads, period));
    }
  }
}

}  // namespace
}  // namespace tallymill
