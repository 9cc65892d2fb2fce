// tallymill-cli --by: each dyad's value split by the class of its events' codes, worked out by
// hand on a small file; class tables and their faults; both list builders alike; and GDELT's own
// QuadClass column against the quad table.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tallymill
