// Row filters: how an expression is read, how numbers compare, which rows each operator keeps
// on every reading path, the refusals of a column a file lacks, and files of several formats
// read in one load.

#include "events/row_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/event_file.h"
#include "events/feed_parse.h"
#include "real_data.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::ScratchDir;
using testing::writeBytes;

RowFilter filterOf(const std::string& text) {
  ParsedFilter parsed = parseRowFilter(text);
  EXPECT_TRUE(parsed.filter) << text << ": " << parsed.error;
  return parsed.filter.value_or(RowFilter{});
}

TEST(RowFilter, AnExpressionIsANameAnOperatorAndAValue) {
  struct Case {
    const char* text;
    const char* column;
    FilterOp op;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"IsRootEvent=1", "IsRootEvent", FilterOp::kOneOf, {"1"}},
      {" ActionGeo_CountryCode = US, CA ,", "ActionGeo_CountryCode", FilterOp::kOneOf, {"US", "CA", ""}},
      {"Actor1Type1Code!=GOV", "Actor1Type1Code", FilterOp::kNoneOf, {"GOV"}},
      {"Source Sectors~Military Police", "Source Sectors", FilterOp::kContains, {"Military Police"}},
      {"NumSources>=2", "NumSources", FilterOp::kAtLeast, {"2"}},
      {"33>2", "33", FilterOp::kGreater, {"2"}},
      {"AvgTone<=-1.5", "AvgTone", FilterOp::kAtMost, {"-1.5"}},
      {"AvgTone<.5", "AvgTone", FilterOp::kLess, {".5"}},
      {"Actor1Code=", "Actor1Code", FilterOp::kOneOf, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RowFilter f = filterOf(c.text);
    EXPECT_EQ(f.column, c.column);
    EXPECT_EQ(f.op, c.op);
    EXPECT_EQ(f.values, c.values);
  }
  const std::pair<const char*, const char*> faults[] = {
      {"IsRootEvent", "needs NAME OP VALUE, OP one of = != < <= > >= ~, not \"IsRootEvent\""},
      {"NumSources!2", "needs NAME OP VALUE, OP one of = != < <= > >= ~, not \"NumSources!2\""},
      {" =1", "names no column in \" =1\""},
      {"NumSources>=two", "compares numbers: \"NumSources>=two\" needs a number such as 2 or -1.5 after the operator"},
      {"NumSources<1e3", "compares numbers: \"NumSources<1e3\" needs a number such as 2 or -1.5 after the operator"},
      {"Source Sectors~ ", "needs a text after ~ in \"Source Sectors~ \""},
  };
  for (const auto& [text, error] : faults) {
    const ParsedFilter parsed = parseRowFilter(text);
    EXPECT_FALSE(parsed.filter) << text;
    EXPECT_EQ(parsed.error, error);
  }
}

TEST(RowFilter, NumbersCompareExactlyAsDecimals) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"10", "10.0", 0},
      {"007", "7", 0},
      {".5", "0.50", 0},
      {"-0", "0.000", 0},
      {"+3", "3", 0},
      {"0.5", "0.51", -1},
      {"9.99", "10", -1},
      {"-10", "-2", -1},
      {"-.5", "0", -1},
      {"2", "2.5", -1},
      {"1e0", "", 2},
      {"1.2.3", "", 2},
      {"-", "", 2},
      {".", "", 2},
      {"NA", "", 2},
      {"", "", 2},
      {"16777217", "16777216", 1},  // beyond single precision, still apart
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto a = readDecimalDigits(c.a);
    if (c.order == 2) {
      EXPECT_FALSE(a);
      continue;
    }
    const auto b = readDecimalDigits(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compareDecimals(*a, *b), c.order);
    EXPECT_EQ(compareDecimals(*b, *a), -c.order);
  }
}

// A GDELT row of `width` fields: the date, the actors, IsRootEvent, the code, NumSources and
// ActionGeo_CountryCode (at 52 in GDELT 1.0, 54 in 2.0).
std::string gdeltRow(int width, const std::string& date, const std::string& source, const std::string& target,
                     const std::string& root, const std::string& code, const std::string& sources,
                     const std::string& geo) {
  std::vector<std::string> f(static_cast<std::size_t>(width));
  f[1] = date;
  f[5] = source;
  f[15] = target;
  f[25] = root;
  f[26] = code;
  f[30] = "1";
  f[32] = sources;
  f[width == 61 ? 53 : 51] = geo;
  std::string line;
  for (std::size_t i = 0; i < f.size(); ++i) line += (i > 0 ? "\t" : "") + f[i];
  return line + "\n";
}

// Six rows whose codes 1..6 tell them apart.
std::string gdeltRows(int width) {
  return gdeltRow(width, "20200101", "USAGOV", "CHNGOV", "1", "1", "2", "US") +
         gdeltRow(width, "20200101", "USAGOV", "CHNMIL", "0", "2", "5", "CH") +
         gdeltRow(width, "20200102", "USA", "CHN", "1", "3", "1", "CH") +
         gdeltRow(width, "20200102", "USAMIL", "CHNGOV", "1", "4", "10", "") +
         gdeltRow(width, "20200103", "USAGOV", "CHN", "1", "5", "2.5", "US") +
         gdeltRow(width, "20200103", "USAGOV", "CHN", "1", "6", "x", "US");
}

std::string codesOf(const EventTable& t) {
  std::string out;
  for (std::int32_t e = 0; e < t.eventCount(); ++e) out += t.codeOf(e);
  return out;
}

Result<LoadedEvents> loadWith(const std::vector<std::string>& paths, const std::vector<std::string>& filters,
                              std::size_t blockBytes = std::size_t{4} << 20) {
  EventReadOptions o;
  for (const std::string& f : filters) o.filters.push_back(filterOf(f));
  o.stream.blockBytes = blockBytes;
  std::vector<EventInput> inputs;
  for (const auto& p : paths) inputs.push_back({p, -1});
  return loadEventInputs(inputs, o);
}

std::string refusalOf(const Result<LoadedEvents>& r) { return r ? std::string("(loaded)") : statusLine(r.refusal()); }

TEST(RowFilter, EachOperatorKeepsItsRowsOnEveryReadingPath) {
  ScratchDir dir;
  const std::string path = dir.file("gdelt2.tsv");
  writeBytes(path, gdeltRows(61));
  struct Case {
    std::vector<std::string> filters;
    std::string kept;  // the codes of the rows kept
  };
  const Case cases[] = {
      {{"IsRootEvent=1"}, "13456"},
      {{"IsRootEvent=1", "NumSources>=2"}, "145"},  // "x" is no number: it fails
      {{"NumSources>2"}, "245"},
      {{"NumSources<10"}, "1235"},
      {{"NumSources<=10"}, "12345"},
      {{"NumSources>=10.0"}, "4"},
      {{"ActionGeo_CountryCode=US,CA"}, "156"},
      {{"ActionGeo_CountryCode!=US"}, "234"},
      {{"ActionGeo_CountryCode="}, "4"},
      {{"Actor2Code~MIL"}, "2"},
      {{"actiongeo_countrycode=CH"}, "23"},  // codebook names match whatever their case
      {{"54=CH"}, "23"},
      {{"6~USA"}, "123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters.front() + (c.filters.size() > 1 ? " and more" : ""));
    const auto whole = loadWith({path}, c.filters);
    ASSERT_TRUE(whole) << refusalOf(whole);
    EXPECT_EQ(codesOf(whole->table), c.kept);
    const std::uint64_t out = 6 - c.kept.size();
    EXPECT_EQ(loadNoteLines(*whole)[1],
              std::to_string(out) + (out == 1 ? " Row" : " Rows") + " Left Out by the Row Filters.");
    // Blocks of a few rows, two files, and the reference reader give the same rows.
    const auto blocks = loadWith({path, path}, c.filters, 700);
    ASSERT_TRUE(blocks) << refusalOf(blocks);
    EXPECT_EQ(codesOf(blocks->table), c.kept + c.kept);
    EXPECT_EQ(loadNoteLines(*blocks)[1], std::to_string(2 * out) + " Rows Left Out by the Row Filters.");
    EventReadOptions o;
    for (const std::string& f : c.filters) o.filters.push_back(filterOf(f));
    const std::string bytes = gdeltRows(61);
    auto layout = resolveFeedLayout(bytes, path, EventFormat::kGdelt2, o);
    ASSERT_TRUE(layout);
    const auto sequential = parseFeedSequentially(bytes, path, *layout, o);
    ASSERT_TRUE(sequential);
    EXPECT_EQ(codesOf(sequential->table), c.kept);
    EXPECT_EQ(sequential->filtered, out);
  }
}

// Each event's code and the class its entry of the code book carries: "1:US,2:CH,...".
std::string classesOf(const EventTable& t) {
  std::string out;
  for (std::int32_t e = 0; e < t.eventCount(); ++e) {
    if (e > 0) out += ',';
    out += std::string(t.codeOf(e)) + ':' + std::string(t.codes.classText(t.eventCodes[static_cast<std::size_t>(e)]));
  }
  return out;
}

TEST(ClassColumn, EachEntryIsOnePairOfCodeAndClassOnEveryReadingPath) {
  // The class column is named as a filter's column is; its texts are kept as the readers take
  // them, an empty one as empty. Code 1 comes with two classes.
  ScratchDir dir;
  const std::string path = dir.file("gdelt2.tsv");
  const std::string bytes = gdeltRows(61) + gdeltRow(61, "20200104", "USA", "CHN", "1", "1", "2", "CH") +
                            gdeltRow(61, "20200104", "USA", "CHN", "1", "1", "2", "US");
  writeBytes(path, bytes);
  const std::string once = "1:US,2:CH,3:CH,4:,5:US,6:US,1:CH,1:US";
  for (const char* column : {"ActionGeo_CountryCode", "54"}) {
    SCOPED_TRACE(column);
    EventReadOptions o;
    o.classColumn = column;
    const auto whole = loadEventInputs({{path, -1}}, o);
    ASSERT_TRUE(whole) << refusalOf(whole);
    EXPECT_TRUE(whole->table.codes.classed());
    EXPECT_EQ(classesOf(whole->table), once);
    EXPECT_EQ(whole->table.codes.size(), 7);  // (1, US) twice is one entry
    // Blocks of a few rows and two files: the second file's pairs are the first's entries.
    o.stream.blockBytes = 700;
    const auto blocks = loadEventInputs({{path, -1}, {path, -1}}, o);
    ASSERT_TRUE(blocks) << refusalOf(blocks);
    EXPECT_EQ(classesOf(blocks->table), once + "," + once);
    EXPECT_EQ(blocks->table.codes.size(), 7);
    auto layout = resolveFeedLayout(bytes, path, EventFormat::kGdelt2, o);
    ASSERT_TRUE(layout);
    const auto sequential = parseFeedSequentially(bytes, path, *layout, o);
    ASSERT_TRUE(sequential);
    EXPECT_EQ(classesOf(sequential->table), once);
  }
  // With the events' own weights an entry is one code, weight and class.
  EventReadOptions weighted;
  weighted.classColumn = "ActionGeo_CountryCode";
  weighted.weightColumn = "goldstein";
  const auto w = loadEventInputs({{path, -1}}, weighted);
  ASSERT_TRUE(w) << refusalOf(w);
  EXPECT_EQ(classesOf(w->table), once);
  EXPECT_EQ(w->table.codes.size(), 7);
  EXPECT_TRUE(w->table.codes.weighted());
  EXPECT_EQ(w->table.codes.weightText(w->table.eventCodes[6]), "1");
}

TEST(RowFilter, AColumnAFileLacksRefusesThatFile) {
  ScratchDir dir;
  const std::string gdelt = dir.file("gdelt2.tsv");
  writeBytes(gdelt, gdeltRows(61));
  const std::string icews = std::string(TALLYMILL_FORMAT_FIXTURES) + "/icews_na.tab";
  const std::string classic = dir.file("classic.csv");
  writeBytes(classic, "960315,USA,ISR,042\n");
  const std::string bare = dir.file("bare.csv");  // named columns without a header
  writeBytes(bare, "960315;USA;ISR;042;x\n960316;ISR;USA;042;y\n");
  struct Case {
    std::vector<std::string> files;
    std::string filter;
    std::string line;
  };
  const Case cases[] = {
      {{gdelt}, "SourceActorFull=X", "Data Input Cancelled.  " + gdelt + ": GDELT 2.0 Has No Column SourceActorFull."},
      {{gdelt}, "99=X", "Data Input Cancelled.  " + gdelt + ", Record 1: No Column 99 in 61 Fields."},
      {{icews}, "IsRootEvent=1", "Data Input Cancelled.  " + icews + ", Record 1: Header Names No IsRootEvent Column."},
      {{gdelt, classic},
       "IsRootEvent=1",
       "Data Input Cancelled.  " + classic + ": A Classic File Has No Columns for the Row Filters."},
      {{gdelt}, "IsRootEvent=7", "Data Input Cancelled.  The Row Filters Leave No Event."},
      {{bare}, "Note=x", "Data Input Cancelled.  " + bare + ": No Header Names Column Note."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EventReadOptions o;
    o.filters = {filterOf(c.filter)};
    if (c.files.front() == bare) o.columns = {"1", "2", "3", "4"};
    std::vector<EventInput> inputs;
    for (const auto& p : c.files) inputs.push_back({p, -1});
    EXPECT_EQ(refusalOf(loadEventInputs(inputs, o)), c.line);
  }
  // Such a file's columns by number.
  EventReadOptions byNumber;
  byNumber.columns = {"1", "2", "3", "4"};
  byNumber.filters = {filterOf("5=y")};
  const auto second = loadEventInputs({{bare, -1}}, byNumber);
  ASSERT_TRUE(second) << refusalOf(second);
  ASSERT_EQ(second->table.eventCount(), 1);
  EXPECT_EQ(second->table.sourceOf(0), "ISR");
  // Compressed files: a zip member and a gzip stream are filtered as they are inflated.
  const std::string zip = std::string(TALLYMILL_FORMAT_FIXTURES) + "/gdelt2_export.CSV.zip";
  const auto zipped = loadWith({zip}, {"IsRootEvent=1"});
  ASSERT_TRUE(zipped) << refusalOf(zipped);
  EXPECT_EQ(zipped->table.eventCount(), 3);  // 3 of the member's 7 rows are root events
  EXPECT_EQ(loadNoteLines(*zipped)[1], "4 Rows Left Out by the Row Filters.");
  const auto gzipped = loadWith({icews + ".gz"}, {"source sectors~Government"});
  ASSERT_TRUE(gzipped) << refusalOf(gzipped);
  EXPECT_EQ(gzipped->table.eventCount(), 3);

  // A header format's columns by their names: three of its five rows name a government sector.
  const auto sectors = loadWith({icews}, {"source sectors~Government"});
  ASSERT_TRUE(sectors) << refusalOf(sectors);
  ASSERT_EQ(sectors->table.eventCount(), 3);
  EXPECT_EQ(sectors->table.sourceOf(0), "Foreign Affairs (Bangladesh)");
  EXPECT_FALSE(sectors->table.hasSource(1));
  EXPECT_EQ(sectors->table.sourceOf(2), "Ministry (Japan)");
  EXPECT_EQ(loadNoteLines(*sectors)[1], "2 Rows Left Out by the Row Filters.");
}

TEST(RowFilter, FilesOfSeveralFormatsAreReadInOneLoadEachInItsOwn) {
  ScratchDir dir;
  const std::string one = dir.file("gdelt1.tsv");
  const std::string two = dir.file("gdelt2.tsv");
  writeBytes(one, gdeltRows(57));
  writeBytes(two, gdeltRows(61));
  // ActionGeo_CountryCode is field 52 of the one and 54 of the other.
  const auto both = loadWith({one, two}, {"ActionGeo_CountryCode=CH"});
  ASSERT_TRUE(both) << refusalOf(both);
  EXPECT_EQ(codesOf(both->table), "2323");
  EXPECT_EQ(loadNoteLines(*both)[0], one +
                                         " and 1 More File: GDELT 1.0 and GDELT 2.0, 4 Events, 1/1/2020 to "
                                         "1/2/2020, 0 Without a Source or Target.");
  // ICEWS and POLECAT, each with its own intensity column; a weight the other format lacks
  // refuses that file with its name.
  const std::string icews = std::string(TALLYMILL_FORMAT_FIXTURES) + "/icews_na.tab";
  const std::string polecat = std::string(TALLYMILL_FORMAT_FIXTURES) + "/polecat_none_countries.tsv";
  EventReadOptions intensity;
  intensity.weightColumn = "intensity";
  const auto mixed = loadEventInputs({{icews, -1}, {polecat, -1}}, intensity);
  ASSERT_TRUE(mixed) << refusalOf(mixed);
  EXPECT_EQ(mixed->formats, (std::vector<EventFormat>{EventFormat::kIcews, EventFormat::kPolecat}));
  EXPECT_EQ(loadNoteLines(*mixed)[0].substr(0, icews.size() + 37), icews + " and 1 More File: ICEWS and POLECAT, ");
  EXPECT_EQ(refusalOf(loadEventInputs({{icews, -1}, {two, -1}}, intensity)),
            "Data Input Cancelled.  " + two + ", Record 1: No Column intensity in 61 Fields.");
  // A named format still reads every file in it.
  EventReadOptions gdelt2;
  gdelt2.format = EventFormat::kGdelt2;
  EXPECT_EQ(refusalOf(loadEventInputs({{two, -1}, {one, -1}}, gdelt2)),
            "Data Input Cancelled.  " + one + ", Record 1: 57 Fields, Not 61.");
}

}  // namespace
}  // namespace tallymill
