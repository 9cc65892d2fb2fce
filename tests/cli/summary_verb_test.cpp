// tallymill-cli inspect: what it says of the real samples, checked against a plain count of
// their lines, and of small files worked out by hand.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli_run.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

using testing::CliRun;
CliRun run(std::vector<std::string> args) { return testing::runCliWith(std::move(args)); }

std::vector<std::string> split(const std::string& line, char at) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, at)) fields.push_back(field);
  if (!line.empty() && line.back() == at) fields.emplace_back();
  return fields;
}

//! How a sample's lines are laid out, for the plain count.
struct Layout {
  char delimiter;
  bool header;
  std::size_t date, source, target;  // field positions from 0
  std::string missing;               // a missing actor besides the empty field
  bool coderOutput = false;          // DOC--DOC lines are documentation
  int keepIfOne = -1;                // counts only the rows whose field at this position is "1"
};

struct Plain {
  std::uint64_t rows = 0, withoutActor = 0;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> actors;  // name -> (as source, as target)
  std::map<std::string, std::uint64_t> pairs;
  std::string first, last;  // ISO dates
};

std::string isoOf(const std::string& date) {
  std::string d;
  for (const char c : date) {
    if (c != '-') d += c;
  }
  if (d.size() == 6) d = (d.substr(0, 2) >= "30" ? "19" : "20") + d;
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

Plain plainCount(const std::string& path, const Layout& layout) {
  Plain p;
  std::istringstream in(readBytes(path));
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first && layout.header) {
      first = false;
      continue;
    }
    first = false;
    std::vector<std::string> f = split(line, layout.delimiter);
    for (std::string& x : f) {  // fields are read trimmed of spaces
      x.erase(0, x.find_first_not_of(' '));
      x.erase(x.find_last_not_of(' ') + 1);
    }
    const std::string& s = f[layout.source];
    const std::string& t = f[layout.target];
    if (layout.coderOutput && s == "DOC" && t == "DOC") continue;
    if (layout.keepIfOne >= 0 && f[static_cast<std::size_t>(layout.keepIfOne)] != "1") continue;
    ++p.rows;
    const std::string date = isoOf(f[layout.date]);
    if (p.first.empty() || date < p.first) p.first = date;
    if (p.last.empty() || date > p.last) p.last = date;
    const bool hasS = !s.empty() && s != layout.missing;
    const bool hasT = !t.empty() && t != layout.missing;
    if (hasS) ++p.actors[s].first;
    if (hasT) ++p.actors[t].second;
    if (hasS && hasT) ++p.pairs[s + "--" + t];
    if (!hasS || !hasT) ++p.withoutActor;
  }
  return p;
}

//! A number after its label in the summary's text: "  rows read     54466".
std::string field(const std::string& text, const std::string& label) {
  const std::size_t at = text.find("  " + label + " ");
  if (at == std::string::npos) return "(no " + label + ")";
  const std::size_t start = text.find_first_not_of(' ', at + 2 + label.size());
  return text.substr(start, text.find('\n', start) - start);
}

TEST(Inspect, RealSamplesAgreeWithAPlainCountOfTheirLines) {
  const std::string real = TALLYMILL_REAL_DATA;
  struct Row {
    std::string file;
    std::string format;
    Layout layout;
  };
  const Row rows[] = {
      {"gulf.weis.csv", "Classic", {',', false, 0, 1, 2, ""}},
      {"balkans.weis.csv", "Classic", {',', false, 0, 1, 2, ""}},
      {"casia.weis.csv", "Classic", {',', false, 0, 1, 2, ""}},
      {"levant.cameo.csv", "Classic", {',', false, 0, 1, 2, ""}},
      {"turkey.cameo.csv", "Classic", {',', false, 0, 1, 2, ""}},
      {"original/events-pkg/levant.cameo.top1000.txt", "Classic", {'\t', false, 0, 1, 2, "", true}},
      {"original/gdelt/gdelt1.events.sample.tsv", "GDELT 1.0", {'\t', false, 1, 5, 15, ""}},
      {"original/gdelt/gdelt2.events.sample.tsv", "GDELT 2.0", {'\t', false, 1, 5, 15, ""}},
      {"original/icews-pkg/events.2018.sample.tab", "ICEWS", {'\t', true, 1, 2, 8, "NA"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = real + "/" + row.file;
    const Plain plain = plainCount(path, row.layout);
    ASSERT_GT(plain.rows, 0U);

    // Every actor with its counts, one a line.
    const CliRun list = run({"inspect", path, "--actors-list"});
    ASSERT_EQ(list.status, 0) << list.err;
    std::string expected;
    for (const auto& [name, counts] : plain.actors) {
      expected += name + "\t" + std::to_string(counts.first) + "\t" + std::to_string(counts.second) + "\n";
    }
    EXPECT_EQ(list.out, expected);

    // The summary: rows, dates, missing actors, distinct actors and pairs, and the top pair.
    const CliRun summary = run({"inspect", path, "--top", "1"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    const std::string& text = summary.out;
    EXPECT_EQ(field(text, "format"), row.format);
    EXPECT_EQ(field(text, "rows read"), std::to_string(plain.rows));
    EXPECT_EQ(field(text, "rows skipped"), "0");
    EXPECT_EQ(field(text, "dates"), plain.first + " to " + plain.last);
    EXPECT_EQ(field(text, "without a source or target"), std::to_string(plain.withoutActor));
    EXPECT_EQ(field(text, "distinct actors"), std::to_string(plain.actors.size()));
    EXPECT_EQ(field(text, "distinct pairs"), std::to_string(plain.pairs.size()));
    std::uint64_t most = 0;
    std::string mostPair;
    for (const auto& [pair, n] : plain.pairs) {
      if (n > most) most = n, mostPair = pair;  // the first in byte order among equals
    }
    std::string count = std::to_string(most);
    count.insert(0, count.size() < 10 ? 10 - count.size() : 0, ' ');
    EXPECT_NE(text.find("most frequent pairs (1 of " + std::to_string(plain.pairs.size()) + ")\n" + count + "  " +
                        mostPair + "\n"),
              std::string::npos)
        << text;
  }
}

// Row filters: the GDELT samples' root events (field 26, IsRootEvent), counted by a plain loop.
TEST(Inspect, RowFiltersLeaveOutWhatAPlainCountLeavesOut) {
  const std::string real = TALLYMILL_REAL_DATA;
  for (const char* file : {"original/gdelt/gdelt1.events.sample.tsv", "original/gdelt/gdelt2.events.sample.tsv"}) {
    SCOPED_TRACE(file);
    const std::string path = real + "/" + file;
    const Plain all = plainCount(path, {'\t', false, 1, 5, 15, ""});
    const Plain roots = plainCount(path, {'\t', false, 1, 5, 15, "", false, 25});
    ASSERT_GT(roots.rows, 0U);
    ASSERT_LT(roots.rows, all.rows);
    const CliRun r = run({"inspect", path, "--where", "IsRootEvent=1", "--top", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(field(r.out, "rows read"), std::to_string(roots.rows));
    EXPECT_EQ(field(r.out, "left out by the filters"), std::to_string(all.rows - roots.rows));
    EXPECT_EQ(field(r.out, "distinct pairs"), std::to_string(roots.pairs.size()));
  }
}

// Two files, a date window, a scale and a top of 2, worked out by hand:
//   a.csv  930105 USA ISR 10 | 930107 USA EGY 20 | 930112 EGY ISR 10 | 930119 USA ISR 999
//   b.csv  930203 ISR USA 20 | 930301 USA ISR 10
// --from 1993-01-07 leaves out the first event; of the other five USA is a source 3 times, ISR a
// target 3 times, USA--ISR a pair twice, codes 10 and 20 twice each, 999 (no scale value) once;
// equal counts go by name. --to 1993-01-07 keeps the first two events only.
TEST(Inspect, SumsUpSeveralFilesInTextAndJson) {
  ScratchDir dir;
  const std::string a = dir.file("a.csv"), b = dir.file("b.csv"), scale = dir.file("scale.csv");
  writeBytes(a, "930105,USA,ISR,10\n930107,USA,EGY,20\n930112,EGY,ISR,10\n930119,USA,ISR,999\n");
  writeBytes(b, "930203,ISR,USA,20\n930301,USA,ISR,10\n");
  writeBytes(scale, "10,1.5\n20,-2.5\n");
  const CliRun text = run({"inspect", a, b, "--from", "1993-01-07", "--top", "2", "--scale", scale});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, a + R"(
  format                        Classic
  rows read                     4
  rows skipped                  0
  outside the date window       1
  dates                         1993-01-05 to 1993-01-19
  without a source or target    0
)" + b + R"(
  format                        Classic
  rows read                     2
  rows skipped                  0
  outside the date window       0
  dates                         1993-02-03 to 1993-03-01
  without a source or target    0
all files
  events counted                5
  dates                         1993-01-07 to 1993-03-01
  without a source              0
  without a target              0
  distinct actors               3
  distinct codes                3
  distinct pairs                4

most frequent sources (2 of 3)
         3  USA
         1  EGY

most frequent targets (2 of 3)
         3  ISR
         1  EGY

most frequent pairs (2 of 4)
         2  USA--ISR
         1  EGY--ISR

most frequent codes (2 of 3)
         2  10
         2  20

codes without a scale value (1 of 1)
         1  999
)");
  const CliRun json = run({"inspect", a, b, "--to", "1993-01-07", "--top", "1", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\n  \"files\": [\n    {\"name\": \"" + a +
                "\", \"format\": \"classic\", \"rows\": 4, \"skipped\": 0, \"filtered\": 0, \"outsideWindow\": 2, "
                "\"first\": \"1993-01-05\", \"last\": \"1993-01-19\", \"withoutSourceOrTarget\": 0},\n"
                "    {\"name\": \"" +
                b +
                "\", \"format\": \"classic\", \"rows\": 2, \"skipped\": 0, \"filtered\": 0, \"outsideWindow\": 2, "
                "\"first\": \"1993-02-03\", \"last\": \"1993-03-01\", \"withoutSourceOrTarget\": 0}\n"
                "  ],\n  \"rows\": 6,\n  \"counted\": 2,\n  \"first\": \"1993-01-05\", \"last\": "
                "\"1993-01-07\",\n  \"withoutSource\": 0,\n  \"withoutTarget\": 0,\n  \"actors\": 3,\n"
                "  \"codes\": 2,\n  \"pairs\": 2,\n"
                "  \"topSources\": [\n    {\"name\": \"USA\", \"count\": 2}\n  ],\n"
                "  \"topTargets\": [\n    {\"name\": \"EGY\", \"count\": 1}\n  ],\n"
                "  \"topPairs\": [\n    {\"source\": \"USA\", \"target\": \"EGY\", \"count\": 1}\n  ],\n"
                "  \"topCodes\": [\n    {\"code\": \"10\", \"count\": 1}\n  ]\n}\n");
}

// Names that would break a line or a JSON string: quoted classic fields holding a tab, a
// backslash, a control byte and a byte that is no UTF-8.
TEST(Inspect, NamesStayOneLineAndValidJson) {
  ScratchDir dir;
  const std::string a = dir.file("a.csv");
  writeBytes(a, "930105,\"A\tB\",\"Q\\\x01\xff\",10\n");
  const CliRun list = run({"inspect", a, "--actors-list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "A\\tB\t1\t0\nQ\\\\\x01\xff\t0\t1\n");
  const CliRun json = run({"inspect", a, "--json", "--top", "1"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"name\": \"A\\u0009B\", \"count\": 1}"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("{\"name\": \"Q\\\\\\u0001\xEF\xBF\xBD\", \"count\": 1}"), std::string::npos) << json.out;
}

// A zip of two ICEWS members, the second with a row of 19 fields: each member is a file of its
// own, the bad row refuses the read or, with --skip-bad-rows, is counted as skipped.
TEST(Inspect, EachMemberIsAFileAndSkippedRowsAreCounted) {
  const std::string zip = std::string(TALLYMILL_FORMAT_FIXTURES) + "/icews_broken_member.zip";
  const CliRun refused = run({"inspect", zip});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Data Input Cancelled.  " + zip + " (events.2018.b.tab), Record 3: 19 Fields, Not 20.\n");
  const CliRun r = run({"inspect", zip, "--skip-bad-rows", "--json", "--top", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string member = "\", \"format\": \"icews\", \"rows\": ";
  EXPECT_NE(r.out.find("{\"name\": \"" + zip + " (events.2018.a.tab)" + member +
                       "5, \"skipped\": 0, \"filtered\": 0, \"outsideWindow\": 0, \"first\": \"2018-06-01\", \"last\": "
                       "\"2018-06-01\", \"withoutSourceOrTarget\": 2},\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"name\": \"" + zip + " (events.2018.b.tab)" + member +
                       "2, \"skipped\": 1, \"filtered\": 0, \"outsideWindow\": 0, \"first\": \"2018-06-01\", \"last\": "
                       "\"2018-06-01\", \"withoutSourceOrTarget\": 0}\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"rows\": 7,\n"), std::string::npos);
}

TEST(Inspect, UsageErrorsAndRefusals) {
  ScratchDir dir;
  const std::string a = dir.file("a.csv");
  writeBytes(a, "930105,USA,ISR,10\n");
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Row rows[] = {
      {{"inspect"}, 2, "tallymill-cli inspect: inspect needs an event file (or - for standard input)\n"},
      {{"inspect", a, "--top"}, 2, "tallymill-cli inspect: --top needs a value\n"},
      {{"inspect", a, "--top", "-1"},
       2,
       "tallymill-cli inspect: --top needs a whole number of entries, 0 or more, not -1\n"},
      {{"inspect", a, "--format", "--json"},
       2,
       "tallymill-cli inspect: --format needs a value, not the option --json\n"},
      {{"inspect", a, "--format", "csv"},
       2,
       "tallymill-cli inspect: --format must be auto, classic, gdelt1, gdelt2, icews, polecat, phoenix or columns, "
       "not \"csv\"\n"},
      {{"inspect", a, "--period", "week"},
       2,
       "tallymill-cli inspect: inspect takes event files and --format, --columns, --delimiter, --header, "
       "--no-header, --actors, --weight-column, --where, --skip-bad-rows, --from, --to, --scale, --top, --actors-list "
       "and --json, not --period\n"},
      {{"inspect", a, "--where", "IsRootEvent"},
       2,
       "tallymill-cli inspect: --where needs NAME OP VALUE, OP one of = != < <= > >= ~, not \"IsRootEvent\"\n"},
      {{"inspect", a, "--from", "1993-02-01", "--to", "1993-01-01"},
       2,
       "tallymill-cli inspect: --from must not be after --to\n"},
      {{"inspect", a, "--delimiter", "tab"}, 2, "tallymill-cli inspect: --delimiter is for --format columns only\n"},
      {{"inspect", dir.file("none.csv")}, 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    const CliRun r = run(row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, "");
    if (row.status == 2) {
      EXPECT_EQ(r.err, row.err + "Try 'tallymill-cli --help'.\n");
    } else {
      EXPECT_NE(r.err.find("none.csv"), std::string::npos) << r.err;  // the load's refusal names the file
    }
  }
}

}  // namespace
}  // namespace tallymill
