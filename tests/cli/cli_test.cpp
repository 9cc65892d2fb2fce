// tallymill-cli in process: its arguments, its exit status, its status lines and its bytes,
// which must be those the window's Create Output writes.

#include "cli/cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "dyads/dyad_file.h"
#include "events/event_file.h"
#include "output/held_lists.h"
#include "output/record.h"
#include "output/request.h"
#include "real_data.h"
#include "scale/scale_file.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

std::string formatFixture(const std::string& name) { return std::string(TALLYMILL_FORMAT_FIXTURES) + "/" + name; }

using testing::CliRun;
CliRun run(std::vector<std::string> args) { return testing::runCliWith(std::move(args)); }

//! Three small input files in a scratch folder.
struct Files {
  ScratchDir dir;
  std::string events = dir.file("events.txt");
  std::string scale = dir.file("scale.txt");
  std::string dyads = dir.file("dyads.txt");
  Files() {
    writeBytes(events,
               "930105,USA,ISR,10\r\n930107,USA,EGY,20\r\n930112,EGY,ISR,10\r\n930119,USA,ISR,999\r\n"
               "930203,ISR,USA,20\r\n");
    writeBytes(scale, "10,1.5\r\n20,-2.5\r\n");
    writeBytes(dyads, "\"USA\",\"ISR\"\r\n\"All\",\"ISR\"\r\n");
  }
  std::vector<std::string> base() const { return {"--events", events, "--scale", scale, "--dyads", dyads}; }
  std::vector<std::string> with(std::vector<std::string> more) const {
    auto args = base();
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

const char* kNote = "1 Counted Events Have No Scale Value and Add 0.  Codes: 999 (1).\n";

TEST(Cli, HelpShowsUsageAndAnExample) {
  const CliRun r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: tallymill-cli --events FILE"), std::string::npos);
  EXPECT_NE(r.out.find("Example:"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

TEST(Cli, UsageErrorsExitTwoAndTouchNothing) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  struct Row {
    std::vector<std::string> args;
    const char* message;
  };
  const Row rows[] = {
      {{}, "--events is missing"},
      {f.with({"--period", "1 Week"}), "--out is missing"},
      {f.with({"--out", out}), "--period is missing"},
      {f.with({"--period", "1 wek", "--out", out}),
       "--period must be \"1 Day\", \"2 Days\", \"1 Week\", \"2 Weeks\", \"1 Month\", \"Quarterly\", "
       "\"Semi-annually\", \"Yearly\", \"Custom\", \"Range\"; or, in any letter case, day, 1day, daily, 2days, "
       "week, 1week, weekly, 2weeks, month, 1month, monthly, quarter, half-year, semiannual, year, 1year, annual; "
       "not \"1 wek\""},
      {f.with({"--period", "Custom", "--out", out}), "--period Custom needs --days N"},
      {f.with({"--period", "Custom", "--days", "7.5", "--out", out}), "--days needs a whole number of days, not 7.5"},
      {f.with({"--period", "1 Week", "--days", "7", "--out", out}), "--days is for --period Custom only"},
      {f.with({"--period", "Range", "--min", "1", "--out", out}), "--period Range needs --min N and --max N"},
      {f.with({"--period", "Yearly", "--max", "3", "--out", out}), "--min and --max are for --period Range only"},
      {f.with({"--period", "Yearly", "--out", out, "--out", out}), "--out is given twice"},
      {f.with({"--period", "Yearly", "--out", out, "--dyad", "USA"}),
       "--dyad needs a source and a target (SRC TGT or SRC:TGT)"},
      {f.with({"--period", "Yearly", "--out", out, "--dyad", "USA--IRQ", "--plot", "x.png"}),
       "--dyad needs a source and a target (SRC TGT or SRC:TGT), not the option --plot"},
      {f.with({"--period", "Yearly", "--out", out, "--dyad", "A:B:C"}),
       "--dyad needs a source and a target (SRC TGT or SRC:TGT)"},
      {f.with({"--events", "--period", "Yearly", "--out", out}), "--events needs a value, not the option --period"},
      {f.with({"--period", "Yearly", "--out", "--from", "1990-01-01"}), "--out needs a value, not the option --from"},
      {f.with({"--period", "Yearly", "--out", out, "--days"}), "--days needs a value"},
      {f.with({"--period", "Yearly", "--out", out, "--range-names", "padded"}),
       "--range-names is for --period Range only"},
      {f.with({"--period", "Range", "--min", "1", "--max", "2", "--out", out, "--range-names", "zero"}),
       "--range-names must be plain, padded or csv, not zero"},
      {f.with({"--period", "Yearly", "--out", out, "--verbose"}), "unknown argument --verbose"},
      {{"--events", f.events, "--scale", f.scale, "--period", "Yearly", "--out", out},
       "no dyads: give --dyads FILE or --dyad SRC TGT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const CliRun r = run(row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("tallymill-cli: ") + row.message + "\nTry 'tallymill-cli --help'.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Cli, RefusalsExitOneWithTheWindowsLines) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  const std::string missing = f.dir.file("missing.txt");
  const std::string empty = f.dir.file("empty.txt");
  writeBytes(empty, "");
  const std::string gateDyads = "No Dyads Have Been Selected.  Unable to Create Output.\n";
  const std::string gatePeriod = "The Aggregation Period Has Not Been Selected.  Unable to Create Output.\n";
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {"missing event file",
       {"--events", missing, "--scale", f.scale, "--dyads", f.dyads, "--period", "1 Day", "--out", out},
       "Data Input Cancelled.  " + missing + " Could Not Be Read: File Does Not Exist.\n"},
      // After a refused input the gate says only what is true of the others.
      {"missing event file and dyad list, custom below a day",
       {"--events", missing, "--scale", f.scale, "--dyads", missing, "--period", "Custom", "--days", "0", "--out", out},
       "Data Input Cancelled.  " + missing + " Could Not Be Read: File Does Not Exist.\nDyad List Input Cancelled.  " +
           missing + " Could Not Be Read: File Does Not Exist.\nCustom Period Cancelled.  Period Less Than One Day.\n" +
           gatePeriod},
      {"empty dyad list",
       {"--events", f.events, "--scale", f.scale, "--dyads", empty, "--period", "1 Day", "--out", out},
       gateDyads},
      {"custom below a day", f.with({"--period", "Custom", "--days", "0", "--out", out}),
       "Custom Period Cancelled.  Period Less Than One Day.\n" + gatePeriod},
      {"custom beyond 32 bits", f.with({"--period", "Custom", "--days", "99999999999999999999", "--out", out}),
       "Custom Period Cancelled.  Period Too Long.\n" + gatePeriod},
      {"range upside down", f.with({"--period", "Range", "--min", "9", "--max", "3", "--out", out}),
       "Range Aggregation Cancelled.  Minimum Period Greater Than Maximum.\n" + gatePeriod},
      {"unwritable output", f.with({"--period", "1 Day", "--out", f.dir.file("no/such/t.txt")}),
       f.dir.file("no/such/t.txt") + " Not Created.  Folder Does Not Exist.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const CliRun r = run(row.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Cli, ExistingTargetStaysIntactWhenRefused) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  writeBytes(out, "old table");
  ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
  const CliRun r = run(f.with({"--period", "1 Week", "--out", out}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, out + " Not Created.  Read-Only File.\n");
  EXPECT_EQ(readBytes(out), "old table");
}

//! What the window writes for the same inputs: the same loaders, then the same request.
std::string windowBytes(const Files& f, const DyadList& dyads, PeriodChoice period, const std::string& path,
                        std::vector<std::string>& lines) {
  const auto events = loadEventFile(f.events);
  const auto scale = loadScaleFile(f.scale);
  OutputRequest request;
  request.scale = &*scale;
  request.dyads = &dyads;
  request.period = period;
  request.target.path = path;
  const StreamedEvents held = listHeldEvents(*events, request);
  request.lists = &held;
  lines = createOutput(request).lines;
  return readBytes(path);
}

TEST(Cli, WritesTheWindowsBytesForEveryKind) {
  Files f;
  DyadList dyads = *loadDyadFile(f.dyads);
  addDyad(dyads, "USA", "All");
  for (std::size_t k = 0; k + 1 < kPeriodTexts.size(); ++k) {
    const std::string text(kPeriodTexts[k]);
    SCOPED_TRACE(text);
    PeriodChoice period;
    period.kind = static_cast<PeriodKind>(k);
    period.customDays = 4;
    std::vector<std::string> lines;
    const std::string expected = windowBytes(f, dyads, period, f.dir.file("window.txt"), lines);
    const std::string out = f.dir.file("cli.txt");
    auto args = f.with({"--dyad", "USA", "All", "--dyad", "USA", "ISR", "--period", text, "--out", out});
    if (period.kind == PeriodKind::kCustom) args.insert(args.end(), {"--days", "4"});
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, out + " Successfully Created\n" + kNote);
    EXPECT_EQ(readBytes(out), expected);
  }
}

TEST(Cli, RangeWritesEveryLengthLikeTheWindow) {
  Files f;
  const std::string stem = f.dir.file("r");
  const CliRun r = run(f.with({"--period", "Range", "--min", "6", "--max", "8", "--out", stem}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, stem + "  6 Days.txt Successfully Created\n" + stem + "  7 Days.txt Successfully Created\n" + stem +
                       "  8 Days.txt Successfully Created\n" + kNote);
  PeriodChoice period;
  period.kind = PeriodKind::kRange;
  period.rangeMinDays = 6;
  period.rangeMaxDays = 8;
  std::vector<std::string> lines;
  windowBytes(f, *loadDyadFile(f.dyads), period, f.dir.file("w"), lines);
  for (int n = 6; n <= 8; ++n)
    EXPECT_EQ(readBytes(rangeFileName(stem, n)), readBytes(rangeFileName(f.dir.file("w"), n)));
}

TEST(Cli, ScaleMatchedBySpellingSaysSoFirst) {
  Files f;
  writeBytes(f.scale, "010,1\r\n10,2\r\n20,-2.5\r\n999,0.5\r\n");
  const std::string out = f.dir.file("t.txt");
  const CliRun r = run(f.with({"--period", "Yearly", "--out", out}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Event Codes Matched by Spelling.  " + f.scale + " Lists Both 010 and 10.\n" + out +
                       " Successfully Created\n");
  EXPECT_EQ(readBytes(out), "\"Date\",\"USA--ISR\",\"All--ISR\"\r\n1/1/1993,2.5,4.5\r\n");
}

TEST(Cli, ARefusedDyadListRefusesTheRunEvenWithDyadsGivenByHand) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  writeBytes(out, "old table");
  const std::string missing = f.dir.file("missing.txt");
  const std::string broken = f.dir.file("broken.txt");
  writeBytes(broken, "\"USA\",\"ISR\"\r\n\"EGY");
  struct Row {
    std::string dyads;
    std::string line;
  };
  const Row rows[] = {
      {missing, "Dyad List Input Cancelled.  " + missing + " Could Not Be Read: File Does Not Exist."},
      {f.dir.path().string(),
       "Dyad List Input Cancelled.  " + f.dir.path().string() + " Could Not Be Read: Not a Regular File."},
      {broken, "Dyad List Input Cancelled.  " + broken + ", Record 2: Quote Not Closed."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dyads);
    const CliRun r = run({"--events", f.events, "--scale", f.scale, "--dyads", row.dyads, "--dyad", "USA", "ISR",
                          "--period", "1 Day", "--out", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, row.line + "\n");
    EXPECT_EQ(readBytes(out), "old table");
  }
}

TEST(Cli, AnInputIsNeverReplacedByTheTable) {
  Files f;
  const std::string eventBytes = readBytes(f.events);
  const std::string link = f.dir.file("link.txt");
  std::filesystem::create_symlink(f.events, link);
  // A Range whose seventh length would be named like the scale file (and a file that is named
  // like the stem's lengths but is none of them).
  const std::string stem = f.dir.file("r");
  const std::string seventh = rangeFileName(stem, 7);
  writeBytes(seventh, readBytes(f.scale));
  writeBytes(stem + "  007 Days.txt", "not a length");
  struct Row {
    std::vector<std::string> args;
    std::string line;
  };
  const Row rows[] = {
      {{"--scale", f.scale, "--period", "1 Day", "--out", f.events}, f.events + " Not Created.  It Is an Input File."},
      {{"--scale", f.scale, "--period", "1 Day", "--out", link}, link + " Not Created.  It Is an Input File."},
      {{"--scale", f.scale, "--period", "1 Day", "--out", f.dyads}, f.dyads + " Not Created.  It Is an Input File."},
      {{"--scale", seventh, "--period", "Range", "--min", "1", "--max", "9", "--out", stem},
       seventh + " Not Created.  It Is an Input File."},
      // Every length a Range may have: the check looks at the names that exist, not at each length.
      {{"--scale", seventh, "--period", "Range", "--min", "1", "--max", "2147483647", "--out", stem},
       seventh + " Not Created.  It Is an Input File."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::vector<std::string> args = {"--events", f.events, "--dyads", f.dyads};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, row.line + "\n");
  }
  EXPECT_EQ(readBytes(f.events), eventBytes);
  EXPECT_FALSE(std::filesystem::exists(rangeFileName(stem, 1)));  // nothing written before the refusal
}

TEST(Cli, OutputToDevicesPipesAndDescriptorsIsRefusedWithItsReason) {
  Files f;
  const std::string fifo = f.dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    std::string out;
    std::string reason;
  };
  const Row rows[] = {
      {"/dev/zero", "Not a Regular File"},
      {fifo, "Not a Regular File"},
      {"/dev/stdout", "Open Descriptor, Not a File"},
      {"/proc/self/fd/2", "Open Descriptor, Not a File"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.out);
    const CliRun r = run(f.with({"--period", "1 Day", "--out", row.out}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, row.out + " Not Created.  " + row.reason + ".\n");
  }
}

TEST(Cli, TheTableGoesToStandardOutputWithDash) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  ASSERT_EQ(run(f.with({"--period", "1 Week", "--out", out})).status, 0);
  const CliRun r = run(f.with({"--period", "1 Week", "--out", "-"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, readBytes(out));
  EXPECT_EQ(r.err, std::string("Table Written to Standard Output.\n") + kNote);
  const CliRun range = run(f.with({"--period", "Range", "--min", "1", "--max", "2", "--out", "-"}));
  EXPECT_EQ(range.status, 2);
  EXPECT_EQ(range.err, "tallymill-cli: --out - writes one table: a Range writes files\nTry 'tallymill-cli --help'.\n");
}

TEST(Cli, VersionNamesTheProgramAndTheProjectVersion) {
  const CliRun r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, cli::versionLine() + "\n");
  EXPECT_EQ(r.out.rfind(std::string("tallymill-cli ") + TALLYMILL_PROJECT_VERSION, 0), 0u) << r.out;
}

TEST(Cli, TargetNamesUpToTheFolderLimitAreWritten) {
  // The temporary file beside a target must not make a legal name too long.
  Files f;
  for (const std::size_t length : {std::size_t{243}, std::size_t{244}, std::size_t{250}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string out = f.dir.file(std::string(length - 4, 'n') + ".txt");
    const CliRun r = run(f.with({"--period", "1 Day", "--out", out}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(out).substr(0, 6), "\"Date\"");
    std::filesystem::remove(out);
  }
  const std::string tooLong = f.dir.file(std::string(256, 'n'));
  const CliRun r = run(f.with({"--period", "1 Day", "--out", tooLong}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, tooLong + " Not Created.  File name too long.\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()), {}), 3);  // the inputs, nothing else
}

TEST(Cli, ScaleByNameReadsTheBuiltInTable) {
  // Run from the build tree, a built-in name finds the source tree's table: the same status
  // lines and bytes as that table's full path. A name that is no table stays a path to refuse.
  Files f;
  const std::string tables = TALLYMILL_SOURCE_SCALES;
  struct Row {
    const char* name;
    std::string file;
  };
  const Row rows[] = {{"weis-goldstein", tables + "/weis-goldstein.csv"},
                      {"cameo-goldstein-icews.csv", tables + "/cameo-goldstein-icews.csv"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string byName = f.dir.file("by-name.txt"), byPath = f.dir.file("by-path.txt");
    const CliRun named =
        run({"--events", f.events, "--scale", row.name, "--dyads", f.dyads, "--period", "1 Week", "--out", byName});
    const CliRun pathed =
        run({"--events", f.events, "--scale", row.file, "--dyads", f.dyads, "--period", "1 Week", "--out", byPath});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err.substr(0, named.err.find(byName)), pathed.err.substr(0, pathed.err.find(byPath)));
    EXPECT_EQ(readBytes(byName), readBytes(byPath));
    EXPECT_NE(readBytes(byName), "");
  }
  const std::string out = f.dir.file("t.txt");
  const CliRun r =
      run({"--events", f.events, "--scale", "no-such-table", "--dyads", f.dyads, "--period", "1 Week", "--out", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Scale Value Input Cancelled.  no-such-table Could Not Be Read: File Does Not Exist.\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Cli, AnalysisOptionsThatAreMalformedAreUsageErrors) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  struct Row {
    std::vector<std::string> more;
    const char* message;
  };
  const Row rows[] = {
      {{"--from", "1993-02-30"}, "--from needs a date such as 1990-01-05, 19900105 or 900105, not 1993-02-30"},
      {{"--to", "yesterday"}, "--to needs a date such as 1990-01-05, 19900105 or 900105, not yesterday"},
      {{"--from", "930105", "--from", "930106"}, "--from is given twice"},
      {{"--statistic", "median"}, "--statistic must be sum, count or mean, not median"},
      {{"--sums", "double"}, "--sums must be single or exact, not double"},
      {{"--align", "monday"}, "--align must be start or calendar, not monday"},
      {{"--week-start", "Sunday", "--align", "calendar"}, "--week-start must be monday or sunday, not Sunday"},
      {{"--week-start", "sunday"}, "--week-start is for --align calendar only"},
      {{"--one-a-day", "--one-a-day"}, "--one-a-day is given twice"},
      {{"--statistic"}, "--statistic needs a value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    auto args = f.with({"--period", "1 Week", "--out", out});
    args.insert(args.end(), row.more.begin(), row.more.end());
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("tallymill-cli: ") + row.message + "\nTry 'tallymill-cli --help'.\n");
  }
  // Only a count may leave out the scale.
  const CliRun mean =
      run({"--events", f.events, "--dyads", f.dyads, "--statistic", "mean", "--period", "1 Week", "--out", out});
  EXPECT_EQ(mean.status, 2);
  EXPECT_EQ(mean.err, "tallymill-cli: --scale is missing\nTry 'tallymill-cli --help'.\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Cli, TableAndPanelOptionsThatDoNotFitAreUsageErrors) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  struct Row {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<std::string> noDyads = {"--events", f.events, "--scale", f.scale,
                                            "--period", "1 Week", "--out",   out};
  const auto plus = [](std::vector<std::string> a, std::vector<std::string> more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const Row rows[] = {
      {plus(noDyads, {"--panel", "pairs"}), "--panel is for --layout long only"},
      {plus(noDyads, {"--panel", "pairs", "--layout", "long", "--dyad", "USA", "ISR"}),
       "--panel and named dyads (--dyad, --dyads) exclude each other"},
      {f.with({"--period", "1 Week", "--out", out, "--panel", "sources", "--layout", "long"}),
       "--panel and named dyads (--dyad, --dyads) exclude each other"},
      {plus(noDyads, {"--panel", "dyads", "--layout", "long"}), "--panel must be pairs, sources or targets, not dyads"},
      {f.with({"--period", "1 Week", "--out", out, "--layout", "tall"}), "--layout must be wide or long, not tall"},
      {f.with({"--period", "1 Week", "--out", out, "--fill", "events"}), "--fill is for --layout long only"},
      {f.with({"--period", "1 Week", "--out", out, "--layout", "long", "--fill", "some"}),
       "--fill must be all or events, not some"},
      {f.with({"--period", "1 Week", "--out", out, "--layout", "long", "--dates", "iso"}),
       "--dates is for --layout wide only: the long table's dates are ISO"},
      {f.with({"--period", "1 Week", "--out", out, "--dates", "ymd"}), "--dates must be mdy or iso, not ymd"},
      {f.with({"--period", "1 Week", "--out", out, "--undirected", "--undirected"}), "--undirected is given twice"},
      {f.with({"--period", "1 Week", "--out", out, "--total-events", "--total-events"}),
       "--total-events is given twice"},
      {f.with({"--period", "Range", "--min", "1", "--max", "2", "--out", "-"}),
       "--out - writes one table: a Range writes files"},
      {f.with({"--period", "1 Week", "--out", "-", "--record"}),
       "--record is written beside a table file, not with --out -"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const CliRun r = run(row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("tallymill-cli: ") + row.message + "\nTry 'tallymill-cli --help'.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Cli, AnUndirectedPanelOfARangeIsOneLongTable) {
  // Pairs without direction: ISR and USA on 1/5, 1/19 (a code without a value) and 2/3; EGY
  // with USA on 1/7 and with ISR on 1/12. Thirty days from 1/5 end on 2/3, thirty-one on 2/4.
  Files f;
  const CliRun r = run({"--events", f.events, "--panel",     "pairs", "--undirected",   "--layout", "long",
                        "--fill",   "events", "--statistic", "count", "--total-events", "--period", "Range",
                        "--min",    "30",     "--max",       "31",    "--out",          "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "days,period_start,period_end,source,target,value,events,total_events\n"
            "30,1993-01-05,1993-02-03,EGY,ISR,1,1,5\n30,1993-01-05,1993-02-03,EGY,USA,1,1,5\n"
            "30,1993-01-05,1993-02-03,ISR,USA,3,3,5\n31,1993-01-05,1993-02-04,EGY,ISR,1,1,5\n"
            "31,1993-01-05,1993-02-04,EGY,USA,1,1,5\n31,1993-01-05,1993-02-04,ISR,USA,3,3,5\n");
  EXPECT_EQ(r.err,
            "Options in Force: Statistic Count; Undirected Dyads; Panel of All Pairs.\n"
            "Table Written to Standard Output.\n");
}

TEST(Cli, ARecordTracesTheTableToItsInputs) {
  // SHA-256 as published for "abc" and for nothing.
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Files f;
  // A table name with a quote and a byte that is no UTF-8: the record stays valid JSON.
  const std::string out = f.dir.file("t\"able\xff.csv");
  const CliRun r = run(f.with({"--period", "1 Month", "--out", out, "--record", "--one-a-day"}));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string record = readBytes(out + ".json");
  EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1), out + ".json Successfully Created\n");
  const auto has = [&](const std::string& text) { return record.find(text) != std::string::npos; };
  const std::string escaped = f.dir.file("t\\\"able\\u00ff.csv");
  EXPECT_TRUE(has("\"tables\": [\n    {\"path\": \"" + escaped + "\", \"size\": " +
                  std::to_string(readBytes(out).size()) + ", \"sha256\": \"" + sha256Hex(readBytes(out)) + "\"}\n  ]"))
      << record;
  // The one event file read: its format, its five events, none skipped or set aside.
  const std::string eventsRead =
      ", \"format\": \"classic\", \"events_read\": 5, \"rows_skipped\": 0, \"not_counted\": 0";
  for (const auto& [role, path] : {std::pair{"events", f.events}, {"scale", f.scale}, {"dyads", f.dyads}}) {
    EXPECT_TRUE(has(std::string("{\"role\": \"") + role + "\", \"path\": \"" + path + "\", \"size\": " +
                    std::to_string(readBytes(path).size()) + ", \"sha256\": \"" + sha256Hex(readBytes(path)) + "\"" +
                    (std::string_view(role) == "events" ? eventsRead : std::string()) + "}"))
        << role << record;
  }
  // Five events read, none a duplicate; the lines as said, the record's own excepted.
  EXPECT_TRUE(has("\"read\": 5, \"without_actor\": 0, \"skipped\": [{\"file\": \"" + f.events +
                  "\", \"rows\": 0}], \"counted\": 5, \"not_counted\": 0, \"duplicates_not_counted\": 0}"));
  EXPECT_TRUE(has("\"status_lines\": [\n    \"Options in Force: One Event a Day.\",\n    \"0 Duplicate Events"));
  EXPECT_TRUE(has("\"command_line\": [\"tallymill-cli\", \"--events\", \"" + f.events + "\""));
  EXPECT_TRUE(has("\"one_a_day\": true"));

  // A Range of wide tables has one record beside its stem, naming every table.
  const std::string stem = f.dir.file("range");
  const CliRun range = run(f.with({"--period", "Range", "--min", "6", "--max", "7", "--out", stem, "--record"}));
  EXPECT_EQ(range.status, 0) << range.err;
  const std::string ranged = readBytes(stem + ".json");
  for (const char* days : {" 6 Days.txt", " 7 Days.txt"}) {
    const std::string table = stem + " " + days;
    EXPECT_NE(ranged.find("{\"path\": \"" + table + "\", \"size\": " + std::to_string(readBytes(table).size()) +
                          ", \"sha256\": \"" + sha256Hex(readBytes(table)) + "\"}"),
              std::string::npos)
        << ranged;
  }

  // A record never replaces an input; the table is written, the run is refused.
  const std::string table = f.dir.file("in.csv");
  writeBytes(table + ".json", readBytes(f.dyads));
  const CliRun refused = run({"--events", f.events, "--scale", f.scale, "--dyads", table + ".json", "--period",
                              "1 Month", "--out", table, "--record"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.substr(refused.err.rfind('\n', refused.err.size() - 2) + 1),
            table + ".json Not Created.  It Is an Input File.\n");
  EXPECT_EQ(readBytes(table + ".json"), readBytes(f.dyads));
  EXPECT_TRUE(std::filesystem::exists(table));
}

TEST(Cli, ACountNeedsNoScale) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  const CliRun r = run({"--events", f.events, "--dyads", f.dyads, "--statistic", "count", "--period", "1 Week",
                        "--align", "calendar", "--out", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Options in Force: Statistic Count; Calendar Periods, Weeks Starting Monday.\n" + out +
                       " Successfully Created\n");
  // Weeks from Monday 1/4/1993 to the week of 2/3; USA--ISR on 1/5 and 1/19, All--ISR on 1/12 too.
  EXPECT_EQ(readBytes(out),
            "\"Date\",\"USA--ISR\",\"All--ISR\"\r\n1/4/1993,1,1\r\n1/11/1993,0,1\r\n1/18/1993,1,1\r\n"
            "1/25/1993,0,0\r\n2/1/1993,0,0\r\n");
}

TEST(Cli, WritesTheWindowsBytesWithEveryOption) {
  Files f;
  writeBytes(f.events, readBytes(f.events) + "930105,USA,ISR,10\r\n930120,USA,ISR,20\r\n");
  DyadList dyads = *loadDyadFile(f.dyads);
  addDyad(dyads, "USA", "All");
  AnalysisOptions o;
  o.from = dateFromParts(1993, 1, 5);
  o.to = dateFromParts(1993, 1, 31);
  o.oneADay = true;
  o.statistic = Statistic::kMean;
  o.sums = SumPrecision::kExact;
  o.alignment = CalendarAlignment{true, WeekStart::kSunday};
  for (const char* period : {"1 Week", "Quarterly", "Custom"}) {
    SCOPED_TRACE(period);
    const auto events = loadEventFile(f.events);
    const auto scale = loadScaleFile(f.scale);
    OutputRequest request;
    request.scale = &*scale;
    request.dyads = &dyads;
    request.period = PeriodChoice{*periodKindFromText(period), 4, 0, 0};
    request.options = o;
    request.target.path = f.dir.file("window.txt");
    const StreamedEvents held = listHeldEvents(*events, request);
    request.lists = &held;
    const std::vector<std::string> lines = createOutput(request).lines;
    const std::string out = f.dir.file("cli.txt");
    auto args = f.with({"--dyad", "USA",        "All",     "--period", period,         "--out",       out,
                        "--from", "1993-01-05", "--to",    "930131",   "--one-a-day",  "--statistic", "mean",
                        "--sums", "exact",      "--align", "calendar", "--week-start", "sunday"});
    if (std::string_view(period) == "Custom") args.insert(args.end(), {"--days", "4"});
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expectedErr;
    for (std::string line : lines) {
      if (const auto at = line.find(request.target.path); at != std::string::npos)
        line.replace(at, request.target.path.size(), out);
      expectedErr += line + "\n";
    }
    EXPECT_EQ(r.err, expectedErr);
    EXPECT_EQ(readBytes(out), readBytes(request.target.path));
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "Options in Force: Date Window 1/5/1993 to 1/31/1993; One Event a Day; Statistic Mean; Exact Sums; "
              "Calendar Periods, Weeks Starting Sunday.");
  }
}

TEST(Cli, AnEmptyDateWindowIsRefused) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  const CliRun r = run(f.with({"--period", "1 Day", "--out", out, "--from", "1993-02-04"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No Event Lies in the Date Window From 2/4/1993.  Unable to Create Output.\n");
  const CliRun backwards = run(f.with({"--period", "1 Day", "--out", out, "--from", "930110", "--to", "930109"}));
  EXPECT_EQ(backwards.status, 1);
  EXPECT_EQ(backwards.err, "The Date Window 1/10/1993 to 1/9/1993 Ends Before It Starts.  Unable to Create Output.\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Cli, ReadingOptionsThatDoNotFitAreUsageErrors) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"--events", f.events, "--dyad", "All", "All", "--period", "Yearly", "--out", out};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  const Row rows[] = {
      {with({}), "--scale is missing"},
      // A classic file has no weight column, whether named so or read so by its first line
      // (streamed or kept in memory).
      {with({"--format", "classic", "--weight-column", "goldstein"}),
       "--weight-column is not for --format classic: a classic file's weights come from --scale"},
      {with({"--weight-column", "9"}), "--weight-column is not for a classic file, and " + f.events + " reads as one"},
      {with({"--weight-column", "goldstein", "--in-memory"}),
       "--weight-column is not for a classic file, and " + f.events + " reads as one"},
      {with({"--scale", f.scale, "--weight-column", "goldstein"}), "--scale and --weight-column exclude each other"},
      {with({"--scale", f.scale, "--columns", "1,2,3,4,5"}), "--scale and --weight-column exclude each other"},
      {with({"--columns", "1,2,3,4,5", "--weight-column", "6"}),
       "the weight column is named twice: by --columns and by --weight-column"},
      {with({"--scale", f.scale, "--format", "gdelt3"}),
       "--format must be auto, classic, gdelt1, gdelt2, icews, polecat, phoenix or columns, not \"gdelt3\""},
      {with({"--scale", f.scale, "--format", "columns"}), "--format columns needs --columns"},
      {with({"--scale", f.scale, "--format", "icews", "--columns", "1,2,3,4"}),
       "--columns is for --format columns only"},
      {with({"--scale", f.scale, "--columns", "1,2,3"}),
       "--columns needs DATE,SOURCE,TARGET,CODE[,WEIGHT], each a number from 1 or a name, not 1,2,3"},
      {with({"--scale", f.scale, "--columns", "0,2,3,4"}),
       "--columns needs DATE,SOURCE,TARGET,CODE[,WEIGHT], each a number from 1 or a name, not 0,2,3,4"},
      {with({"--scale", f.scale, "--columns", "1,,3,4"}),
       "--columns needs DATE,SOURCE,TARGET,CODE[,WEIGHT], each a number from 1 or a name, not 1,,3,4"},
      {with({"--scale", f.scale, "--delimiter", "tab"}), "--delimiter is for --format columns only"},
      {with({"--scale", f.scale, "--no-header"}), "--header and --no-header are for --format columns only"},
      {with({"--scale", f.scale, "--columns", "1,2,3,4", "--header", "--no-header"}),
       "--header and --no-header are given twice"},
      {with({"--scale", f.scale, "--columns", "1,2,3,4", "--delimiter", "pipe"}),
       "--delimiter must be tab, comma, semicolon or bar, not pipe"},
      {with({"--scale", f.scale, "--actors", "name"}), "--actors must be code or country, not name"},
      {with({"--weight-column", "0"}), "--weight-column needs a column: a number from 1 or a name"},
      {with({"--scale", f.scale, "--events", "-", "--events", "-"}), "--events - reads standard input once only"},
      {with({"--scale", f.scale, "--skip-bad-rows", "--skip-bad-rows"}), "--skip-bad-rows is given twice"},
      {with({"--scale", f.scale, "--where", "NumSources"}),
       "--where needs NAME OP VALUE, OP one of = != < <= > >= ~, not \"NumSources\""},
      {with({"--scale", f.scale, "--where", "NumSources>=two"}),
       "--where compares numbers: \"NumSources>=two\" needs a number such as 2 or -1.5 after the operator"},
      {with({"--scale", f.scale, "--format", "classic", "--where", "4=10"}),
       "--where is for the feed formats and --format columns: a classic file has no columns"},
      {with({"--scale", f.scale, "--duplicate-key", "level"}), "--duplicate-key is for --one-a-day only"},
      {with({"--scale", f.scale, "--one-a-day", "--duplicate-key", "country"}),
       "--duplicate-key must be written or level, not country"},
      {with({"--scale", f.scale, "--one-a-day", "--duplicate-key", "level", "--duplicate-key", "level"}),
       "--duplicate-key is given twice"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const CliRun r = run(row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("tallymill-cli: ") + row.message + "\nTry 'tallymill-cli --help'.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Cli, ReadsAFeedAsPublishedAndNamesTheFormat) {
  ScratchDir dir;
  const std::string zip = formatFixture("gdelt2_export.CSV.zip");
  const std::string out = dir.file("t.txt");
  const CliRun r = run({"--events", zip, "--weight-column", "goldstein", "--dyad", "All", "All", "--dyad", "AUS", "All",
                        "--period", "Yearly", "--out", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, zip + ": GDELT 2.0, 7 Events, 2/18/2014 to 2/18/2015, 4 Without a Source or Target.\n" + out +
                       " Successfully Created\n");
  EXPECT_EQ(readBytes(out), "\"Date\",\"All--All\",\"AUS--All\"\r\n1/1/2014,-16.8,0.4\r\n1/1/2015,1.9,0\r\n");

  // Named outright, at the country level, several files, rows skipped: one line each.
  const std::string broken = dir.file("broken.tsv");
  std::string rows = readBytes(formatFixture("gdelt2_blank_actors.tsv"));
  rows.insert(rows.find('\n') + 1, "a broken row\n");
  writeBytes(broken, rows);
  const CliRun two = run({"--events", broken, "--events", formatFixture("gdelt2_crlf.tsv"), "--format", "gdelt2",
                          "--actors", "country", "--skip-bad-rows", "--scale", "cameo-goldstein-icews", "--dyad", "AUS",
                          "All", "--period", "Yearly", "--out", out});
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.err, broken +
                         " and 1 More File: GDELT 2.0, 12 Events, 2/18/2014 to 2/18/2015, 8 Without a Source or "
                         "Target.\n" +
                         broken + ": 1 Row Skipped (Record 2).\n" + "Event Codes Matched by Spelling.  " +
                         std::string(TALLYMILL_SOURCE_SCALES) + "/cameo-goldstein-icews.csv Lists Both 010 and 10.\n" +
                         out + " Successfully Created\n");

  // Without --skip-bad-rows the row refuses the file; a weight column needs no scale file and
  // its absence writes no scale line.
  const CliRun refused = run(
      {"--events", broken, "--weight-column", "goldstein", "--dyad", "All", "All", "--period", "Yearly", "--out", out});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Data Input Cancelled.  " + broken + ", Record 2: 1 Field, Not 61.\n");
}

TEST(Cli, EachFormatLoadsItsSample) {
  ScratchDir dir;
  const std::string out = dir.file("t.txt");
  const std::string real = std::string(TALLYMILL_REAL_DATA) + "/original/";
  struct Row {
    std::string path;
    std::vector<std::string> options;
    std::string line;
  };
  const Row rows[] = {
      {real + "gdelt/gdelt1.events.sample.tsv",
       {"--weight-column", "goldstein"},
       "GDELT 1.0, 100 Events, 1/1/1979 to 7/2/2020, 48 Without a Source or Target."},
      {real + "gdelt/gdelt2.events.sample.tsv",
       {"--weight-column", "31"},
       "GDELT 2.0, 100 Events, 2/18/2014 to 3/18/2020, 33 Without a Source or Target."},
      {real + "icews-pkg/events.2018.sample.tab",
       {"--weight-column", "Intensity"},
       "ICEWS, 3705 Events, 6/1/2018 to 6/2/2018, 0 Without a Source or Target."},
      {formatFixture("polecat_none_countries.tsv"),
       {"--scale", std::string(TALLYMILL_CLI_DATA) + "/scale.txt"},
       "POLECAT, 5 Events, 1/15/2023 to 1/20/2023, 2 Without a Source or Target."},
      {formatFixture("phoenix_legacy_bytes.tsv"),
       {"--format", "phoenix", "--weight-column", "goldstein"},
       "Phoenix, 4 Events, 6/15/2014 to 6/17/2014, 1 Without a Source or Target."},
      {formatFixture("columns_bar_no_header.txt"),
       {"--columns", "2,1,3,4", "--scale", "weis-goldstein"},
       "Columns, 3 Events, 9/11/2001 to 9/12/2001, 1 Without a Source or Target."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::vector<std::string> args = {"--events", row.path, "--dyad", "All", "All", "--period", "Yearly", "--out", out};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), row.path + ": " + row.line);
    EXPECT_NE(r.err.find(out + " Successfully Created\n"), std::string::npos);
  }
}

TEST(Cli, NamedColumnsOfAnyDelimiter) {
  ScratchDir dir;
  const std::string out = dir.file("t.txt");
  const CliRun r =
      run({"--events", formatFixture("columns_semicolon_header.csv"), "--columns", "Datum,Quelle,Ziel,Code,Gewicht",
           "--dyad", "USA", "AFG", "--dyad", "All", "USA", "--period", "1 Day", "--out", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readBytes(out),
            "\"Date\",\"USA--AFG\",\"All--USA\"\r\n9/11/2001,-10,0\r\n9/12/2001,-5,0\r\n9/13/2001,0,0\r\n");
  EXPECT_NE(r.err.find("Columns, 4 Events, 9/11/2001 to 9/13/2001, 1 Without a Source or Target."), std::string::npos);
  EXPECT_NE(r.err.find("1 Event Has an Empty Weight and Adds 0.\n"), std::string::npos);
}

TEST(Cli, OneEventADayComparesCodesNotTheirWeights) {
  // Three events of one day, source, target and code with weights 1, 5 and 1: the first counts,
  // with its weight, and the other two are duplicates; code 191 on that day, and code 190 on the
  // next day, are keys of their own.
  ScratchDir dir;
  const std::string events = dir.file("weights.csv"), out = dir.file("t.txt");
  writeBytes(events,
             "2001-09-11,USA,AFG,190,1\n2001-09-11,USA,AFG,190,5\n2001-09-11,USA,AFG,190,1\n"
             "2001-09-11,USA,AFG,191,5\n2001-09-12,USA,AFG,190,5\n");
  struct Row {
    std::vector<std::string> more;
    std::string table;
  };
  const Row rows[] = {
      {{}, "\"Date\",\"USA--AFG\"\r\n9/11/2001,6\r\n9/12/2001,5\r\n"},
      {{"--statistic", "count"}, "\"Date\",\"USA--AFG\"\r\n9/11/2001,2\r\n9/12/2001,1\r\n"},
  };
  for (const Row& row : rows) {
    for (const bool inMemory : {false, true}) {
      SCOPED_TRACE(inMemory ? "in memory" : "streamed");
      std::vector<std::string> args = {"--events", events,     "--columns", "1,2,3,4,5",   "--dyad", "USA",
                                       "AFG",      "--period", "1 Day",     "--one-a-day", "--out",  out};
      args.insert(args.end(), row.more.begin(), row.more.end());
      if (inMemory) args.push_back("--in-memory");
      const CliRun r = run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(readBytes(out), row.table);
      EXPECT_NE(r.err.find("\n2 Duplicate Events Not Counted (Same Date, Source, Target and Code).\n"),
                std::string::npos)
          << r.err;
    }
  }
}

TEST(Cli, AWeightBeyondExactSumsNamesItsFirstRecordStreamedOrLoaded) {
  // Code 190 weighs 1 in record 1 and 1e30 in records 2 and 3: record 2 is named.
  ScratchDir dir;
  const std::string events = dir.file("weights.csv"), out = dir.file("t.txt");
  writeBytes(events, "2001-09-11,USA,AFG,190,1\n2001-09-12,USA,AFG,190,1e30\n2001-09-13,USA,AFG,190,1e30\n");
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "streamed");
    std::vector<std::string> args = {"--events", events,  "--columns", "1,2,3,4,5", "--dyad", "USA", "AFG",
                                     "--period", "1 Day", "--sums",    "exact",     "--out",  out};
    if (inMemory) args.push_back("--in-memory");
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\nExact Sums Not Computed.  " + events + ", Record 2: Weight 1e30 Is Beyond 64-Bit Range.\n"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace tallymill

namespace tallymill {
namespace {

TEST(Cli, StreamedAndInMemoryRunsWriteTheSameBytesAndRefuseAlike) {
  Files f;
  const std::string streamed = f.dir.file("streamed.txt"), kept = f.dir.file("kept.txt");
  struct Row {
    const char* what;
    std::vector<std::string> more;
    bool panel = false;  // without the named dyads
  };
  const Row rows[] = {
      {"weekly", {"--period", "1 Week"}},
      {"options",
       {"--period", "Quarterly", "--one-a-day", "--statistic", "mean", "--sums", "exact", "--align", "calendar",
        "--from", "930106"}},
      {"count", {"--period", "Custom", "--days", "3", "--statistic", "count"}},
      {"undirected wide", {"--period", "1 Week", "--undirected", "--total-events", "--dates", "iso"}},
      {"long", {"--period", "1 Month", "--layout", "long", "--total-events", "--one-a-day"}},
      {"pairs", {"--period", "1 Week", "--panel", "pairs", "--layout", "long", "--total-events"}, true},
      {"undirected sources",
       {"--period", "Range", "--min", "2", "--max", "4", "--panel", "sources", "--undirected", "--layout", "long",
        "--fill", "events", "--statistic", "mean"},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> args = f.with(row.more);
    if (row.panel) {
      args = {"--events", f.events, "--scale", f.scale};
      args.insert(args.end(), row.more.begin(), row.more.end());
    }
    args.insert(args.end(), {"--out", streamed});
    const CliRun a = run(args);
    args.back() = kept;
    args.push_back("--in-memory");
    const CliRun b = run(args);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(readBytes(streamed), readBytes(kept));
  }

  // A malformed record at the very end refuses the run before anything is written, and an
  // existing table stays as it was.
  std::string events;
  for (int i = 0; i < 20000; ++i) events += "930105,USA,ISR,10\n";
  events += "930230,USA,ISR,10\n";
  writeBytes(f.events, events);
  writeBytes(kept, "old table");
  const std::string line =
      "Data Input Cancelled.  " + f.events + ", Record 20001: Date 930230 Names No Calendar Day.\n";
  for (const bool inMemory : {false, true}) {
    std::vector<std::string> args = f.with({"--period", "1 Week", "--out", kept});
    if (inMemory) args.push_back("--in-memory");
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(readBytes(kept), "old table");
  }
}

TEST(Cli, PeriodsByTheWordsUsersType) {
  Files f;
  const std::string byText = f.dir.file("text.txt"), byWord = f.dir.file("word.txt");
  const std::pair<const char*, const char*> rows[] = {
      {"day", "1 Day"},
      {"2days", "2 Days"},
      {"WEEK", "1 Week"},
      {"1 week", "1 Week"},
      {"2weeks", "2 Weeks"},
      {"Monthly", "1 Month"},
      {"quarter", "Quarterly"},
      {"half-year", "Semi-annually"},
      {"Half_Year", "Semi-annually"},
      {"semi-annually", "Semi-annually"},
      {"year", "Yearly"},
  };
  for (const auto& [word, text] : rows) {
    SCOPED_TRACE(word);
    ASSERT_EQ(run(f.with({"--period", text, "--out", byText})).status, 0);
    const CliRun r = run(f.with({"--period", word, "--out", byWord}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, byWord + " Successfully Created\n" + kNote);
    EXPECT_EQ(readBytes(byWord), readBytes(byText));
  }
}

// The window 1/6 to 1/30 counts the events of 1/7, 1/12 and 1/19: USA--ISR one (code 999, which
// adds 0), All--ISR two, usa--ISR and EGY--USA none; weeks from 1/6, the last 1/27 to 2/2.
TEST(Cli, WarningsAreTheSameWhetherTheEventsAreStreamedOrLoaded) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  const std::string lines =
      "Options in Force: Date Window 1/6/1993 to 1/30/1993.\n"
      "usa: No Such Actor; Did You Mean USA?\n"
      "Dyad usa--ISR Matches No Event.\n"
      "Dyad EGY--USA Matches No Event.\n"
      "Last Period Cut Short by the Date Window: 1/27/1993 to 2/2/1993 Counts Up to 1/30/1993.\n" +
      out + " Successfully Created\n" + kNote;
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "streamed");
    std::vector<std::string> args = f.with({"--dyad", "usa", "ISR", "--dyad", "EGY:USA", "--from", "930106", "--to",
                                            "930130", "--period", "week", "--out", out});
    if (inMemory) args.emplace_back("--in-memory");
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, lines);
    EXPECT_EQ(readBytes(out),
              "\"Date\",\"USA--ISR\",\"All--ISR\",\"usa--ISR\",\"EGY--USA\"\r\n"
              "1/6/1993,0,1.5,0,0\r\n1/13/1993,0,0,0,0\r\n1/20/1993,0,0,0,0\r\n1/27/1993,0,0,0,0\r\n");
  }
}

TEST(Cli, ADyadAsOneWordAndARunIntoDevNull) {
  Files f;
  const std::string two = f.dir.file("two.txt"), one = f.dir.file("one.txt");
  const std::vector<std::string> events = {"--events", f.events, "--scale", f.scale, "--period", "1 Week"};
  auto args = events;
  args.insert(args.end(), {"--dyad", "USA", "ISR", "--dyad", "All:ISR", "--out", two});
  ASSERT_EQ(run(args).status, 0);
  args = events;
  args.insert(args.end(), {"--dyad", "USA:ISR", "--dyad", "All", "ISR", "--out", one});
  ASSERT_EQ(run(args).status, 0);
  EXPECT_EQ(readBytes(one), readBytes(two));

  const CliRun single = run(f.with({"--period", "1 Week", "--out", "/dev/null"}));
  EXPECT_EQ(single.status, 0);
  EXPECT_EQ(single.err, std::string("Table Discarded (/dev/null).\n") + kNote);
  const CliRun range = run(f.with({"--period", "Range", "--min", "1", "--max", "2", "--out", "/dev/null"}));
  EXPECT_EQ(range.status, 0);
  EXPECT_EQ(range.err,
            std::string("Table of 1 Days Discarded (/dev/null).\nTable of 2 Days Discarded (/dev/null).\n") + kNote);
}

TEST(Cli, RangeNamesPaddedSortByLength) {
  Files f;
  const std::string stem = f.dir.file("t");
  ASSERT_EQ(run(f.with({"--period", "Range", "--min", "8", "--max", "10", "--out", stem})).status, 0);
  for (const auto& [style, ending] : {std::pair{"padded", ".txt"}, std::pair{"csv", ".csv"}}) {
    SCOPED_TRACE(style);
    const CliRun r =
        run(f.with({"--period", "Range", "--min", "8", "--max", "10", "--out", stem, "--range-names", style}));
    EXPECT_EQ(r.status, 0);
    std::string lines;
    for (const char* n : {"08", "09", "10"}) lines += stem + " " + n + " Days" + ending + " Successfully Created\n";
    EXPECT_EQ(r.err, lines + kNote);
    EXPECT_EQ(readBytes(stem + " 08 Days" + ending), readBytes(stem + "  8 Days.txt"));
    EXPECT_EQ(readBytes(stem + " 10 Days" + ending), readBytes(stem + " 10 Days.txt"));
  }
}

TEST(Cli, TheDuplicateKeyComparesTheActorsAsWrittenUnlessAskedForTheirLevel) {
  ScratchDir dir;
  const std::string events = dir.file("icews.tab");
  // Two sources of one country, one repeated row, one row a day later, one of another code and
  // one whose source as written is that of the first but its country another.
  writeBytes(events,
             "Event Date\tSource Name\tSource Country\tCAMEO Code\tTarget Name\tTarget Country\n"
             "2018-06-01\tA1\tUS\t040\tB1\tKP\n"
             "2018-06-01\tA2\tUS\t040\tB1\tKP\n"
             "2018-06-01\tA1\tUS\t040\tB1\tKP\n"
             "2018-06-02\tA1\tUS\t040\tB1\tKP\n"
             "2018-06-01\tA1\tUS\t042\tB1\tKP\n"
             "2018-06-01\tA1\tCA\t040\tB1\tKP\n");
  const std::string load = events + ": ICEWS, 6 Events, 6/1/2018 to 6/2/2018, 0 Without a Source or Target.\n";
  struct Row {
    std::vector<std::string> args;
    std::string body;   // the table after its header
    std::string lines;  // after the load line
  };
  const Row rows[] = {
      {{"--actors", "country", "--dyad", "US", "KP", "--dyad", "All", "KP"},
       "6/1/2018,3,4\r\n6/2/2018,1,1\r\n",
       "Options in Force: One Event a Day; Statistic Count.\n"
       "1 Duplicate Events Not Counted (Same Date, Source and Target as Written, and Code).\n"},
      {{"--actors", "country", "--dyad", "US", "KP", "--dyad", "All", "KP", "--duplicate-key", "written"},
       "6/1/2018,3,4\r\n6/2/2018,1,1\r\n",
       "Options in Force: One Event a Day; Statistic Count.\n"
       "1 Duplicate Events Not Counted (Same Date, Source and Target as Written, and Code).\n"},
      {{"--actors", "country", "--dyad", "US", "KP", "--dyad", "All", "KP", "--duplicate-key", "level"},
       "6/1/2018,2,3\r\n6/2/2018,1,1\r\n",
       "Options in Force: One Event a Day, Actors at Their Level; Statistic Count.\n"
       "2 Duplicate Events Not Counted (Same Date, Source and Target Country, and Code).\n"},
      // Dyads of actor codes: both keys are the one they always were.
      {{"--dyad", "A1", "B1", "--duplicate-key", "level"},
       "6/1/2018,2\r\n6/2/2018,1\r\n",
       "Options in Force: One Event a Day, Actors at Their Level; Statistic Count.\n"
       "2 Duplicate Events Not Counted (Same Date, Source, Target and Code).\n"},
      {{"--dyad", "A1", "B1"},
       "6/1/2018,2\r\n6/2/2018,1\r\n",
       "Options in Force: One Event a Day; Statistic Count.\n"
       "2 Duplicate Events Not Counted (Same Date, Source, Target and Code).\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    std::string bytes;
    for (const bool inMemory : {false, true}) {
      std::vector<std::string> args = {"--events", events,  "--statistic", "count", "--one-a-day",
                                       "--period", "1 Day", "--out",       "-"};
      args.insert(args.end(), row.args.begin(), row.args.end());
      if (inMemory) args.push_back("--in-memory");
      const CliRun r = run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, load + row.lines + "Table Written to Standard Output.\n");
      const std::size_t lf = r.out.find('\n');
      ASSERT_NE(lf, std::string::npos);
      EXPECT_EQ(r.out.substr(lf + 1), row.body);
      if (inMemory) {
        EXPECT_EQ(r.out, bytes);
      }
      bytes = r.out;
    }
  }
  // The ICEWS sample: 181 events of the United States towards North Korea; 73 once the same
  // actors as written, date and code count once, 20 when only their countries are compared.
  const std::string sample = testing::realData("original/icews-pkg/events.2018.sample.tab");
  const std::pair<std::vector<std::string>, std::string> counts[] = {
      {{}, "181"}, {{"--one-a-day"}, "73"}, {{"--one-a-day", "--duplicate-key", "level"}, "20"}};
  for (const auto& [more, count] : counts) {
    std::vector<std::string> args = {
        "--events",    sample,     "--actors", "country", "--statistic", "count", "--dyad", "United States",
        "North Korea", "--period", "Custom",   "--days",  "30",          "--out", "-"};
    args.insert(args.end(), more.begin(), more.end());
    const CliRun r = run(args);
    EXPECT_EQ(r.out, "\"Date\",\"United States--North Korea\"\r\n6/1/2018," + count + "\r\n") << r.err;
  }
}

}  // namespace
}  // namespace tallymill
