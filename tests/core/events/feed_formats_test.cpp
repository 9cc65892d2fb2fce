// The feed formats (GDELT 1.0 and 2.0, ICEWS, POLECAT, Phoenix, named columns): how a file's
// format is found, each format's fixture and quirks, refused and skipped rows, weights from a
// column, several files as one table, compressed files, and the lines a load writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "events/event_file.h"
#include "events/event_formats.h"
#include "events/feed_chunks.h"
#include "events/feed_parse.h"
#include "output/held_lists.h"
#include "output/request.h"
#include "output/streamed_lists.h"
#include "real_data.h"
#include "test_files.h"
#include "textfile/numbers.h"

namespace tallymill {
namespace {

using testing::readBytes;
using testing::realData;
using testing::ScratchDir;
using testing::writeBytes;

std::string fixture(const std::string& name) { return std::string(TALLYMILL_FORMAT_FIXTURES) + "/" + name; }

// An event as text; a missing actor is "-".
struct Row {
  std::string date, source, target, code, weight;
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.date << '|' << r.source << '|' << r.target << '|' << r.code << '|' << r.weight;
  }
};

std::vector<Row> rowsOf(const EventTable& t) {
  std::vector<Row> out;
  for (std::int32_t e = 0; e < t.eventCount(); ++e) {
    const CodeId c = t.eventCodes[static_cast<std::size_t>(e)];
    out.push_back({isoDateText(t.dateOf(e)), t.hasSource(e) ? std::string(t.sourceOf(e)) : "-",
                   t.hasTarget(e) ? std::string(t.targetOf(e)) : "-", std::string(t.codeOf(e)),
                   t.codes.weighted() ? std::string(t.codes.weightText(c)) : ""});
  }
  return out;
}

std::vector<std::string> rosterOf(const EventTable& t) {
  std::vector<std::string> out;
  for (ActorId a = 0; a < t.actors.actorCount(); ++a) out.emplace_back(t.actors.at(a));
  return out;
}

EventReadOptions options(ActorLevel actors = ActorLevel::kCode, std::string weight = {}, bool skip = false) {
  EventReadOptions o;
  o.actors = actors;
  o.weightColumn = std::move(weight);
  o.skipBadRows = skip;
  return o;
}

Result<LoadedEvents> load(const std::vector<std::string>& paths, const EventReadOptions& o = {}) {
  std::vector<EventInput> inputs;
  for (const auto& p : paths) inputs.push_back({p, -1});
  return loadEventInputs(inputs, o);
}

std::string refusalOf(const Result<LoadedEvents>& r) { return r ? std::string("(loaded)") : statusLine(r.refusal()); }

std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    if (lf == std::string::npos) lf = bytes.size();
    lines.push_back(bytes.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

void expectSameTables(const EventTable& a, const EventTable& b) {
  EXPECT_EQ(a.eventDates, b.eventDates);
  EXPECT_EQ(a.eventSources, b.eventSources);
  EXPECT_EQ(a.eventTargets, b.eventTargets);
  EXPECT_EQ(a.eventCodes, b.eventCodes);
  EXPECT_EQ(rosterOf(a), rosterOf(b));
  EXPECT_EQ(a.eventWritten, b.eventWritten);
  ASSERT_EQ(a.writtenPairs.size(), b.writtenPairs.size());
  for (std::int32_t w = 0; w < a.writtenPairs.size(); ++w) EXPECT_EQ(a.writtenPairs.at(w), b.writtenPairs.at(w)) << w;
  ASSERT_EQ(a.codes.size(), b.codes.size());
  EXPECT_EQ(a.codes.weighted(), b.codes.weighted());
  EXPECT_EQ(a.codes.classed(), b.codes.classed());
  for (CodeId c = 0; c < a.codes.size(); ++c) {
    EXPECT_EQ(a.codes.spelling(c), b.codes.spelling(c)) << c;
    EXPECT_EQ(a.codes.value(c), b.codes.value(c)) << c;
    if (a.codes.classed()) {
      EXPECT_EQ(a.codes.classText(c), b.codes.classText(c)) << c;
    }
    if (a.codes.weighted()) {
      EXPECT_EQ(a.codes.weightText(c), b.codes.weightText(c)) << c;
      EXPECT_EQ(a.codes.weight(c), b.codes.weight(c)) << c;
    }
  }
}

// The record of each code and weight's first event, which names it where exact sums refuse it.
void expectSameFirstRecords(const EventTable& a, const EventTable& b) {
  ASSERT_EQ(a.codes.size(), b.codes.size());
  for (CodeId c = 0; c < a.codes.size(); ++c) {
    if (a.codes.weighted()) {
      EXPECT_NE(a.codes.firstRecord(c), 0u) << c;
    }
    EXPECT_EQ(a.codes.firstRecord(c), b.codes.firstRecord(c)) << c;
  }
}

TEST(FeedFormats, DetectionReadsTheFirstLine) {
  const std::string tabs60(60, '\t');
  std::string gdelt2 = "1\t20150218";
  for (int i = 2; i < 61; ++i) gdelt2 += "\tx";
  std::string phoenix = "1\t20140615";
  for (int i = 2; i < 26; ++i) phoenix += "\tx";
  std::string gdelt1 = "1\t20030404";  // a daily row: 58 fields, the last not empty
  for (int i = 2; i < 58; ++i) gdelt1 += "\tx";
  struct Case {
    std::string what, bytes;
    EventFormat format;
  };
  const Case cases[] = {
      {"gdelt1", readBytes(fixture("gdelt1_two_widths.tsv")), EventFormat::kGdelt1},
      {"gdelt2", readBytes(fixture("gdelt2_blank_actors.tsv")), EventFormat::kGdelt2},
      {"gdelt2 crlf", readBytes(fixture("gdelt2_crlf.tsv")), EventFormat::kGdelt2},
      {"icews", readBytes(fixture("icews_na.tab")), EventFormat::kIcews},
      {"icews header case", readBytes(fixture("icews_header_case.tab")), EventFormat::kIcews},
      {"icews after a byte-order mark", "\xEF\xBB\xBF" + readBytes(fixture("icews_na.tab")), EventFormat::kIcews},
      {"polecat", readBytes(fixture("polecat_none_countries.tsv")), EventFormat::kPolecat},
      {"polecat extra name", readBytes(fixture("polecat_extra_header_name.tsv")), EventFormat::kPolecat},
      {"phoenix", readBytes(fixture("phoenix_legacy_bytes.tsv")), EventFormat::kPhoenix},
      {"58 fields", gdelt1 + "\n", EventFormat::kGdelt1},
      {"58 fields and a tab at the end", gdelt1 + "\t\n", EventFormat::kGdelt1},
      {"57 fields", gdelt1.substr(0, gdelt1.size() - 2) + "\n", EventFormat::kGdelt1},
      {"59 fields", gdelt1 + "\tx\n", EventFormat::kClassic},
      {"61 fields", gdelt2 + "\n", EventFormat::kGdelt2},
      {"61 fields and a tab at the end", gdelt2 + "\t\r\n", EventFormat::kGdelt2},
      {"26 fields", phoenix + "\n", EventFormat::kPhoenix},
      {"61 fields, field 2 no date", "1\tUSA" + std::string(59, '\t') + "\n", EventFormat::kClassic},
      {"60 fields with a date", "1\t20150218" + tabs60.substr(2) + "\n", EventFormat::kClassic},
      {"comma file", "960315,USA,ISR,042\n", EventFormat::kClassic},
      {"coder output", "960315\tUSA\tISR\t042\t(label)\ttext\n", EventFormat::kClassic},
      {"a header of other names", "Date\tSource\tTarget\tCode\n", EventFormat::kClassic},
      {"empty", "", EventFormat::kClassic},
  };
  for (const Case& c : cases) EXPECT_EQ(detectEventFormat(c.bytes), c.format) << c.what;

  // A daily file, every row of 58 fields, loads as GDELT 1.0 without being named so: its events
  // are those of the fixture's last three rows.
  ScratchDir dir;
  const std::vector<std::string> lines = linesOf(readBytes(fixture("gdelt1_two_widths.tsv")));
  const std::string daily = dir.file("20030404.export.CSV");
  writeBytes(daily, joined({lines.begin() + 5, lines.end()}));
  const auto r = load({daily}, options(ActorLevel::kCode, "goldstein"));
  ASSERT_TRUE(r) << refusalOf(r);
  EXPECT_EQ(r->format, EventFormat::kGdelt1);
  EXPECT_EQ(rowsOf(r->table), (std::vector<Row>{{"2003-04-04", "AFG", "UIS", "043", "2.8"},
                                                {"2003-04-04", "HLH", "-", "012", "-0.4"},
                                                {"2003-04-04", "USA", "-", "012", "-0.4"}}));
}

// Where the first lines leave a choice even, the choice is fixed: a headerless file of tied
// field counts takes the larger (and so refuses a first row of the smaller), the delimiter tab,
// comma, semicolon, bar in that order, a header's rows the header's full width.
TEST(FeedFormats, TiedLayoutsAreDecidedOneWay) {
  ScratchDir dir;
  const std::string path = dir.file("c.txt");
  EventReadOptions headerless;
  headerless.columns = {"1", "2", "3", "4"};
  headerless.header = HeaderRow::kAbsent;
  EventReadOptions detected;
  detected.columns = {"1", "2", "3", "4"};
  EventReadOptions header = headerless;
  header.header = HeaderRow::kPresent;
  struct Case {
    std::string what, bytes;
    EventReadOptions options;
    std::string outcome;  // the refusal, or the events read
  };
  const Case cases[] = {
      {"two rows of 4 fields, two of 5", "20010911,A,B,1\n20010911,A,B,1,x\n20010912,A,B,1\n20010912,A,B,1,x\n",
       headerless, "Data Input Cancelled.  " + path + ", Record 1: 4 Fields, Not 5."},
      {"as many tabs as commas", "20010911\tUSA\tAFG\t190,1,2,3\n", detected, "2001-09-11|USA|AFG|190,1,2,3|\n"},
      {"as many commas as semicolons", "20010911,USA,AFG,190;1;2;3\n", detected, "2001-09-11|USA|AFG|190;1;2;3|\n"},
      {"as many semicolons as bars", "20010911;USA;AFG;190|1|2|3\n", detected, "2001-09-11|USA|AFG|190|1|2|3|\n"},
      {"a header of 5 names, rows of 5 and 4 fields alike",
       "date,src,tgt,code,note\n20010911,A,B,1,x\n20010911,A,B,1\n20010912,A,B,1,x\n20010912,A,B,1\n", header,
       "Data Input Cancelled.  " + path + ", Record 3: 4 Fields, Not 5."},
      {"a header of 5 names, most rows of 4 fields",
       "date,src,tgt,code,note\n20010911,A,B,1\n20010911,A,B,1\n20010912,A,B,1,x\n", header,
       "Data Input Cancelled.  " + path + ", Record 4: 5 Fields, Not 4."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path, c.bytes);
    const auto r = load({path}, c.options);
    std::string outcome;
    for (const Row& row : r ? rowsOf(r->table) : std::vector<Row>{}) {
      outcome += row.date + "|" + row.source + "|" + row.target + "|" + row.code + "|" + row.weight + "\n";
    }
    EXPECT_EQ(r ? outcome : refusalOf(r), c.outcome);
  }
}

// Each fixture against the fields cut out of it with awk, apart from the reader.
TEST(FeedFormats, EachFormatReadsItsColumns) {
  struct Case {
    std::string file;
    EventReadOptions options;
    EventFormat format;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"gdelt1_two_widths.tsv",  // 57- and 58-field rows; blank actors; " UIS" in a daily row
       options(ActorLevel::kCode, "goldstein"),
       EventFormat::kGdelt1,
       {{"1979-01-01", "-", "AFR", "040", "1"},
        {"1979-01-01", "-", "AGR", "030", "4"},
        {"1979-12-31", "USA", "GBR", "042", "1.9"},
        {"1979-12-31", "VNM", "-", "072", "8.3"},
        {"2010-11-30", "fan", "TWNLEG", "084", "7"},
        {"2003-04-04", "AFG", "UIS", "043", "2.8"},
        {"2003-04-04", "HLH", "-", "012", "-0.4"},
        {"2003-04-04", "USA", "-", "012", "-0.4"}}},
      {"gdelt1_two_widths.tsv",
       options(ActorLevel::kCountry),
       EventFormat::kGdelt1,
       {{"1979-01-01", "-", "AFR", "040", ""},
        {"1979-01-01", "-", "-", "030", ""},
        {"1979-12-31", "USA", "GBR", "042", ""},
        {"1979-12-31", "VNM", "-", "072", ""},
        {"2010-11-30", "-", "-", "084", ""},
        {"2003-04-04", "AFG", "-", "043", ""},
        {"2003-04-04", "-", "-", "012", ""},
        {"2003-04-04", "USA", "-", "012", ""}}},
      {"gdelt2_blank_actors.tsv",
       options(ActorLevel::kCode, "goldstein"),
       EventFormat::kGdelt2,
       {{"2014-02-18", "-", "GOV", "043", "2.8"},
        {"2014-02-18", "AUS", "BUS", "013", "0.4"},
        {"2014-02-18", "AUSBUS", "BUS", "010", "0.0"},
        {"2014-02-18", "BUS", "-", "010", "0.0"},
        {"2014-02-18", "COP", "TUR", "190", "-10.0"},
        {"2014-02-18", "IGOMOSOIC", "-", "190", "-10.0"},
        {"2015-02-18", "YEM", "-", "042", "1.9"}}},
      {"icews_na.tab",  // NA for a missing name
       options(ActorLevel::kCode, "intensity"),
       EventFormat::kIcews,
       {{"2018-06-01", "Foreign Affairs (Bangladesh)", "High Ranking Military Personnel (Vietnam)", "040", "1"},
        {"2018-06-01", "-", "Foreign Affairs (Bangladesh)", "040", "1"},
        {"2018-06-01", "Ministry (Japan)", "-", "014", "0"},
        {"2018-06-01", "Japan", "Vietnam", "032", "4.5"},
        {"2018-06-01", "Vietnam", "Japan", "032", "4.5"}}},
      {"icews_na.tab",
       options(ActorLevel::kCountry),
       EventFormat::kIcews,
       {{"2018-06-01", "Bangladesh", "Vietnam", "040", ""},
        {"2018-06-01", "Vietnam", "Bangladesh", "040", ""},
        {"2018-06-01", "Japan", "Japan", "014", ""},
        {"2018-06-01", "Japan", "-", "032", ""},
        {"2018-06-01", "Vietnam", "Japan", "032", ""}}},
      {"polecat_none_countries.tsv",  // None for missing values, a list of countries
       options(ActorLevel::kCountry, "intensity"),
       EventFormat::kPolecat,
       {{"2023-01-15", "Russia", "Ukraine", "assault", "-7"},
        {"2023-01-15", "-", "Ukraine", "accuse", "-3"},
        {"2023-01-16", "United States", "Ukraine", "aid", "5.5"},
        {"2023-01-17", "France", "-", "threaten", ""},
        {"2023-01-20", "Germany", "France", "consult", "1"}}},
      {"phoenix_legacy_bytes.tsv",  // bytes that are not UTF-8, kept as they are
       options(ActorLevel::kCode, "goldstein"),
       EventFormat::kPhoenix,
       {{"2014-06-15", "USAGOV", "IRNGOV", "042", "1.9"},
        {"2014-06-15", "IRNGOV", "USAGOV", "111", "-2.0"},
        {"2014-06-16", "C\xD4TGOV", "-", "190", "-10.0"},
        {"2014-06-17", "USAMIL", "IRQ", "190", "-10.0"}}},
      {"phoenix_legacy_bytes.tsv",
       options(ActorLevel::kCountry),
       EventFormat::kPhoenix,
       {{"2014-06-15", "USA", "IRN", "042", ""},
        {"2014-06-15", "IRN", "USA", "111", ""},
        {"2014-06-16", "C\xD4T", "-", "190", ""},
        {"2014-06-17", "USA", "IRQ", "190", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = load({fixture(c.file)}, c.options);
    ASSERT_TRUE(r) << refusalOf(r);
    EXPECT_EQ(r->format, c.format);
    EXPECT_EQ(rowsOf(r->table), c.rows);
  }
}

TEST(FeedFormats, NamedColumnsByNumberOrHeaderName) {
  EventReadOptions byName;
  byName.columns = {"datum", "QUELLE", "Ziel", "Code", "Gewicht"};  // names match in any letter case
  const auto semicolons = load({fixture("columns_semicolon_header.csv")}, byName);
  ASSERT_TRUE(semicolons) << refusalOf(semicolons);
  EXPECT_EQ(semicolons->format, EventFormat::kColumns);
  EXPECT_EQ(rowsOf(semicolons->table), (std::vector<Row>{{"2001-09-11", "USA", "AFG", "190", "-10"},
                                                         {"2001-09-12", "USA", "AFG", "172", "-5"},
                                                         {"2001-09-12", "AFG", "-", "042", "1.9"},
                                                         {"2001-09-13", "AFG", "USA", "042", ""}}));
  EventReadOptions byNumber;
  byNumber.columns = {"2", "1", "3", "4"};
  const auto bars = load({fixture("columns_bar_no_header.txt")}, byNumber);
  ASSERT_TRUE(bars) << refusalOf(bars);
  EXPECT_EQ(rowsOf(bars->table), (std::vector<Row>{{"2001-09-11", "USA", "AFG", "190", ""},
                                                   {"2001-09-12", "AFG", "USA", "042", ""},
                                                   {"2001-09-12", "USA", "-", "172", ""}}));
  // Delimiter and header named outright give the same.
  byNumber.delimiter = FieldDelimiter::kBar;
  byNumber.header = HeaderRow::kAbsent;
  const auto named = load({fixture("columns_bar_no_header.txt")}, byNumber);
  ASSERT_TRUE(named) << refusalOf(named);
  expectSameTables(bars->table, named->table);
  // A header named where there is none costs the first row.
  byNumber.header = HeaderRow::kPresent;
  const auto header = load({fixture("columns_bar_no_header.txt")}, byNumber);
  ASSERT_TRUE(header) << refusalOf(header);
  EXPECT_EQ(header->table.eventCount(), 2);
}

// Without --header or --no-header, a header is assumed only where the first line's date field
// holds letters; a date-shaped field that names no day is a row, refused as any row is. The
// load line says when a header was assumed.
TEST(FeedFormats, AHeaderIsAssumedOnlyWhereTheFirstDateIsAName) {
  ScratchDir dir;
  const std::string path = dir.file("c.csv");
  EventReadOptions byNumber;
  byNumber.columns = {"1", "2", "3", "4"};
  EventReadOptions told = byNumber;
  told.header = HeaderRow::kPresent;
  EventReadOptions byName;
  byName.columns = {"date", "src", "tgt", "code"};
  const std::string rows = "2020-03-01,A,B,2\n2020-03-02,B,A,1\n";
  const std::string assumed =
      path + ": Columns, First Line Read as a Header, 2 Events, 3/1/2020 to 3/2/2020, 0 Without a Source or Target.";
  const std::string plain = path + ": Columns, 2 Events, 3/1/2020 to 3/2/2020, 0 Without a Source or Target.";
  struct Case {
    std::string what, bytes;
    EventReadOptions options;
    std::string outcome;  // the refusal, or the load line
  };
  const Case cases[] = {
      {"a date that names no day", "2020-02-30,A,B,1\n" + rows, byNumber,
       "Data Input Cancelled.  " + path + ", Record 1: Date 2020-02-30 Names No Calendar Day."},
      {"eight digits that name no day", "20200230,A,B,1\n" + rows, byNumber,
       "Data Input Cancelled.  " + path + ", Record 1: Date 20200230 Names No Calendar Day."},
      {"digits too few for a date", "2020,A,B,1\n" + rows, byNumber,
       "Data Input Cancelled.  " + path + ", Record 1: Date 2020 Names No Calendar Day."},
      {"a name", "date,src,tgt,code\n" + rows, byNumber, assumed},
      {"a name beyond ASCII", "D\xC3\xA1tum,src,tgt,code\n" + rows, byNumber, assumed},
      {"a first row", rows, byNumber, plain},
      {"a header named outright", "date,src,tgt,code\n" + rows, told, plain},
      {"columns named by name", "date,src,tgt,code\n" + rows, byName, plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path, c.bytes);
    const auto r = load({path}, c.options);
    EXPECT_EQ(r ? loadNoteLines(*r).front() : refusalOf(r), c.outcome);
    // The whole-file reader takes the same choice.
    const auto whole = parseEvents(c.bytes, path, c.options);
    EXPECT_EQ(whole ? loadNoteLines(*whole).front() : statusLine(whole.refusal()), c.outcome);
  }
}

// Each quirk against its plain twin: the same table.
TEST(FeedFormats, QuirksReadAsTheirPlainTwins) {
  ScratchDir dir;
  const auto lfOnly = [&](const std::string& file) {
    std::string bytes = readBytes(fixture(file));
    std::string out;
    for (char c : bytes) {
      if (c != '\r') out += c;
    }
    const std::string path = dir.file("lf-" + file);
    writeBytes(path, out);
    return path;
  };
  const auto upperHeader = [&](const std::string& file) {  // the header as published
    std::vector<std::string> lines = linesOf(readBytes(fixture(file)));
    lines[0] = linesOf(readBytes(realData("original/icews-pkg/events.2018.sample.tab")))[0];
    const std::string path = dir.file("header-" + file);
    writeBytes(path, joined(lines));
    return path;
  };
  struct Case {
    std::string quirk, file, twin;
    EventReadOptions options;
  };
  const Case cases[] = {
      {"CR LF line ends", fixture("gdelt2_crlf.tsv"), lfOnly("gdelt2_crlf.tsv"),
       options(ActorLevel::kCode, "goldstein")},
      {"a tab at the end of the lines", fixture("polecat_trailing_tab.tsv"), fixture("polecat_none_countries.tsv"),
       options(ActorLevel::kCountry, "intensity")},
      {"an extra header name", fixture("polecat_extra_header_name.tsv"), fixture("polecat_none_countries.tsv"),
       options(ActorLevel::kCode, "intensity")},
      {"a header in other letter case", fixture("icews_header_case.tab"), upperHeader("icews_header_case.tab"),
       options(ActorLevel::kCountry, "Intensity")},
      {"a zip file of one member", fixture("gdelt2_export.CSV.zip"), fixture("gdelt2_blank_actors.tsv"),
       options(ActorLevel::kCode, "goldstein")},
      {"a gzip file", fixture("icews_na.tab.gz"), fixture("icews_na.tab"), options()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quirk);
    const auto a = load({c.file}, c.options);
    const auto b = load({c.twin}, c.options);
    ASSERT_TRUE(a) << refusalOf(a);
    ASSERT_TRUE(b) << refusalOf(b);
    EXPECT_EQ(a->format, b->format);
    expectSameTables(a->table, b->table);
  }
}

// Breaks one row of a fixture: a field less, two more, or a date that names no day.
enum class Break { kFieldLess, kTwoMore, kBadDate };

std::string broken(const std::string& file, std::size_t line, Break how, std::uint32_t dateField, char delim = '\t') {
  std::vector<std::string> lines = linesOf(readBytes(fixture(file)));
  std::string& l = lines[line - 1];
  if (!l.empty() && l.back() == '\r') l.pop_back();
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = l.find(delim, start);
    fields.push_back(l.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  if (how == Break::kFieldLess) fields.erase(fields.begin() + 2);
  if (how == Break::kTwoMore) fields.insert(fields.begin() + 3, {"x", "y"});
  if (how == Break::kBadDate) fields[dateField] = "2018-02-30";
  l.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) l += (i ? std::string(1, delim) : "") + fields[i];
  return joined(lines);
}

TEST(FeedFormats, ABrokenRowIsRefusedWithItsRecordOrSkippedOnRequest) {
  ScratchDir dir;
  EventReadOptions columns;
  columns.columns = {"Datum", "Quelle", "Ziel", "Code"};
  struct Case {
    std::string file;
    std::size_t line;
    Break how;
    std::uint32_t dateField;
    std::string fault;
    EventReadOptions options;
    char delim = '\t';
  };
  const Case cases[] = {
      {"gdelt1_two_widths.tsv", 3, Break::kFieldLess, 1, "56 Fields, Not 57 or 58", {}},
      {"gdelt1_two_widths.tsv", 6, Break::kTwoMore, 1, "60 Fields, Not 57 or 58", {}},
      {"gdelt2_blank_actors.tsv", 4, Break::kFieldLess, 1, "60 Fields, Not 61", {}},
      {"gdelt2_crlf.tsv", 5, Break::kBadDate, 1, "Date 2018-02-30 Names No Calendar Day", {}},
      {"icews_na.tab", 3, Break::kTwoMore, 1, "22 Fields, Not 20", {}},
      {"icews_na.tab", 6, Break::kBadDate, 1, "Date 2018-02-30 Names No Calendar Day", {}},
      {"polecat_none_countries.tsv", 2, Break::kFieldLess, 1, "39 Fields, Not 40", {}},
      {"polecat_trailing_tab.tsv", 4, Break::kBadDate, 1, "Date 2018-02-30 Names No Calendar Day", {}},
      {"phoenix_legacy_bytes.tsv", 4, Break::kFieldLess, 1, "25 Fields, Not 26", {}},
      {"columns_semicolon_header.csv", 3, Break::kTwoMore, 0, "7 Fields, Not 5", columns, ';'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " line " + std::to_string(c.line));
    const std::string path = dir.file("broken-" + c.file);
    writeBytes(path, broken(c.file, c.line, c.how, c.dateField, c.delim));
    const auto whole = load({fixture(c.file)}, c.options);
    ASSERT_TRUE(whole) << refusalOf(whole);
    const auto refused = load({path}, c.options);
    EXPECT_EQ(refusalOf(refused),
              "Data Input Cancelled.  " + path + ", Record " + std::to_string(c.line) + ": " + c.fault + ".");
    EventReadOptions skip = c.options;
    skip.skipBadRows = true;
    const auto skipped = load({path}, skip);
    ASSERT_TRUE(skipped) << refusalOf(skipped);
    EXPECT_EQ(skipped->table.eventCount(), whole->table.eventCount() - 1);
    const std::vector<std::string> lines = loadNoteLines(*skipped);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], path + ": 1 Row Skipped (Record " + std::to_string(c.line) + ").");
  }
}

// A row far wider than any the format takes is counted, not cut into fields.
TEST(FeedFormats, AVeryWideRowIsCountedWhole) {
  ScratchDir dir;
  std::vector<std::string> lines = linesOf(readBytes(fixture("gdelt2_blank_actors.tsv")));
  lines[2] += std::string(1000, '\t') + "end";
  const std::string path = dir.file("wide.tsv");
  writeBytes(path, joined(lines));
  EXPECT_EQ(refusalOf(load({path})), "Data Input Cancelled.  " + path + ", Record 3: 1061 Fields, Not 61.");
  lines[2] = std::string(70, '\t');  // a tab at the end is an empty last field
  writeBytes(path, joined(lines));
  EXPECT_EQ(refusalOf(load({path}, options(ActorLevel::kCode, {}, true))), "(loaded)");
  EXPECT_EQ(refusalOf(load({path})), "Data Input Cancelled.  " + path + ", Record 3: 71 Fields, Not 61.");
}

TEST(FeedFormats, TheSkipLineNamesTheFirstFiveRecords) {
  ScratchDir dir;
  std::vector<std::string> lines = linesOf(readBytes(realData("original/gdelt/gdelt2.events.sample.tsv")));
  for (const std::size_t line : {2u, 4u, 6u, 8u, 10u, 12u, 99u}) lines[line - 1] = "broken";
  const std::string path = dir.file("events.tsv");
  writeBytes(path, joined(lines));
  const auto r = load({path}, options(ActorLevel::kCode, {}, true));
  ASSERT_TRUE(r) << refusalOf(r);
  const std::vector<std::string> notes = loadNoteLines(*r);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].substr(0, path.size() + 22), path + ": GDELT 2.0, 93 Events");
  EXPECT_EQ(notes[1], path + ": 7 Rows Skipped (Records 2, 4, 6, 8, 10, ...).");

  // Every row skipped leaves no record.
  writeBytes(path, "broken\nbroken\n");
  EventReadOptions gdelt2 = options(ActorLevel::kCode, {}, true);
  gdelt2.format = EventFormat::kGdelt2;
  EXPECT_EQ(refusalOf(load({path}, gdelt2)), "Data Input Cancelled.  " + path + " Holds No Records.");
}

TEST(FeedFormats, LoadLinesNameTheFormatTheSpanAndTheMissingActors) {
  const std::string gdelt2 = realData("original/gdelt/gdelt2.events.sample.tsv");
  const auto r = load({gdelt2});
  ASSERT_TRUE(r) << refusalOf(r);
  EXPECT_EQ(loadNoteLines(*r),
            std::vector<std::string>{
                gdelt2 + ": GDELT 2.0, 100 Events, 2/18/2014 to 3/18/2020, 33 Without a Source or Target."});
  // A classic file writes no line, as before.
  const auto classic = load({realData("gulf.weis.csv")});
  ASSERT_TRUE(classic) << refusalOf(classic);
  EXPECT_EQ(classic->format, EventFormat::kClassic);
  EXPECT_TRUE(loadNoteLines(*classic).empty());
  // Empty weights are counted in a line of their own.
  const std::string polecat = fixture("polecat_none_countries.tsv");
  const auto weighted = load({polecat}, options(ActorLevel::kCode, "intensity"));
  ASSERT_TRUE(weighted) << refusalOf(weighted);
  EXPECT_EQ(
      loadNoteLines(*weighted),
      (std::vector<std::string>{polecat + ": POLECAT, 5 Events, 1/15/2023 to 1/20/2023, 2 Without a Source or Target.",
                                "1 Event Has an Empty Weight and Adds 0."}));
}

TEST(FeedFormats, WeightsComeWithTheirEvents) {
  const auto r = load({realData("original/gdelt/gdelt2.events.sample.tsv")}, options(ActorLevel::kCode, "goldstein"));
  ASSERT_TRUE(r) << refusalOf(r);
  const EventTable& t = r->table;
  ASSERT_TRUE(t.codes.weighted());
  // One id per distinct pair of code and weight text: the pairs are few.
  for (std::int32_t e = 0; e < t.eventCount(); ++e) {
    for (std::int32_t f = 0; f < e; ++f) {
      const bool samePair =
          t.codeOf(e) == t.codeOf(f) && t.codes.weightText(t.eventCodes[static_cast<std::size_t>(e)]) ==
                                            t.codes.weightText(t.eventCodes[static_cast<std::size_t>(f)]);
      EXPECT_EQ(samePair, t.eventCodes[static_cast<std::size_t>(e)] == t.eventCodes[static_cast<std::size_t>(f)]);
    }
  }
  for (CodeId c = 0; c < t.codes.size(); ++c) {
    float expected = 0;
    ASSERT_EQ(parseSingle(t.codes.weightText(c), expected), DecimalParse::kOk) << t.codes.weightText(c);
    EXPECT_EQ(t.codes.weight(c), expected);
  }
  // The column by number, and by the name the header gives it, read the same.
  const auto byNumber = load({realData("original/gdelt/gdelt2.events.sample.tsv")}, options(ActorLevel::kCode, "31"));
  ASSERT_TRUE(byNumber) << refusalOf(byNumber);
  expectSameTables(t, byNumber->table);
  const auto icews = load({fixture("icews_na.tab")}, options(ActorLevel::kCode, "intensity"));
  const auto icewsByName = load({fixture("icews_na.tab")}, options(ActorLevel::kCode, "INTENSITY"));
  const auto icewsByNumber = load({fixture("icews_na.tab")}, options(ActorLevel::kCode, "8"));
  ASSERT_TRUE(icews && icewsByName && icewsByNumber);
  expectSameTables(icews->table, icewsByName->table);
  expectSameTables(icews->table, icewsByNumber->table);
}

TEST(FeedFormats, ColumnAndWeightFaultsAreRefused) {
  ScratchDir dir;
  const std::string gdelt2 = fixture("gdelt2_blank_actors.tsv");
  const std::string gdelt1 = fixture("gdelt1_two_widths.tsv");
  const std::string icews = fixture("icews_na.tab");
  std::vector<std::string> lines = linesOf(readBytes(icews));
  std::vector<std::string> fields = splitTabs(lines[2]);
  fields[7] = "strong";
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "\t" : "") + fields[i];
  lines[2] = row;
  const std::string notNumber = dir.file("not-a-number.tab");
  writeBytes(notNumber, joined(lines));
  fields[7] = "1e39";
  row.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "\t" : "") + fields[i];
  lines[2] = row;
  const std::string tooLarge = dir.file("too-large.tab");
  writeBytes(tooLarge, joined(lines));

  EventReadOptions asIcews;
  asIcews.format = EventFormat::kIcews;
  EventReadOptions missingName;
  missingName.columns = {"Event Date", "Source Name", "Target Name", "Goldstein"};
  struct Case {
    std::string path;
    EventReadOptions options;
    std::string fault;
  };
  const Case cases[] = {
      {gdelt2, asIcews, "Record 1: Header Names No Event Date Column"},
      {icews, missingName, "Record 1: Header Names No Goldstein Column"},
      {gdelt2, options(ActorLevel::kCode, "70"), "Record 1: No Column 70 in 61 Fields"},
      {gdelt2, options(ActorLevel::kCode, "intensity"), "Record 1: No Column intensity in 61 Fields"},
      {icews, options(ActorLevel::kCode, "goldstein"), "Record 1: Header Names No goldstein Column"},
      {gdelt1, options(ActorLevel::kCode, "58"), "Record 1: 57 Fields, Not 58"},  // backfile rows have no field 58
      {notNumber, options(ActorLevel::kCode, "intensity", true), "Record 3: Weight strong Not a Number"},
      {tooLarge, options(ActorLevel::kCode, "intensity"), "Record 3: Weight 1e39 Out of Range"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusalOf(load({c.path}, c.options)), "Data Input Cancelled.  " + c.path + ", " + c.fault + ".");
  }
  // A classic file has no weight column: one asked of it refuses the file, not a table of zeros.
  const std::string classic = dir.file("classic.csv");
  const std::string bytes = "960315,USA,ISR,042\n960316,ISR,PAL,190\n";
  writeBytes(classic, bytes);
  EventReadOptions named = options(ActorLevel::kCode, "goldstein");
  named.format = EventFormat::kClassic;
  for (const EventReadOptions& o : {options(ActorLevel::kCode, "9"), named}) {
    const std::string line = "Data Input Cancelled.  " + classic + " Is a Classic File, Which Has No Weight Column.";
    EXPECT_EQ(refusalOf(load({classic}, o)), line);
    const auto whole = parseEvents(bytes, classic, o);
    EXPECT_EQ(whole ? std::string("(loaded)") : statusLine(whole.refusal()), line);
  }
  // Named columns need all four of date, source, target and code.
  EventReadOptions threeColumns;
  threeColumns.format = EventFormat::kColumns;
  threeColumns.columns = {"1", "2", "3"};
  EXPECT_EQ(refusalOf(load({classic}, threeColumns)),
            "Data Input Cancelled.  Name the Date, Source, Target and Event Code Columns.");
}

// Writes a feed of random rows with every quirk the readers take, and some they refuse.
std::string randomFeed(std::mt19937& rng, bool header, bool withBadRows) {
  // The long one takes the long length prefix in the key of a pair as written.
  const std::string longActor(300, 'a');
  const char* actors[] = {"",      "NA",   "None", " USA",         "USA ",           "ISR", "PAL;ISR", "usa",
                          "\xC9T", "AFG;", "IRQ",  "USAGOVMILREB", longActor.c_str()};
  const char* dates[] = {"20150218", "2015-02-19", "20150230", "19791231", ""};
  const char* weights[] = {"1.9", "-10", "0.0", "0", "", "None", "2.8"};
  const std::string longCode(300, 'c');  // its key with a weight takes the long length prefix
  const std::string codes[] = {"042", "42", "190", "", "assault", longCode};
  std::uniform_int_distribution<int> pick(0, 1000);
  std::string out;
  if (header)
    out +=
        "Event ID\tEvent Date\tEvent Type\tIntensity\tActor Name\tActor Country\tRecipient Name\tRecipient Country\n";
  const int rows = 1 + pick(rng) % 300;
  for (int i = 0; i < rows; ++i) {
    const int shape = pick(rng) % 40;
    if (withBadRows && shape == 0) {
      out += "short\trow\n";
      continue;
    }
    std::string date = dates[pick(rng) % (withBadRows ? 5 : 2)];
    out += "id" + std::to_string(i) + "\t" + date + "\t" + codes[pick(rng) % 6] + "\t" + weights[pick(rng) % 7];
    for (int a = 0; a < 4; ++a) out += std::string("\t") + actors[pick(rng) % 13];
    if (shape == 1) out += "\t";  // a tab at the end
    out += shape == 2 ? "\r\n" : "\n";
    if (shape == 3) out += "\n";  // a blank line: a row of one field
  }
  if (pick(rng) % 2 == 0) out += "\n\n  \n";  // blank lines after the last row are no rows
  return out;
}

TEST(FeedFormats, TheChunkedReaderMakesTheSequentialReadersTable) {
  std::mt19937 rng(20260101);
  int compared = 0, loaded = 0, skipping = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const bool header = round % 2 == 0;
    const bool bad = round % 3 == 0;
    const std::string bytes = randomFeed(rng, header, bad);
    EventReadOptions o;
    o.format = header ? EventFormat::kPolecat : EventFormat::kColumns;
    if (!header) o.columns = {"2", "5", "7", "3"};
    if (round % 4 < 2) o.weightColumn = "4";
    if (round % 3 == 1) o.classColumn = header ? "6" : "1";  // classes from a column, weighted or not
    o.actors = round % 5 == 0 ? ActorLevel::kCountry : ActorLevel::kCode;
    o.keepWrittenActors = o.actors == ActorLevel::kCountry;  // with a header, the actors as written too
    o.skipBadRows = round % 6 < 3;
    o.chunks.threads = 3;
    o.chunks.minChunkBytes = 1 + static_cast<std::size_t>(round % 7) * 13;
    o.chunks.chunksPerThread = 5;
    const auto layout = resolveFeedLayout(bytes, "f", o.format, o);
    if (!layout) continue;  // a file of a few rows, mostly broken: no layout to read it by
    ++compared;
    const auto sequential = parseFeedSequentially(bytes, "f", *layout, o);
    // Exactly the bytes, with nothing after them: a sanitizer build catches a look beyond.
    const auto exact = std::make_unique<char[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const auto chunked = parseFeedInChunks(std::string_view(exact.get(), bytes.size()), *layout, o);
    if (!sequential) {
      EXPECT_FALSE(chunked) << statusLine(sequential.refusal());
      continue;
    }
    ASSERT_TRUE(chunked) << "the chunked reader gave up on a file that loads";
    expectSameTables(sequential->table, chunked->table);
    expectSameFirstRecords(sequential->table, chunked->table);
    EXPECT_EQ(sequential->skipped, chunked->skipped);
    ++loaded;
    skipping += sequential->skipped.count > 0 ? 1 : 0;
  }
  EXPECT_GT(compared, 280);
  EXPECT_GT(loaded, 150);  // most files load, and some of them skip rows
  EXPECT_GT(skipping, 20);
}

// Rows whose fields after the last one read are long, so that the chunked reader counts their
// delimiters on the way to the line feed, with the field lengths shifted row by row so that
// every delimiter, carriage return and line feed falls at every place of a 64-byte block. The
// faults (a delimiter too few or too many after the fields read, a tab at the end) and the
// quirks lie in that stretch too.
std::string shiftedRows(int rows, bool withBadRows) {
  std::string out;
  for (int i = 0; i < rows; ++i) {
    const int shift = (i * 7) % 71;
    std::string line = "id";
    line.append(static_cast<std::size_t>(shift), 'x');
    line += "\t2015021";
    line += std::to_string(i % 3 + 1);
    line += "\t04";
    line += std::to_string(i % 4);
    line += "\t";
    if (i % 5 != 0) line += std::to_string(i % 9) + ".5";
    line += "\tf\t";
    if (i % 6 != 0) line += "USA";
    line += i % 4 == 0 ? "\t\t\"ISR\"" : "\t\tISR";
    for (int f = 0; f < 6; ++f) {
      line += '\t';
      line.append(static_cast<std::size_t>((i * 13 + f * 29) % 90), f % 2 == 0 ? 'g' : ' ');
    }
    const int shape = i % 11;
    if (withBadRows && shape == 3) line += "\textra";
    if (withBadRows && shape == 5) line.erase(line.rfind('\t'));
    if (shape == 7) line += "\t";  // an empty last field: the row is taken
    if (shape == 8) line += "\r";
    out += line;
    if (i + 1 < rows || i % 2 == 0) out += "\n";  // the last row may lack its line feed
  }
  return out;
}

TEST(FeedFormats, TheChunkedReaderCountsDelimitersPastTheFieldsItReads) {
  for (const bool bad : {false, true}) {
    for (const int rows : {1, 2, 37, 600}) {
      const std::string bytes = shiftedRows(rows, bad);
      for (const bool skip : {false, true}) {
        for (const unsigned threads : {1U, 3U}) {
          SCOPED_TRACE(::testing::Message()
                       << "bad " << bad << " rows " << rows << " skip " << skip << " threads " << threads);
          EventReadOptions o = options(ActorLevel::kCode, "4", skip);
          o.format = EventFormat::kColumns;
          o.columns = {"2", "6", "8", "3"};
          o.chunks.threads = threads;
          o.chunks.minChunkBytes = threads == 1 ? bytes.size() + 1 : 700;
          const auto layout = resolveFeedLayout(bytes, "f", o.format, o);
          ASSERT_TRUE(layout) << statusLine(layout.refusal());
          ASSERT_EQ(layout->widths, std::vector<std::uint32_t>{14});
          const auto sequential = parseFeedSequentially(bytes, "f", *layout, o);
          const auto exact = std::make_unique<char[]>(bytes.size());
          std::copy(bytes.begin(), bytes.end(), exact.get());
          const auto chunked = parseFeedInChunks(std::string_view(exact.get(), bytes.size()), *layout, o);
          if (bad && rows > 3 && !skip) {
            ASSERT_FALSE(sequential);
            EXPECT_FALSE(chunked) << "the chunked reader took a row of the wrong width";
            continue;
          }
          ASSERT_TRUE(sequential) << statusLine(sequential.refusal());
          ASSERT_TRUE(chunked) << "the chunked reader gave up on a file that loads";
          int broken = 0;
          for (int i = 0; i < rows; ++i) broken += bad && (i % 11 == 3 || i % 11 == 5) ? 1 : 0;
          EXPECT_EQ(sequential->table.eventCount(), rows - broken);
          expectSameTables(sequential->table, chunked->table);
          expectSameFirstRecords(sequential->table, chunked->table);
          EXPECT_EQ(sequential->skipped, chunked->skipped);
        }
      }
    }
  }
}

TEST(FeedFormats, TheChunkedReaderReadsTheRealSamplesAsTheSequentialReaderDoes) {
  for (const char* name : {"original/gdelt/gdelt1.events.sample.tsv", "original/gdelt/gdelt2.events.sample.tsv",
                           "original/icews-pkg/events.2018.sample.tab"}) {
    SCOPED_TRACE(name);
    FileBytes bytes;
    ASSERT_FALSE(readWholeFile(realData(name), bytes).has_value());
    for (const ActorLevel level : {ActorLevel::kCode, ActorLevel::kCountry}) {
      EventReadOptions o =
          options(level, std::string(name).find("icews") != std::string::npos ? "intensity" : "goldstein");
      o.chunks.threads = 4;
      o.chunks.minChunkBytes = 512;
      const EventFormat format = detectEventFormat(bytes.view());
      // Without classes, and with each event's class from a column of the feed.
      for (const char* column : {"", std::string(name).find("icews") != std::string::npos ? "Country" : "QuadClass"}) {
        SCOPED_TRACE(column);
        o.classColumn = column;
        const auto layout = resolveFeedLayout(bytes.view(), name, format, o);
        ASSERT_TRUE(layout);
        const auto sequential = parseFeedSequentially(bytes.view(), name, *layout, o);
        const auto chunked = parseFeedInChunks(bytes.view(), *layout, o);
        ASSERT_TRUE(sequential) << statusLine(sequential.refusal());
        ASSERT_TRUE(chunked);
        EXPECT_EQ(chunked->table.codes.classed(), *column != '\0');
        expectSameTables(sequential->table, chunked->table);
        expectSameFirstRecords(sequential->table, chunked->table);
      }
    }
  }
}

TEST(FeedFormats, SeveralFilesAreOneTableInTheOrderGiven) {
  const std::string a = fixture("icews_na.tab");
  const std::string b = fixture("icews_header_case.tab");
  const auto both = load({a, b}, options(ActorLevel::kCode, "intensity"));
  const auto first = load({a}, options(ActorLevel::kCode, "intensity"));
  const auto second = load({b}, options(ActorLevel::kCode, "intensity"));
  ASSERT_TRUE(both && first && second);
  std::vector<Row> rows = rowsOf(first->table);
  for (const Row& r : rowsOf(second->table)) rows.push_back(r);
  EXPECT_EQ(rowsOf(both->table), rows);
  std::vector<std::string> roster = rosterOf(both->table);
  EXPECT_TRUE(std::is_sorted(roster.begin(), roster.end()));
  EXPECT_EQ(std::adjacent_find(roster.begin(), roster.end()), roster.end());
  EXPECT_EQ(loadNoteLines(*both)[0],
            a + " and 1 More File: ICEWS, 8 Events, 6/1/2018 to 6/1/2018, 2 Without a Source or Target.");

  // The same events in a zip of two members, and a refusal that names the member.
  const auto zipped = load({fixture("icews_two_members.zip")}, options(ActorLevel::kCode, "intensity"));
  ASSERT_TRUE(zipped) << refusalOf(zipped);
  expectSameTables(both->table, zipped->table);
  EXPECT_EQ(refusalOf(load({fixture("icews_broken_member.zip")})),
            "Data Input Cancelled.  " + fixture("icews_broken_member.zip") +
                " (events.2018.b.tab), Record 3: 19 Fields, Not 20.");

  // Every file of a header format is checked against its own header.
  EventReadOptions icews;
  icews.format = EventFormat::kIcews;
  EXPECT_EQ(refusalOf(load({a, fixture("gdelt2_blank_actors.tsv")}, icews)),
            "Data Input Cancelled.  " + fixture("gdelt2_blank_actors.tsv") +
                ", Record 1: Header Names No Event Date Column.");
  EventReadOptions gdelt2;
  gdelt2.format = EventFormat::kGdelt2;
  EXPECT_EQ(refusalOf(load({fixture("gdelt2_blank_actors.tsv"), a}, gdelt2)),
            "Data Input Cancelled.  " + a + ", Record 1: 20 Fields, Not 61.");

  // Classic files too: one table of both.
  ScratchDir dir;
  writeBytes(dir.file("one.csv"), "960315,USA,ISR,042\n960316,ISR,PAL,190\n");
  writeBytes(dir.file("two.csv"), "960317,PAL,ISR,042\n960318,AAA,USA,10\n");
  writeBytes(dir.file("all.csv"), readBytes(dir.file("one.csv")) + readBytes(dir.file("two.csv")));
  const auto pair = load({dir.file("one.csv"), dir.file("two.csv")});
  const auto whole = load({dir.file("all.csv")});
  ASSERT_TRUE(pair && whole);
  EXPECT_EQ(pair->format, EventFormat::kClassic);
  expectSameTables(pair->table, whole->table);
  EXPECT_TRUE(loadNoteLines(*pair).empty());
}

TEST(FeedFormats, CompressedInputsAndTheirFaults) {
  ScratchDir dir;
  const std::string zip = readBytes(fixture("gdelt2_export.CSV.zip"));
  const std::string gz = readBytes(fixture("icews_na.tab.gz"));
  struct Case {
    std::string what, bytes;
  };
  // One changed byte in a gzip trailer: its CRC-32 (the 8th byte from the end on) or its length.
  const auto changed = [&](std::size_t fromEnd) {
    std::string bytes = gz;
    bytes[bytes.size() - fromEnd] = static_cast<char>(bytes[bytes.size() - fromEnd] ^ 0x01);
    return bytes;
  };
  const Case damaged[] = {
      {"a gzip whose CRC-32 does not match", changed(8)},
      {"a gzip whose length does not match", changed(1)},
      {"a gzip with bytes after its member", gz + "x"},
      {"a zip cut short", zip.substr(0, zip.size() / 2)},
      {"a gzip cut short", gz.substr(0, gz.size() / 2)},
      {"a zip of garbage", "PK\x03\x04" + std::string(100, 'x')},
      {"a gzip of garbage", "\x1F\x8B\x08" + std::string(100, 'x')},
  };
  for (const Case& c : damaged) {
    const std::string path = dir.file("damaged");
    writeBytes(path, c.bytes);
    EXPECT_EQ(refusalOf(load({path})),
              "Data Input Cancelled.  " + path + " Could Not Be Read: Damaged or Unreadable Compressed Data.")
        << c.what;
  }
  // An empty zip file holds no records.
  const std::string empty = dir.file("empty.zip");
  writeBytes(empty, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_EQ(refusalOf(load({empty})), "Data Input Cancelled.  " + empty + " Holds No Records.");

  // Standard input may be compressed too: what it holds decides, not a name.
  const int fd = ::open(fixture("gdelt2_export.CSV.zip").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto fromStream = loadEventInputs({EventInput{"Standard Input", fd}});
  ::close(fd);
  const auto plain = load({fixture("gdelt2_blank_actors.tsv")});
  ASSERT_TRUE(fromStream) << refusalOf(fromStream);
  ASSERT_TRUE(plain);
  expectSameTables(plain->table, fromStream->table);
  EXPECT_EQ(loadNoteLines(*fromStream)[0].substr(0, 26), "Standard Input: GDELT 2.0,");
}

TEST(FeedFormats, APreviewShowsTheFirstRowsAsTheyWillBeRead) {
  const auto head = readEventFileHead(fixture("gdelt2_export.CSV.zip"), 1500);
  ASSERT_TRUE(head) << statusLine(head.refusal());
  EXPECT_EQ(head->substr(0, 10), "410412347\t");
  const auto preview = previewEvents(*head, "events.zip", options(ActorLevel::kCode, "goldstein"), 3);
  ASSERT_TRUE(preview) << statusLine(preview.refusal());
  EXPECT_EQ(preview->format, EventFormat::kGdelt2);
  ASSERT_EQ(preview->rows.size(), 3u);
  EXPECT_EQ(preview->rows[0].date, "2014-02-18");
  EXPECT_FALSE(preview->rows[0].hasSource);
  EXPECT_EQ(preview->rows[0].target, "GOV");
  EXPECT_EQ(preview->rows[1].weight, "0.4");
  // Of a file of seven rows read whole, as many rows as asked for and no more; all seven at most.
  const std::string seven = readBytes(fixture("gdelt2_blank_actors.tsv"));
  std::string classicSeven;
  for (int day = 1; day <= 7; ++day) classicSeven += "96031" + std::to_string(day) + ",USA,ISR,042\n";
  for (const std::string& bytes : {seven, classicSeven}) {
    for (const std::size_t asked : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{10}}) {
      const auto shown = previewEvents(bytes, "e.txt", {}, asked);
      ASSERT_TRUE(shown) << statusLine(shown.refusal());
      EXPECT_EQ(shown->rows.size(), std::min<std::size_t>(asked, 7)) << asked;
      EXPECT_EQ(shown->rows.back().record, std::min<std::size_t>(asked, 7)) << asked;
    }
  }

  const auto classic = previewEvents("960315,USA,ISR,042\n960316,\"A,B\",PAL,190\n9603", "e.csv", {}, 5);
  ASSERT_TRUE(classic) << statusLine(classic.refusal());
  EXPECT_EQ(classic->format, EventFormat::kClassic);
  ASSERT_EQ(classic->rows.size(), 2u);
  EXPECT_EQ(classic->rows[1].source, "A,B");
  // A preview says what a load would refuse.
  const auto refused =
      previewEvents(readBytes(fixture("gdelt2_blank_actors.tsv")), "g.tsv", options(ActorLevel::kCode, "intensity"), 3);
  ASSERT_FALSE(refused);
  EXPECT_EQ(statusLine(refused.refusal()), "Data Input Cancelled.  g.tsv, Record 1: No Column intensity in 61 Fields.");
}

}  // namespace
}  // namespace tallymill

namespace tallymill {
namespace {

std::uint32_t crc32Of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putLittle(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A zip file of stored entries; an entry whose name ends in '/' is a folder.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out, central;
  for (const auto& [name, data] : entries) {
    const bool folder = !name.empty() && name.back() == '/';
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32Of(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto nameSize = static_cast<std::uint32_t>(name.size());
    putLittle(out, 0x04034B50, 4);
    for (const auto& [v, n] : {std::pair{20u, 2},
                               {0u, 2},
                               {0u, 2},
                               {0u, 2},
                               {0x21u, 2},
                               {crc, 4},
                               {size, 4},
                               {size, 4},
                               {nameSize, 2},
                               {0u, 2}}) {
      putLittle(out, v, n);
    }
    out += name + data;
    putLittle(central, 0x02014B50, 4);
    for (const auto& [v, n] : {std::pair{20u, 2},
                               {20u, 2},
                               {0u, 2},
                               {0u, 2},
                               {0u, 2},
                               {0x21u, 2},
                               {crc, 4},
                               {size, 4},
                               {size, 4},
                               {nameSize, 2},
                               {0u, 2},
                               {0u, 2},
                               {0u, 2},
                               {0u, 2},
                               {folder ? 0x10u : 0u, 4},
                               {offset, 4}}) {
      putLittle(central, v, n);
    }
    central += name;
  }
  const auto count = static_cast<std::uint32_t>(entries.size());
  const auto at = static_cast<std::uint32_t>(out.size());
  out += central;
  putLittle(out, 0x06054B50, 4);
  for (const auto& [v, n] : {std::pair{0u, 2},
                             {0u, 2},
                             {count, 2},
                             {count, 2},
                             {static_cast<std::uint32_t>(central.size()), 4},
                             {at, 4},
                             {0u, 2}}) {
    putLittle(out, v, n);
  }
  return out;
}

// A gzip member of one stored deflate block.
std::string gzipOf(std::string_view data) {
  std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10);
  out += '\x01';
  const auto size = static_cast<std::uint32_t>(data.size());
  putLittle(out, size, 2);
  putLittle(out, ~size & 0xFFFF, 2);
  out += data;
  putLittle(out, crc32Of(data), 4);
  putLittle(out, size, 4);
  return out;
}

TEST(CompressedNames, MembersAreNamedOnOneLineAndASingleMemberByItsFile) {
  ScratchDir dir;
  const std::string good = "960315,USA,ISR,042\n960316,ISR,PAL,223\n";
  const std::string broken = "960315,USA,ISR,042\n960230,ISR,PAL,223\n";
  const std::string fault = ", Record 2: Date 960230 Names No Calendar Day.";
  const std::string prefix = "Data Input Cancelled.  ";
  struct Case {
    const char* what;
    std::string bytes;
    std::string named;  // what follows the file's path in the line
  };
  const Case cases[] = {
      {"a one-member zip", zipOf({{"events.csv", broken}}), fault},
      {"a one-member gzip", gzipOf(broken), fault},
      {"a zip whose first entry is a folder", zipOf({{"data/", ""}, {"data/events.csv", broken}}), fault},
      {"a one-member zip with a line beyond the longest", zipOf({{"events.csv", good + std::string(2u << 20, '\0')}}),
       ", Record 3: Line Longer Than 1 MiB."},
      {"a member name with control bytes",
       zipOf({{"a.csv", good}, {"b\x1B[2K\r\nData Input Cancelled.\x7F.csv", broken}}),
       " (b\\x1B[2K\\x0D\\x0AData Input Cancelled.\\x7F.csv)" + fault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("events.bin");
    writeBytes(path, c.bytes);
    EXPECT_EQ(refusalOf(load({path})), prefix + path + c.named);
  }
  // A folder before the one member: the member's table, and the file's name alone.
  const std::string plain = dir.file("plain.csv");
  writeBytes(plain, good);
  const std::string zipped = dir.file("folder.zip");
  writeBytes(zipped, zipOf({{"data/", ""}, {"data/events.csv", good}}));
  const auto a = load({plain});
  const auto b = load({zipped});
  ASSERT_TRUE(a && b) << refusalOf(b);
  expectSameTables(a->table, b->table);
  ASSERT_EQ(b->files.size(), 1u);
  EXPECT_EQ(b->files[0].name, zipped);
  // A gzip of two members reads as one stream.
  writeBytes(zipped, gzipOf("960315,USA,ISR,042\n") + gzipOf("960316,ISR,PAL,223\n"));
  const auto two = load({zipped});
  ASSERT_TRUE(two) << refusalOf(two);
  expectSameTables(a->table, two->table);
}

// The exact-sum refusal of a weight names the file and record of the first event, in the order
// of the inputs, that carries it: alike whether the events are loaded into a table first or
// summed as they are read, in blocks of 4 KiB so that the record lies in a later block.
TEST(FeedFormats, AWeightBeyondExactSumsIsNamedByItsFirstRecord) {
  ScratchDir dir;
  // Records 1 to 500 weigh 1 (19 bytes each, so three blocks); 501 and 502 weigh 1e30.
  std::string many;
  for (int i = 0; i < 500; ++i) many += "19930105,A,B,042,1\n";
  many += "19930106,A,B,042,1e30\n19930107,A,B,042,1e30\n";
  const std::string late = dir.file("late.csv"), early = dir.file("early.csv"), plain = dir.file("plain.csv");
  writeBytes(late, many);
  writeBytes(early, "19930108,A,B,042,1e30\n");
  writeBytes(plain, "19930105,A,B,042,1\n19930106,A,B,042,2\n19930107,A,B,190,3\n");
  // Its second member carries ten decimals in records 2 and 3.
  const std::string zipped = dir.file("two.zip");
  writeBytes(zipped, zipOf({{"x.csv", "19930105,A,B,190,3\n19930106,A,B,042,2\n"},
                            {"y.csv",
                             "19930105,A,B,042,2\n19930106,A,B,190,0.0000000001\n"
                             "19930107,A,B,190,0.0000000001\n"}}));
  const std::string beyond = " Is Beyond 64-Bit Range.";
  struct Case {
    std::vector<std::string> files;
    std::string line;
  };
  const Case cases[] = {
      {{late}, late + ", Record 501: Weight 1e30" + beyond},
      {{late, early}, late + ", Record 501: Weight 1e30" + beyond},
      {{early, late}, early + ", Record 1: Weight 1e30" + beyond},
      {{plain, zipped}, zipped + " (y.csv), Record 2: Weight 0.0000000001 Has More Than 9 Decimals."},
  };
  EventReadOptions read;
  read.columns = {"1", "2", "3", "4", "5"};
  read.stream.blockBytes = 4096;
  DyadList dyads;
  addDyad(dyads, "A", "B");
  AnalysisOptions options;
  options.sums = SumPrecision::kExact;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.front());
    const std::string want = "Exact Sums Not Computed.  " + c.line;
    OutputRequest request;
    request.weightsFromEvents = true;
    request.dyads = &dyads;
    request.period = PeriodChoice{};  // one day
    request.options = options;
    request.target.path = "/nowhere/table.txt";
    const auto loaded = load(c.files, read);
    ASSERT_TRUE(loaded) << refusalOf(loaded);
    const StreamedEvents held = listHeldEvents(loaded->table, request);
    request.lists = &held;
    const Result<ComputedTables> whole = computeTables(request);
    ASSERT_FALSE(whole);
    EXPECT_EQ(statusLine(whole.refusal()), want);
    std::vector<EventInput> inputs;
    for (const std::string& f : c.files) inputs.push_back({f, -1});
    DyadListSink sink(dyads, options, processHashSeed());
    const Result<EventsRead> streamedRead = streamEventInputs(inputs, read, sink);
    ASSERT_TRUE(streamedRead) << statusLine(streamedRead.refusal());
    const StreamedEvents streamed = sink.finish();
    request.lists = &streamed;
    const Result<ComputedTables> lists = computeTables(request);
    ASSERT_FALSE(lists);
    EXPECT_EQ(statusLine(lists.refusal()), want);
  }
  // Read whole, in one piece.
  const auto one = parseEventBytes(many, "many.csv", read);
  ASSERT_TRUE(one) << statusLine(one.refusal());
  OutputRequest request;
  request.weightsFromEvents = true;
  request.dyads = &dyads;
  request.period = PeriodChoice{};  // one day
  request.options = options;
  request.target.path = "/nowhere/table.txt";
  const StreamedEvents held = listHeldEvents(*one, request);
  request.lists = &held;
  const Result<ComputedTables> tables = computeTables(request);
  ASSERT_FALSE(tables);
  EXPECT_EQ(statusLine(tables.refusal()), "Exact Sums Not Computed.  many.csv, Record 501: Weight 1e30" + beyond);
}

}  // namespace
}  // namespace tallymill
