// tallymill-cli --by: each dyad's value split by the class of its events' codes, worked out by
// hand on a small file; class tables and their faults; both list builders alike; and GDELT's own
// QuadClass column against the quad table.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "real_data.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::CliRun;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

CliRun run(std::vector<std::string> args) { return testing::runCliWith(std::move(args)); }

//! Seven events over two weeks from Monday 4 January 1993, and their weights.
//!
//!   date    source target code  weight  root  quad
//!   930104  USA    ISR    010      1    01    verbal-cooperation
//!   930104  USA    ISR    0211     2    02    verbal-cooperation
//!   930105  USA    ISR    190    -10    19    material-conflict
//!   930105  ISR    USA    0874     3    08    material-cooperation
//!   930111  USA    ISR    120     -4    12    verbal-conflict
//!   930111  USA    ISR    7        1    -     -
//!   930112  USA    ISR    99       1    99    -
struct Files {
  ScratchDir dir;
  std::string events = dir.file("events.txt");
  std::string scale = dir.file("scale.txt");
  std::string out = dir.file("t.csv");
  Files() {
    writeBytes(events,
               "930104,USA,ISR,010\n930104,USA,ISR,0211\n930105,USA,ISR,190\n930105,ISR,USA,0874\n"
               "930111,USA,ISR,120\n930111,USA,ISR,7\n930112,USA,ISR,99\n");
    writeBytes(scale, "010,1\n0211,2\n190,-10\n0874,3\n120,-4\n99,1\n7,1\n");
  }
  //! Weekly periods (7 days from the first date: two periods) of the dyads given.
  std::vector<std::string> with(std::vector<std::string> more) const {
    std::vector<std::string> args = {"--events", events, "--scale", scale, "--period", "Custom", "--days", "7"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

TEST(Breakdown, EachDyadsValueIsSplitByClass) {
  Files f;
  const auto header = [&](const std::string& dyad) {
    std::string h;
    for (const char* c : {"verbal-cooperation", "material-cooperation", "verbal-conflict", "material-conflict"}) {
      h += ",\"" + dyad + ":" + c + "\"";
    }
    return h;
  };
  struct Row {
    const char* what;
    std::vector<std::string> more;
    std::string table;
    std::string lines;  // after the options line
  };
  const std::string unclassed = "2 Counted Events Have No Class and Count in None.  Codes: 7 (1), 99 (1).\n";
  const Row rows[] = {
      {"quad sums, wide",
       {"--dyad", "USA", "ISR", "--dyad", "All", "All", "--by", "quad"},
       "\"Date\"" + header("USA--ISR") + header("All--All") +
           "\r\n1/4/1993,3,0,0,-10,3,3,0,-10\r\n1/11/1993,0,0,-4,0,0,0,-4,0\r\n",
       "Options in Force: Breakdown by Quad Class.\n"},
      {"quad means: no event, no value",
       {"--dyad", "USA", "ISR", "--by", "quad", "--statistic", "mean"},
       "\"Date\"" + header("USA--ISR") + "\r\n1/4/1993,1.5,,,-10\r\n1/11/1993,,,-4,\r\n",
       "Options in Force: Statistic Mean; Breakdown by Quad Class.\n"},
      {"roots of the counted events, in byte order, long",
       {"--dyad", "USA", "ISR", "--by", "root", "--statistic", "count", "--layout", "long", "--fill", "events"},
       "period_start,period_end,source,target,class,value,events\n"
       "1993-01-04,1993-01-10,USA,ISR,01,1,1\n1993-01-04,1993-01-10,USA,ISR,02,1,1\n"
       "1993-01-04,1993-01-10,USA,ISR,19,1,1\n1993-01-11,1993-01-17,USA,ISR,12,1,1\n"
       "1993-01-11,1993-01-17,USA,ISR,99,1,1\n",
       "Options in Force: Statistic Count; Breakdown by CAMEO Root.\n"},
      {"every code, exact sums, total events",
       {"--dyad", "All", "USA", "--by", "code", "--sums", "exact", "--total-events"},
       "\"Date\",\"All--USA:0874\",\"Total Events\"\r\n1/4/1993,3,4\r\n1/11/1993,0,3\r\n",
       "Options in Force: Exact Sums; Breakdown by Event Code.\n"},
      {"penta: 01 and 02 are neutral",
       {"--dyad", "USA", "ISR", "--by", "penta", "--statistic", "count", "--undirected"},
       "\"Date\",\"USA<->ISR:neutral\",\"USA<->ISR:verbal-cooperation\",\"USA<->ISR:material-cooperation\","
       "\"USA<->ISR:verbal-conflict\",\"USA<->ISR:material-conflict\"\r\n1/4/1993,2,0,1,0,1\r\n"
       "1/11/1993,0,0,0,1,0\r\n",
       "Options in Force: Statistic Count; Undirected Dyads; Breakdown by Penta Class.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> args = f.with(row.more);
    args.insert(args.end(), {"--out", f.out});
    const CliRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(f.out), row.table);
    // The roots leave out only code 7; every code leaves out none; the others 7 and 99.
    const std::string note = std::string(row.what).rfind("roots", 0) == 0
                                 ? "1 Counted Events Have No Class and Count in None.  Codes: 7 (1).\n"
                             : std::string(row.what).rfind("every code", 0) == 0 ? ""
                                                                                 : unclassed;
    EXPECT_EQ(r.err, row.lines + f.out + " Successfully Created\n" + note);
  }
}

TEST(Breakdown, AClassTableMatchesTheExactCodeThenTheLongestPrefix) {
  Files f;
  const std::string table = f.dir.file("classes.csv");
  // 010 is listed itself; 0211 and 0874 fall under 0*, 190 and 120 under 1*; 01* takes none of
  // these, yet it is a class of the table and has its column.
  writeBytes(table, "0*,low\n01*,one\n010,exact\n\"1*\",high\n0*,low\n");
  const CliRun r = run(f.with({"--dyad", "USA", "ISR", "--undirected", "--by", table, "--out", f.out}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readBytes(f.out),
            "\"Date\",\"USA<->ISR:low\",\"USA<->ISR:one\",\"USA<->ISR:exact\",\"USA<->ISR:high\"\r\n"
            "1/4/1993,5,0,1,-10\r\n1/11/1993,0,0,0,-4\r\n");
  EXPECT_EQ(r.err,
            "Options in Force: Undirected Dyads; Breakdown by " + table + ".\n" + f.out +
                " Successfully Created\n2 Counted Events Have No Class and Count in None.  Codes: 7 (1), 99 (1).\n");

  // "*" alone covers every code: no line then.
  writeBytes(table, "*,any\n");
  const CliRun every = run(f.with({"--dyad", "USA", "ISR", "--by", table, "--statistic", "count", "--out", f.out}));
  ASSERT_EQ(every.status, 0) << every.err;
  EXPECT_EQ(readBytes(f.out), "\"Date\",\"USA--ISR:any\"\r\n1/4/1993,3\r\n1/11/1993,3\r\n");
  EXPECT_EQ(every.err.find("No Class"), std::string::npos) << every.err;
}

TEST(Breakdown, BadClassTablesAreRefusedWithTheirFileAndRecord) {
  Files f;
  const std::string table = f.dir.file("classes.csv");
  const std::string opening = "Class Table Input Cancelled.  " + table;
  struct Row {
    const char* bytes;  // nullptr: no such file
    std::string line;
  };
  const Row rows[] = {
      {"01,a\n,b\n", opening + ", Record 2: Code Empty."},
      {"01,a\n02,\n", opening + ", Record 2: Class of Code 02 Empty."},
      {"0*1,a\n", opening + ", Record 1: Code 0*1 Has a * Before Its End."},
      {"01,a\n02,b\n01,c\n", opening + ", Record 3: Code 01 Listed Again, With Class c."},
      {"01*,a\n01*,b\n", opening + ", Record 2: Code 01* Listed Again, With Class b."},
      {"01,\"a\n", opening + ", Record 1: Quote Not Closed."},
      {"\n\n", opening + " Holds No Records."},
      {nullptr, opening + " Could Not Be Read: File Does Not Exist."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::filesystem::remove(table);
    if (row.bytes != nullptr) writeBytes(table, row.bytes);
    writeBytes(f.out, "old table");
    const CliRun r = run(f.with({"--dyad", "USA", "ISR", "--by", table, "--out", f.out}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(row.line + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(f.out), "old table");
  }
  // A table is an input: the run never writes over it.
  writeBytes(table, "01*,a\n");
  const CliRun over = run(f.with({"--dyad", "USA", "ISR", "--by", table, "--out", table}));
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(readBytes(table), "01*,a\n");

  for (const auto& args :
       {std::vector<std::string>{"--by", ""}, std::vector<std::string>{"--by", "quad", "--by", "root"}}) {
    std::vector<std::string> all = f.with({"--dyad", "USA", "ISR", "--out", f.out});
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_EQ(run(all).status, 2);
  }
}

TEST(Breakdown, StreamedAndInMemoryRunsWriteTheSameBytes) {
  Files f;
  const std::string kept = f.dir.file("kept.csv");
  const std::vector<std::vector<std::string>> rows = {
      {"--dyad", "USA", "ISR", "--dyad", "All", "USA", "--by", "quad", "--one-a-day"},
      {"--panel", "pairs", "--layout", "long", "--by", "root", "--total-events", "--statistic", "mean"},
      {"--panel", "sources", "--undirected", "--layout", "long", "--fill", "events", "--by", "code"},
  };
  for (const auto& more : rows) {
    std::vector<std::string> args = f.with(more);
    args.insert(args.end(), {"--out", f.out});
    const CliRun a = run(args);
    args.back() = kept;
    args.push_back("--in-memory");
    const CliRun b = run(args);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(readBytes(f.out), readBytes(kept));
    // A wide table's columns, or a long table's class column.
    EXPECT_NE(readBytes(f.out).find(more[0] == "--dyad" ? "\"USA--ISR:verbal-cooperation\"" : ",class,"),
              std::string::npos);
  }
  // A Range: every length's table, each split alike.
  std::vector<std::string> range = {"--events", f.events,   "--scale", f.scale, "--dyad", "USA", "ISR",
                                    "--period", "Range",    "--min",   "1",     "--max",  "3",   "--by",
                                    "quad",     "--layout", "long",    "--out", f.out};
  ASSERT_EQ(run(range).status, 0);
  range.back() = kept;
  range.push_back("--in-memory");
  ASSERT_EQ(run(range).status, 0);
  EXPECT_EQ(readBytes(f.out), readBytes(kept));
}

//! The fields of a tab-separated line.
std::vector<std::string> tabFields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

TEST(Breakdown, GdeltQuadColumnsEqualTheCountsOfItsOwnQuadClassColumn) {
  ScratchDir dir;
  const std::string out = dir.file("t.csv");
  const std::array<const char*, 4> names = {"verbal-cooperation", "material-cooperation", "verbal-conflict",
                                            "material-conflict"};
  for (const char* sample : {"original/gdelt/gdelt1.events.sample.tsv", "original/gdelt/gdelt2.events.sample.tsv"}) {
    SCOPED_TRACE(sample);
    const std::string path = testing::realData(sample);
    // QuadClass is the 30th field of GDELT 1.0 and 2.0 alike.
    std::map<std::string, std::uint64_t> byColumn;
    std::stringstream lines(readBytes(path));
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> fields = tabFields(line);
      ASSERT_GE(fields.size(), 30u);
      const int quad = std::stoi(fields[29]);
      ASSERT_TRUE(quad >= 1 && quad <= 4) << line;
      ++byColumn[names[static_cast<std::size_t>(quad - 1)]];
    }
    const CliRun r = run({"--events", path, "--statistic", "count", "--dyad", "All", "All", "--by", "quad", "--period",
                          "Custom", "--days", "100000", "--layout", "long", "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("No Class"), std::string::npos) << r.err;
    std::map<std::string, std::uint64_t> byTable;
    std::stringstream rows(readBytes(out));
    std::string row;
    std::getline(rows, row);  // the header
    while (std::getline(rows, row)) {
      // period_start,period_end,source,target,class,value,events
      std::vector<std::string> fields;
      std::stringstream in(row);
      for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
      ASSERT_EQ(fields.size(), 7u) << row;
      if (fields[6] != "0") byTable[fields[4]] += std::stoull(fields[6]);
    }
    EXPECT_EQ(byTable, byColumn);
    EXPECT_GE(byColumn.size(), 3u);  // the samples hold more than one class
  }
}

//! A GDELT 2.0 file of seven events over two weeks from Monday 4 January 1993, each with its
//! own class in QuadClass (field 30), and their weights by scale:
//!
//!   date      source target code  QuadClass  weight
//!   19930104  USA    ISR    010   1            1
//!   19930104  USA    ISR    0211  1            2
//!   19930105  USA    ISR    190   4          -10
//!   19930105  USA    ISR    190   (empty)    -10
//!   19930111  USA    ISR    120   3           -4
//!   19930111  ISR    USA    0874  2            3
//!   19930112  USA    ISR    010   2            1    (010 in another class than on 4 January)
struct GdeltFiles {
  ScratchDir dir;
  std::string events = dir.file("events.tsv");
  std::string scale = dir.file("scale.txt");
  std::string out = dir.file("t.csv");
  GdeltFiles() {
    const char* rows[][5] = {{"19930104", "USA", "ISR", "010", "1"}, {"19930104", "USA", "ISR", "0211", "1"},
                             {"19930105", "USA", "ISR", "190", "4"}, {"19930105", "USA", "ISR", "190", ""},
                             {"19930111", "USA", "ISR", "120", "3"}, {"19930111", "ISR", "USA", "0874", "2"},
                             {"19930112", "USA", "ISR", "010", "2"}};
    std::string bytes;
    int id = 0;
    for (const auto& row : rows) {
      std::vector<std::string> fields(61);
      fields[0] = std::to_string(++id);
      fields[1] = row[0];
      fields[5] = row[1];
      fields[15] = row[2];
      fields[26] = row[3];
      fields[29] = row[4];
      for (std::size_t k = 0; k < fields.size(); ++k) bytes += (k > 0 ? "\t" : "") + fields[k];
      bytes += '\n';
    }
    writeBytes(events, bytes);
    writeBytes(scale, "010,1\n0211,2\n190,-10\n0874,3\n120,-4\n");
  }
  std::vector<std::string> with(std::vector<std::string> more) const {
    std::vector<std::string> args = {"--events", events, "--scale", scale, "--period", "Custom", "--days", "7"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"--out", out});
    return args;
  }
};

TEST(BreakdownByColumn, EachEventTakesTheClassOfItsRow) {
  GdeltFiles f;
  const std::string load = f.events + ": GDELT 2.0, 7 Events, 1/4/1993 to 1/12/1993, 0 Without a Source or Target.\n";
  const std::string unclassed = "1 Counted Events Have No Class and Count in None.  Codes: 190 (1).\n";
  struct Row {
    const char* what;
    std::vector<std::string> more;
    std::string table;
    std::string options;
  };
  const Row rows[] = {
      {"sums by name, wide: one code in two classes",
       {"--dyad", "USA", "ISR", "--dyad", "All", "All", "--by-column", "QuadClass"},
       "\"Date\",\"USA--ISR:1\",\"USA--ISR:2\",\"USA--ISR:3\",\"USA--ISR:4\",\"All--All:1\",\"All--All:2\","
       "\"All--All:3\",\"All--All:4\"\r\n1/4/1993,3,0,0,-10,3,0,0,-10\r\n1/11/1993,0,1,-4,0,0,4,-4,0\r\n",
       "Options in Force: Breakdown by Column QuadClass.\n"},
      {"counts by number, long, undirected",
       {"--dyad", "USA", "ISR", "--undirected", "--by-column", "30", "--statistic", "count", "--layout", "long",
        "--fill", "events"},
       "period_start,period_end,source,target,class,value,events\n"
       "1993-01-04,1993-01-10,USA,ISR,1,2,2\n1993-01-04,1993-01-10,USA,ISR,4,1,1\n"
       "1993-01-11,1993-01-17,USA,ISR,2,2,2\n1993-01-11,1993-01-17,USA,ISR,3,1,1\n",
       "Options in Force: Statistic Count; Undirected Dyads; Breakdown by Column 30.\n"},
      {"one a day compares the code, not its class; exact sums",
       {"--dyad", "USA", "ISR", "--by-column", "quadclass", "--one-a-day", "--sums", "exact"},
       "\"Date\",\"USA--ISR:1\",\"USA--ISR:2\",\"USA--ISR:3\",\"USA--ISR:4\"\r\n1/4/1993,3,0,0,-10\r\n"
       "1/11/1993,0,1,-4,0\r\n",
       "Options in Force: One Event a Day; Exact Sums; Breakdown by Column quadclass.\n"
       "1 Duplicate Events Not Counted (Same Date, Source, Target and Code).\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const CliRun r = run(f.with(row.more));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(f.out), row.table);
    EXPECT_NE(r.err.find(load + row.options + f.out + " Successfully Created\n"), std::string::npos) << r.err;
    // The 190 of 5 January with an empty QuadClass counts in none (with one a day it is the
    // duplicate of the 190 before it).
    const bool once = std::string(row.what).rfind("one a day", 0) == 0;
    EXPECT_EQ(r.err.find("No Class") != std::string::npos, !once) << r.err;
    if (!once) {
      EXPECT_NE(r.err.find(unclassed), std::string::npos) << r.err;
    }
  }
}

TEST(BreakdownByColumn, UsageErrorsAndRefusedFiles) {
  GdeltFiles f;
  const std::string classic = f.dir.file("classic.txt");
  writeBytes(classic, "930104,USA,ISR,010\n");
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Row rows[] = {
      {f.with({"--dyad", "USA", "ISR", "--by-column", "QuadClass", "--by", "quad"}), 2,
       "tallymill-cli: --by and --by-column exclude each other\n"},
      {f.with({"--dyad", "USA", "ISR", "--by-column", "QuadClass", "--format", "classic"}), 2,
       "tallymill-cli: --by-column is for the feed formats and --format columns: a classic file has no columns\n"},
      {f.with({"--dyad", "USA", "ISR", "--by-column", ""}), 2,
       "tallymill-cli: --by-column needs a column: a number from 1 or a name\n"},
      {f.with({"--dyad", "USA", "ISR", "--by-column", "Quad"}), 1,
       "Data Input Cancelled.  " + f.events + ": GDELT 2.0 Has No Column Quad.\n"},
      {f.with({"--dyad", "USA", "ISR", "--by-column", "62"}), 1,
       "Data Input Cancelled.  " + f.events + ", Record 1: No Column 62 in 61 Fields.\n"},
      {{"--events", classic, "--scale", f.scale, "--period", "Custom", "--days", "7", "--dyad", "USA", "ISR",
        "--by-column", "4", "--out", f.out},
       1,
       "Data Input Cancelled.  " + classic + ": A Classic File Has No Column for the Breakdown.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    writeBytes(f.out, "old table");
    const CliRun r = run(row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(f.out), "old table");
  }
}

TEST(BreakdownByColumn, StreamedAndInMemoryRunsWriteTheSameBytes) {
  GdeltFiles f;
  const std::string kept = f.dir.file("kept.csv");
  const std::vector<std::vector<std::string>> rows = {
      {"--dyad", "USA", "ISR", "--dyad", "All", "USA", "--by-column", "QuadClass", "--statistic", "mean"},
      {"--panel", "pairs", "--layout", "long", "--by-column", "30", "--total-events", "--record"},
      {"--panel", "sources", "--undirected", "--layout", "long", "--by-column", "EventCode", "--sums", "exact"},
      {"--dyad", "USA", "ISR", "--by-column", "QuadClass", "--weight-column", "goldstein"},
  };
  for (auto more : rows) {
    SCOPED_TRACE(more[more.size() - 1]);
    std::vector<std::string> args = f.with(more);
    if (more.back() == "goldstein") args.erase(args.begin() + 2, args.begin() + 4);  // no scale then
    const CliRun a = run(args);
    args.back() = kept;
    args.push_back("--in-memory");
    const CliRun b = run(args);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(readBytes(f.out), readBytes(kept));
    EXPECT_TRUE(readBytes(f.out).find(":1\"") != std::string::npos ||
                readBytes(f.out).find(",1,") != std::string::npos ||
                readBytes(f.out).find(",010,") != std::string::npos)
        << readBytes(f.out);
  }
  // A Range: every length's table, each split alike.
  std::vector<std::string> range = {"--events", f.events,      "--scale",   f.scale, "--dyad", "USA", "ISR",
                                    "--period", "Range",       "--min",     "1",     "--max",  "3",   "--layout",
                                    "long",     "--by-column", "QuadClass", "--out", f.out};
  ASSERT_EQ(run(range).status, 0);
  range.back() = kept;
  range.push_back("--in-memory");
  ASSERT_EQ(run(range).status, 0);
  EXPECT_EQ(readBytes(f.out), readBytes(kept));
}

TEST(BreakdownByColumn, GdeltQuadClassColumnGivesTheValuesOfTheQuadTable) {
  ScratchDir dir;
  const std::string byTable = dir.file("table.csv");
  const std::string byColumn = dir.file("column.csv");
  const std::map<std::string, std::string> names = {
      {"1", "verbal-cooperation"}, {"2", "material-cooperation"}, {"3", "verbal-conflict"}, {"4", "material-conflict"}};
  // The long table's rows with the column's classes named as the quad table names them (1 to 4
  // are in byte order as the quad table's order is).
  const auto renamed = [&](const std::string& table) {
    std::string out;
    std::stringstream lines(table);
    std::string line;
    std::getline(lines, line);
    out += line + '\n';
    while (std::getline(lines, line)) {
      // period_start,period_end,source,target,class,value,events
      std::vector<std::string> fields;
      std::stringstream in(line);
      for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
      if (fields.size() != 7 || names.count(fields[4]) == 0) return "unexpected row: " + line;
      fields[4] = names.at(fields[4]);
      for (std::size_t k = 0; k < fields.size(); ++k) out += (k > 0 ? "," : "") + fields[k];
      out += '\n';
    }
    return out;
  };
  for (const char* sample : {"original/gdelt/gdelt1.events.sample.tsv", "original/gdelt/gdelt2.events.sample.tsv"}) {
    for (const char* statistic : {"count", "sum"}) {
      SCOPED_TRACE(std::string(sample) + " " + statistic);
      const std::vector<std::string> common = {"--events",        testing::realData(sample),
                                               "--weight-column", "goldstein",
                                               "--statistic",     statistic,
                                               "--panel",         "pairs",
                                               "--actors",        "country",
                                               "--layout",        "long",
                                               "--fill",          "events",
                                               "--period",        "Custom",
                                               "--days",          "7"};
      std::vector<std::string> a = common;
      a.insert(a.end(), {"--by", "quad", "--out", byTable});
      std::vector<std::string> b = common;
      b.insert(b.end(), {"--by-column", "QuadClass", "--out", byColumn});
      const CliRun ra = run(a);
      const CliRun rb = run(b);
      ASSERT_EQ(ra.status, 0) << ra.err;
      ASSERT_EQ(rb.status, 0) << rb.err;
      EXPECT_EQ(rb.err.find("No Class"), std::string::npos) << rb.err;
      const std::string table = readBytes(byTable);
      EXPECT_GT(std::count(table.begin(), table.end(), '\n'), 10);
      EXPECT_EQ(renamed(readBytes(byColumn)), table);
    }
  }
}

}  // namespace
}  // namespace tallymill
