// Long tables, panels, undirected dyads, fills and totals on a small file whose every row is
// worked out by hand, and a real file's panel recomputed by a plain loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "events/event_file.h"
#include "events/event_stream.h"
#include "output/held_lists.h"
#include "output/panel.h"
#include "output/request.h"
#include "output_fixtures.h"
#include "real_data.h"
#include "scale/scale_file.h"
#include "test_files.h"
#include "textfile/numbers.h"

namespace tallymill {
namespace {

using testing::dyadsOf;
using testing::eventsFrom;
using testing::scaleFrom;

// Monday 1 January 1990 onwards. The last event has a blank target: it joins no pair.
constexpr const char* kEvents =
    "900101,USA,IRQ,10\n"
    "900102,IRQ,USA,20\n"
    "900103,USA,USA,10\n"
    "900109,KUW,IRQ,20\n"
    "900110,USA,,10\n";
constexpr const char* kScale = "10,1.5\n20,-2.25\n";
// Every directed pair of kEvents, every week, every row: a header of 51 bytes, 12 rows of 34 to 38.
constexpr const char* kWeeklyPairs =
    "period_start,period_end,source,target,value,events\n"
    "1990-01-01,1990-01-07,IRQ,USA,-2.25,1\n1990-01-01,1990-01-07,KUW,IRQ,0,0\n"
    "1990-01-01,1990-01-07,USA,IRQ,1.5,1\n1990-01-01,1990-01-07,USA,USA,1.5,1\n"
    "1990-01-08,1990-01-14,IRQ,USA,0,0\n1990-01-08,1990-01-14,KUW,IRQ,-2.25,1\n"
    "1990-01-08,1990-01-14,USA,IRQ,0,0\n1990-01-08,1990-01-14,USA,USA,0,0\n"
    "1990-01-15,1990-01-21,IRQ,USA,0,0\n1990-01-15,1990-01-21,KUW,IRQ,0,0\n"
    "1990-01-15,1990-01-21,USA,IRQ,0,0\n1990-01-15,1990-01-21,USA,USA,0,0\n";

struct Written {
  std::string bytes;
  std::vector<std::string> lines;
};

Written runOf(const std::string& events, const std::string& scaleText, const DyadList& dyads, PeriodChoice period,
              AnalysisOptions options, TableForm form) {
  const EventTable table = eventsFrom(events);
  const ScaleTable scale = scaleFrom(scaleText);
  OutputRequest request;
  request.scale = &scale;
  request.dyads = &dyads;
  request.period = period;
  request.options = options;
  request.form = form;
  Written run;
  request.target.path = "Standard Output";
  request.target.stream = [&run](std::string_view bytes) -> std::optional<std::string> {
    run.bytes.append(bytes);
    return std::nullopt;
  };
  const StreamedEvents held = listHeldEvents(table, request);
  request.lists = &held;
  run.lines = createOutput(request).lines;
  return run;
}

PeriodChoice periodOf(PeriodKind kind, std::int64_t a = 0, std::int64_t b = 0) {
  PeriodChoice p;
  p.kind = kind;
  p.customDays = kind == PeriodKind::kCustom ? a : 0;
  p.rangeMinDays = a;
  p.rangeMaxDays = b;
  return p;
}

//! A pairs panel in the long layout, only cells with events, sums as the request says.
OutputRequest pairsPanelRequest(const ScaleTable& scale, PeriodKind period) {
  OutputRequest request;
  request.scale = &scale;
  request.period = periodOf(period);
  request.options.panel = PanelKind::kPairs;
  request.form.layout = TableLayout::kLong;
  request.form.fill = RowFill::kWithEvents;
  request.form.sumsChosen = true;
  return request;
}

TEST(LongTable, HandWorkedPanelsUndirectedFillsAndTotals) {
  TableForm longForm;
  longForm.layout = TableLayout::kLong;
  TableForm longEvents = longForm;
  longEvents.fill = RowFill::kWithEvents;
  TableForm longTotals = longEvents;
  longTotals.totalEvents = true;
  TableForm wideIsoTotals;
  wideIsoTotals.isoDates = true;
  wideIsoTotals.totalEvents = true;

  struct Case {
    const char* name;
    DyadList dyads;
    PeriodChoice period;
    Statistic statistic;
    PanelKind panel;
    bool undirected;
    TableForm form;
    std::string bytes;
    std::string firstLine;
  };
  const std::string header = "period_start,period_end,source,target,value,events\n";
  const std::vector<Case> cases = {
      // Every directed pair, every week for each; the sums are exact by default.
      {"pairs",
       {},
       periodOf(PeriodKind::kOneWeek),
       Statistic::kSum,
       PanelKind::kPairs,
       false,
       longForm,
       kWeeklyPairs,
       "Options in Force: Exact Sums; Panel of All Pairs."},
      // Unordered pairs: USA to IRQ and IRQ to USA are one pair, 1.5 - 2.25; the total counts
      // the week's events over all dyads, the blank target's too.
      {"undirected pairs",
       {},
       periodOf(PeriodKind::kOneWeek),
       Statistic::kSum,
       PanelKind::kPairs,
       true,
       longTotals,
       "period_start,period_end,source,target,value,events,total_events\n"
       "1990-01-01,1990-01-07,IRQ,USA,-0.75,2,3\n1990-01-01,1990-01-07,USA,USA,1.5,1,3\n"
       "1990-01-08,1990-01-14,IRQ,KUW,-2.25,1,2\n",
       "Options in Force: Exact Sums; Undirected Dyads; Panel of All Pairs."},
      // All X undirected: every event with X on either side, once (USA to USA once).
      {"undirected targets",
       {},
       periodOf(PeriodKind::kOneMonth),
       Statistic::kCount,
       PanelKind::kTargets,
       true,
       longEvents,
       header + "1990-01-01,1990-01-31,All,IRQ,3,3\n1990-01-01,1990-01-31,All,KUW,1,1\n"
                "1990-01-01,1990-01-31,All,USA,4,4\n",
       "Options in Force: Statistic Count; Undirected Dyads; Panel of Every Target."},
      {"sources",
       {},
       periodOf(PeriodKind::kOneMonth),
       Statistic::kCount,
       PanelKind::kSources,
       false,
       longForm,
       header + "1990-01-01,1990-01-31,IRQ,All,1,1\n1990-01-01,1990-01-31,KUW,All,1,1\n"
                "1990-01-01,1990-01-31,USA,All,3,3\n",
       "Options in Force: Statistic Count; Panel of Every Source."},
      // A mean of no event is an empty value, with 0 events.
      {"mean", dyadsOf({{"USA", "All"}, {"All", "KUW"}}), periodOf(PeriodKind::kOneMonth), Statistic::kMean,
       PanelKind::kNone, false, longForm,
       header + "1990-01-01,1990-01-31,USA,All,1.5,3\n1990-01-01,1990-01-31,All,KUW,,0\n",
       "Options in Force: Statistic Mean; Exact Sums."},
      // A Range is one table, by length first; each last period ends by its own length.
      {"range", dyadsOf({{"USA", "IRQ"}}), periodOf(PeriodKind::kRange, 6, 7), Statistic::kCount, PanelKind::kNone,
       false, longForm,
       "days," + header +
           "6,1990-01-01,1990-01-06,USA,IRQ,1,1\n6,1990-01-07,1990-01-12,USA,IRQ,0,0\n"
           "7,1990-01-01,1990-01-07,USA,IRQ,1,1\n7,1990-01-08,1990-01-14,USA,IRQ,0,0\n",
       "Options in Force: Statistic Count."},
      // The wide table: undirected labels, ISO dates, the total as a last column.
      {"wide", dyadsOf({{"USA", "All"}, {"All", "IRQ"}}), periodOf(PeriodKind::kOneWeek), Statistic::kCount,
       PanelKind::kNone, true, wideIsoTotals,
       "\"Date\",\"USA<->All\",\"All<->IRQ\",\"Total Events\"\r\n1990-01-01,3,2,3\r\n1990-01-08,1,1,2\r\n"
       "1990-01-15,0,0,0\r\n",
       "Options in Force: Statistic Count; Undirected Dyads."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisOptions options;
    options.statistic = c.statistic;
    options.panel = c.panel;
    options.undirected = c.undirected;
    const Written run = runOf(kEvents, kScale, c.dyads, c.period, options, c.form);
    EXPECT_EQ(run.bytes, c.bytes);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.front(), c.firstLine);
    EXPECT_EQ(run.lines.back(), "Table Written to Standard Output.");
  }
}

TEST(LongTable, PiecesSmallerThanTheTableGiveTheSameBytes) {
  // A piece is handed on once it holds 100 bytes: the header and two rows (123 bytes), then
  // three rows at a time (106, 106, 102), and the last row (34).
  const EventTable events = eventsFrom(kEvents);
  const ScaleTable scale = scaleFrom(kScale);
  OutputRequest request;
  request.scale = &scale;
  request.period = periodOf(PeriodKind::kOneWeek);
  request.options.panel = PanelKind::kPairs;
  request.form.layout = TableLayout::kLong;
  request.longPieceBytes = 100;
  std::vector<std::string> pieces;
  request.target.path = "Standard Output";
  request.target.stream = [&pieces](std::string_view bytes) -> std::optional<std::string> {
    pieces.emplace_back(bytes);
    return std::nullopt;
  };
  // Only the cells with events held, or (kept for a chart) the whole table.
  const StreamedEvents held = listHeldEvents(events, request);
  request.lists = &held;
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept);
    pieces.clear();
    request.keepTables = kept;
    ASSERT_TRUE(createOutput(request).ok);
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    EXPECT_EQ(joined, kWeeklyPairs);
    std::vector<std::size_t> sizes;
    for (const std::string& piece : pieces) sizes.push_back(piece.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{123, 106, 106, 102, 34}));
  }
  // A run stopped while the table is written gets no piece after the one under way.
  std::atomic<bool> stop{false};
  request.stop = &stop;
  request.keepTables = false;
  pieces.clear();
  request.target.stream = [&](std::string_view bytes) -> std::optional<std::string> {
    pieces.emplace_back(bytes);
    stop = true;
    return std::nullopt;
  };
  const OutputOutcome stopped = createOutput(request);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(pieces.size(), 1u);
  EXPECT_EQ(stopped.lines.back(), "Standard Output Not Created.  Creation Stopped.");
  // To a file, the same bytes, in place once whole.
  request.stop = nullptr;
  request.target.stream = nullptr;
  const testing::ScratchDir dir;
  request.target.path = dir.file("long.csv");
  const OutputOutcome written = createOutput(request);
  EXPECT_EQ(written.lines.back(), dir.file("long.csv") + " Successfully Created");
  EXPECT_EQ(testing::readBytes(dir.file("long.csv")), kWeeklyPairs);
}

TEST(LongTable, APanelsChartShowsItsBusiestDyads) {
  // Undirected pairs: IRQ-KUW 1 event, IRQ-USA 2, USA-USA 1. The two busiest: IRQ-USA, then of
  // the two with one event the earlier; shown in the list's order with their cells.
  const EventTable events = eventsFrom(kEvents);
  const ScaleTable scale = scaleFrom(kScale);
  OutputRequest request;
  request.scale = &scale;
  request.period = periodOf(PeriodKind::kOneWeek);
  request.options.panel = PanelKind::kPairs;
  request.options.undirected = true;
  request.form.layout = TableLayout::kLong;
  request.keepTables = true;
  request.target.path = "Standard Output";
  request.target.stream = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  const StreamedEvents held = listHeldEvents(events, request);
  request.lists = &held;
  const OutputOutcome outcome = createOutput(request);
  ASSERT_EQ(outcome.tables.size(), 1u);
  const BusiestDyads shown = busiestDyads(outcome.tables[0], outcome.dyads, 2);
  EXPECT_EQ(shown.dyads, dyadsOf({{"IRQ", "KUW"}, {"IRQ", "USA"}}));
  EXPECT_EQ(shown.table.table.counts, (std::vector<std::uint32_t>{0, 2, 1, 0, 0, 0}));
  EXPECT_EQ(shown.table.table.exactSums, (std::vector<std::int64_t>{0, -75, -225, 0, 0, 0}));
  EXPECT_EQ(busiestDyadsLine(shown), "Chart Shows the 2 of 3 Dyads With the Most Events.");
  EXPECT_EQ(busiestDyadsLine(busiestDyads(outcome.tables[0], outcome.dyads)), std::nullopt);
}

TEST(LongTable, SumPrecisionFollowsTheWeightsUnlessChosen) {
  // A weight of ten decimals cannot be summed exactly: single precision, and a line says why.
  // Chosen sums hold: single stays single, exact is refused.
  TableForm form;
  form.layout = TableLayout::kLong;
  const DyadList dyads = dyadsOf({{"USA", "IRQ"}});
  const std::string scale = "10,0.1234567891\n20,1\n";
  const Written byDefault = runOf(kEvents, scale, dyads, periodOf(PeriodKind::kYearly), {}, form);
  EXPECT_EQ(byDefault.bytes,
            "period_start,period_end,source,target,value,events\n"
            "1990-01-01,1990-12-31,USA,IRQ,0.1234568,1\n");
  EXPECT_EQ(byDefault.lines,
            (std::vector<std::string>{"Sums Added in Single Precision, Not Exactly.  The Scale Value of Code 10 Has "
                                      "More Than 9 Decimals.",
                                      "Table Written to Standard Output."}));
  form.sumsChosen = true;
  const Written single = runOf(kEvents, scale, dyads, periodOf(PeriodKind::kYearly), {}, form);
  EXPECT_EQ(single.bytes, byDefault.bytes);
  EXPECT_EQ(single.lines, (std::vector<std::string>{"Table Written to Standard Output."}));
  AnalysisOptions exact;
  exact.sums = SumPrecision::kExact;
  const Written refused = runOf(kEvents, scale, dyads, periodOf(PeriodKind::kYearly), exact, form);
  EXPECT_EQ(refused.bytes, "");
  EXPECT_EQ(
      refused.lines,
      (std::vector<std::string>{"Exact Sums Not Computed.  The Scale Value of Code 10 Has More Than 9 Decimals."}));
}

TEST(LongTable, ASumBeyondSinglePrecisionIsRefusedAsInTheWideTable) {
  // Three events of 3e38 leave single precision; a code without a value would have a note, but
  // only after a table written.
  const std::string events = "900101,USA,IRQ,10\n900101,USA,IRQ,10\n900102,USA,IRQ,99\n900103,USA,IRQ,10\n";
  const DyadList dyads = dyadsOf({{"USA", "IRQ"}});
  TableForm form;
  form.layout = TableLayout::kLong;
  form.sumsChosen = true;
  const Written wide = runOf(events, "10,3e38\n", dyads, periodOf(PeriodKind::kYearly), {}, {});
  const Written tall = runOf(events, "10,3e38\n", dyads, periodOf(PeriodKind::kYearly), {}, form);
  const std::vector<std::string> refused = {
      "Standard Output Not Created.  Sum Out of Single-Precision Range for USA--IRQ in Period 1/1/1990."};
  EXPECT_EQ(wide.lines, refused);
  EXPECT_EQ(tall.lines, refused);
  EXPECT_EQ(tall.bytes, "");
}

TEST(LongTable, RealFilePanelEqualsAPlainLoop) {
  // Every directed pair of a real file with an event, month by month: a plain loop over the
  // events adds each event's weight in file order in single precision. The file is read twenty
  // times over, so that its thousands of pairs hold over a million entries and are summed on
  // several threads.
  const std::vector<EventInput> inputs(20, EventInput{testing::realData("gulf.weis.csv"), -1});
  auto loaded = loadEventInputs(inputs, EventReadOptions{});
  ASSERT_TRUE(loaded) << statusLine(loaded.refusal());
  const auto scale = loadScaleFile(testing::realData("weis.goldstein.csv"));
  ASSERT_TRUE(scale);
  const EventTable& events = loaded->table;
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<float, std::uint32_t>> cells;
  for (std::int32_t e = 0; e < events.eventCount(); ++e) {
    const std::string source(events.sourceOf(e));
    const std::string target(events.targetOf(e));
    if (source.empty() || target.empty()) continue;
    const std::string month = isoDateText(events.dateOf(e)).substr(0, 7);
    const CodeId code = events.eventCodes[static_cast<std::size_t>(e)];
    const auto value = scale->valueOf(events.codes.spelling(code), events.codes.value(code));
    auto& cell = cells[{month, source, target}];
    cell.first += value.value_or(0.0f);
    ++cell.second;
  }
  std::string expected = "period_start,period_end,source,target,value,events\n";
  for (const auto& [key, cell] : cells) {
    const auto& [month, source, target] = key;
    const DateValue start = dateFromParts(std::stoi(month.substr(0, 4)), std::stoi(month.substr(5, 2)), 1);
    const DateValue end = dateFromParts(yearOf(start), monthOf(start), daysInMonth(yearOf(start), monthOf(start)));
    expected += isoDateText(start) + "," + isoDateText(end) + "," + source + "," + target + ",";
    appendCellValue(expected, cell.first);
    expected += "," + std::to_string(cell.second) + "\n";
  }

  OutputRequest request = pairsPanelRequest(*scale, PeriodKind::kOneMonth);
  std::string bytes;
  request.target.path = "Standard Output";
  request.target.stream = [&bytes](std::string_view b) -> std::optional<std::string> {
    bytes.append(b);
    return std::nullopt;
  };
  const StreamedEvents held = listHeldEvents(events, request);
  request.lists = &held;
  const OutputOutcome outcome = createOutput(request);
  ASSERT_TRUE(outcome.ok) << outcome.lines.back();
  // The loop's rows go by month, then pair; the table's too.
  EXPECT_GT(cells.size(), 100u);
  EXPECT_EQ(bytes, expected);
  // Kept for a chart, the table holds every cell (its columns summed in runs on several
  // threads) and writes the same rows.
  bytes.clear();
  request.keepTables = true;
  ASSERT_TRUE(createOutput(request).ok);
  EXPECT_EQ(bytes, expected);
}

//! Where two long texts first differ (gtest's own diff of megabytes takes too long to show).
std::string firstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  const auto at = static_cast<std::size_t>(
      std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), want.size())),
                    want.begin())
          .first -
      got.begin());
  const std::size_t line = want.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = line == std::string::npos ? 0 : line + 1;
  return "at byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (want " +
         std::to_string(want.size()) + "): got [" + got.substr(from, 80) + "], want [" + want.substr(from, 80) + "]";
}

TEST(LongTable, ManyRowsAndSkewedPairsEqualAPlainLoop) {
  // Enough rows that they are formatted in batches on several threads, and thousands of pairs
  // of which one holds a tenth of the events, so that the pairs' runs are cut by their events:
  // 150,000 events spread over 300 x 300 pairs and 700 days (nearly all one event a cell), and
  // 15,000 more of the pair A000-A001 on the first 100 days. Every weight is 1.5, so a cell of n events holds
  // 1.5 n in single precision. Read in memory and streamed from a file, both equal the loop.
  std::string text;
  std::map<std::tuple<std::string, std::string, std::string>, std::uint32_t> cells;
  const DateValue first = dateFromParts(1990, 1, 1);
  const auto actor = [](int a) {
    std::string name = std::to_string(1000 + a);
    name[0] = 'A';
    return name;
  };
  const auto add = [&](int day, int source, int target) {
    const std::string iso = isoDateText(DateValue::fromSerial(first.serial() + day));
    text +=
        iso.substr(2, 2) + iso.substr(5, 2) + iso.substr(8, 2) + "," + actor(source) + "," + actor(target) + ",10\n";
    ++cells[{iso, actor(source), actor(target)}];
  };
  for (int i = 0; i < 150000; ++i) add(i % 700, i % 300, (i / 300) % 300);
  for (int i = 0; i < 15000; ++i) add(i % 100, 0, 1);
  std::string expected = "period_start,period_end,source,target,value,events\n";
  for (const auto& [key, count] : cells) {
    const auto& [day, source, target] = key;
    expected += day + "," + day + "," + source + "," + target + ",";
    float sum = 0.0f;
    for (std::uint32_t k = 0; k < count; ++k) sum += 1.5f;
    appendCellValue(expected, sum);
    expected += "," + std::to_string(count) + "\n";
  }
  ASSERT_GT(cells.size(), 140000u);

  const EventTable events = eventsFrom(text);
  const ScaleTable scale = scaleFrom(kScale);
  OutputRequest request = pairsPanelRequest(scale, PeriodKind::kOneDay);
  std::string bytes;
  request.target.path = "Standard Output";
  request.target.stream = [&bytes](std::string_view b) -> std::optional<std::string> {
    bytes.append(b);
    return std::nullopt;
  };
  const StreamedEvents held = listHeldEvents(events, request);
  request.lists = &held;
  OutputOutcome outcome = createOutput(request);
  ASSERT_TRUE(outcome.ok) << outcome.lines.back();
  EXPECT_EQ(firstDifference(bytes, expected), "");

  const testing::ScratchDir dir;
  testing::writeBytes(dir.file("events.txt"), text);
  PanelListSink sink(request.options, 42);
  auto read = streamEventInputs({EventInput{dir.file("events.txt"), -1}}, EventReadOptions{}, sink);
  ASSERT_TRUE(read) << statusLine(read.refusal());
  const StreamedEvents streamed = sink.finish();
  request.lists = &streamed;
  bytes.clear();
  outcome = createOutput(request);
  ASSERT_TRUE(outcome.ok) << outcome.lines.back();
  EXPECT_EQ(firstDifference(bytes, expected), "");
}

TEST(LongTable, PairsOfManyBlocksKeepFileOrderInSinglePrecision) {
  // Blocks of 4 KiB (about 220 events each), in which the pair AAA-BBB is now every event of a
  // block and now one in seven: its busy blocks' entries go into its list as segments of their
  // own and its quiet ones' are copied, on several threads, over 80,000 events and other pairs
  // (thousands of them, or two, fewer than the threads that copy). Codes 01 (2^24) and 02 (1) in
  // a shuffled order make a single-precision sum depend on the order it is added in (2^24 + 1
  // rounds back to 2^24, 1 + 1 + 2^24 does not), so every cell must equal the sum in file order
  // worked out by a plain loop: whether the blocks are appended in their turns as the read
  // waits, or all held and appended once the read ends (their dyads then regrouped by the
  // thread that appends them).
  struct Case {
    int sources, targets;
    bool held;
  };
  for (const Case& c : {Case{83, 79, false}, Case{83, 79, true}, Case{2, 1, true}}) {
    SCOPED_TRACE(::testing::Message() << c.sources << " x " << c.targets << (c.held ? ", held" : ""));
    std::string text;
    std::map<std::tuple<std::string, std::string, std::string>, std::pair<float, std::uint32_t>> cells;
    const DateValue first = dateFromParts(1990, 1, 1);
    std::uint32_t random = 12345;
    for (int i = 0; i < 80000; ++i) {
      random = random * 1103515245u + 12345u;
      const bool busy = (i / 2000) % 2 == 0 || i % 7 == 0;
      const std::string source = busy ? "AAA" : "C" + std::to_string(10 + i % c.sources);
      const std::string target = busy ? "BBB" : "D" + std::to_string(10 + (i / c.sources) % c.targets);
      const bool large = (random >> 16) % 4 == 0;
      const std::string iso = isoDateText(DateValue::fromSerial(first.serial() + i / 500));
      text += iso.substr(2, 2) + iso.substr(5, 2) + iso.substr(8, 2) + "," + source + "," + target +
              (large ? ",01\n" : ",02\n");
      auto& [sum, count] = cells[{iso, source, target}];
      sum += large ? 16777216.0f : 1.0f;
      ++count;
    }
    std::string expected = "period_start,period_end,source,target,value,events\n";
    for (const auto& [key, cell] : cells) {
      const auto& [day, source, target] = key;
      expected += day + "," + day + "," + source + "," + target + ",";
      appendCellValue(expected, cell.first);
      expected += "," + std::to_string(cell.second) + "\n";
    }

    const testing::ScratchDir dir;
    testing::writeBytes(dir.file("events.txt"), text);
    const ScaleTable scale = scaleFrom("01,16777216\n02,1\n");
    OutputRequest request = pairsPanelRequest(scale, PeriodKind::kOneDay);
    EventReadOptions read;
    read.stream.blockBytes = 4096;
    PanelListSink sink(request.options, 42);
    if (c.held) sink.holdBlocks();
    auto events = streamEventInputs({EventInput{dir.file("events.txt"), -1}}, read, sink);
    ASSERT_TRUE(events) << statusLine(events.refusal());
    const StreamedEvents streamed = sink.finish();
    // The busy pair's list holds both kinds of segment: a block's own, with the block's codes,
    // and those copied into, with the run's; held to the end, those are ranges of a buffer
    // the lists share.
    std::size_t mixed = 0, shared = 0;
    for (const EntryList& list : streamed.lists) {
      for (const EntrySegment& segment : list.segments) {
        mixed += segment.codes != list.segments.front().codes ? 1u : 0u;
        shared += segment.shared ? 1u : 0u;
      }
    }
    EXPECT_GT(mixed, 0u);
    if (c.held) {
      EXPECT_GT(shared, 0u);
    }
    std::string bytes;
    request.target.path = "Standard Output";
    request.target.stream = [&bytes](std::string_view b) -> std::optional<std::string> {
      bytes.append(b);
      return std::nullopt;
    };
    request.lists = &streamed;
    const OutputOutcome outcome = createOutput(request);
    ASSERT_TRUE(outcome.ok) << outcome.lines.back();
    EXPECT_EQ(firstDifference(bytes, expected), "");
  }
}

}  // namespace
}  // namespace tallymill
