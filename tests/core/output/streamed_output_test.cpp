// The tables of events summed into the dyads' lists as they are read, against the tables of the
// same events loaded into a table first: every period kind, a Range, every analysis option and
// several formats, each cell compared bit for bit, every line compared word for word. The
// streamed reads go in blocks of a few hundred bytes, so that the lists grow over many blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "common/text_pool.h"
#include "dyads/dyad_list.h"
#include "events/event_file.h"
#include "events/event_stream.h"
#include "output/panel.h"
#include "output/request.h"
#include "output/streamed_lists.h"
#include "real_data.h"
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
  request.events = &loaded->table;
  const Result<ComputedTables> whole = computeTables(request);
  request.events = nullptr;
  request.streamed = &streamed;
  const Result<ComputedTables> lists = computeTables(request);
  ASSERT_EQ(whole.ok(), lists.ok());
  if (!whole) {
    EXPECT_EQ(statusLine(whole.refusal()), statusLine(lists.refusal()));
    return;
  }
  EXPECT_EQ(whole->leadingNotes, lists->leadingNotes);
  EXPECT_EQ(whole->unscaledNote, lists->unscaledNote);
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

TEST(StreamedOutput, EveryPeriodAndOptionGivesTheTablesOfTheWholeTable) {
  ScratchDir dir;
  const std::vector<std::pair<std::string, std::string>> gulfDyads = {
      {"USA", "IRQ"}, {"All", "IRQ"}, {"IRQ", "All"}, {"All", "All"}, {"KUW", "IRQ"}, {"USA", "IRQ"}, {"NONE", "All"}};
  EventReadOptions goldstein;
  goldstein.weightColumn = "goldstein";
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
      {"wide", {wideFile(dir)}, dir.file("wide-scale.csv"), {}, {{"A0", "B1"}, {"All", "All"}, {"A1", "All"}}},
  };
  std::vector<AnalysisOptions> options(8);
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

}  // namespace
}  // namespace tallymill
