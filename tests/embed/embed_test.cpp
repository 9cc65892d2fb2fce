// The in-process run against tallymill-cli's own long table: the same rows, the same numbers
// (the double each field reads as), the same lines.

#include "embed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "../cli/cli_run.h"
#include "calendar/date_value.h"
#include "real_data.h"

namespace tallymill {
namespace {

using testing::realData;
using testing::runCliWith;

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, at)) parts.push_back(part);
  return parts;
}

//! The fields of a long-table line; a quoted field loses its quotes (a doubled quote is one).
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

//! What a reader of the field gets: the correctly rounded double, NaN for an empty field.
double readValue(const std::string& field) {
  if (field.empty()) return std::nan("");
  double value = 0;
  std::from_chars(field.data(), field.data() + field.size(), value);
  return value;
}

bool sameValue(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

//! Checks `run` cell for cell against tallymill-cli's long table of the same arguments.
void expectSameAsCli(const std::vector<std::string>& args) {
  std::vector<std::string> cliArgs = args;
  for (const char* word : {"--layout", "long", "--out", "-"}) cliArgs.emplace_back(word);
  const testing::CliRun cli = runCliWith(cliArgs);
  ASSERT_EQ(cli.status, 0) << cli.err;
  const embed::TallyRun run = embed::tally(args);
  ASSERT_TRUE(run.ok) << (run.refusal ? *run.refusal : run.usageError.value_or(""));
  EXPECT_FALSE(run.refusal);

  // The lines: the CLI's, with the table handed over instead of written.
  std::vector<std::string> cliLines = split(cli.err, '\n');
  for (std::string& line : cliLines) {
    if (line == kStreamWrittenLine) line = std::string(kColumnsHandedLine);
  }
  EXPECT_EQ(run.lines, cliLines);
  EXPECT_EQ(run.warns.size(), run.lines.size());

  const std::vector<std::string> lines = split(cli.out, '\n');
  ASSERT_FALSE(lines.empty());
  const std::vector<std::string> header = fields(lines[0]);
  const LongColumns& t = run.table;
  const std::size_t first = t.range ? 1 : 0;
  EXPECT_EQ(header[0] == "days", t.range);
  EXPECT_EQ(header.back() == "total_events", t.withTotals);
  ASSERT_EQ(t.rows(), lines.size() - 1);
  ASSERT_EQ(t.periodStart.size(), t.rows());
  ASSERT_EQ(t.periodEnd.size(), t.rows());
  ASSERT_EQ(t.dyad.size(), t.rows());
  ASSERT_EQ(t.events.size(), t.rows());
  for (std::size_t r = 0; r < t.rows(); ++r) {
    const std::vector<std::string> f = fields(lines[r + 1]);
    ASSERT_EQ(f.size(), header.size()) << lines[r + 1];
    SCOPED_TRACE(lines[r + 1]);
    if (t.range) {
      EXPECT_EQ(std::to_string(t.days[r]), f[0]);
    }
    EXPECT_EQ(isoDateText(DateValue::fromSerial(t.periodStart[r])), f[first]);
    EXPECT_EQ(isoDateText(DateValue::fromSerial(t.periodEnd[r])), f[first + 1]);
    const auto d = static_cast<std::size_t>(t.dyad[r]);
    EXPECT_EQ(t.sources[d], f[first + 2]);
    EXPECT_EQ(t.targets[d], f[first + 3]);
    EXPECT_TRUE(sameValue(t.value[r], readValue(f[first + 4]))) << t.value[r];
    EXPECT_EQ(std::to_string(t.events[r]), f[first + 5]);
    if (t.withTotals) {
      EXPECT_EQ(std::to_string(t.totalEvents[r]), f[first + 6]);
    }
    if (t.valuesAreCounts) {
      EXPECT_EQ(t.value[r], static_cast<double>(t.events[r]));
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(Embed, TheColumnsAreTheCliLongTableCellForCell) {
  const std::string gulf = realData("gulf.weis.csv");
  const std::string weis = realData("weis.goldstein.csv");
  const std::string levant = realData("levant.cameo.csv");
  const std::string keds = realData("cameo.goldstein.keds.csv");
  const std::vector<std::string> gulfWeekly = {"--events", gulf,     "--scale", weis,  "--dyad",   "USA",
                                               "IRQ",      "--dyad", "All",     "IRQ", "--period", "1 Week"};
  const auto with = [](std::vector<std::string> base, std::initializer_list<const char*> more) {
    for (const char* word : more) base.emplace_back(word);
    return base;
  };
  const std::vector<std::vector<std::string>> cases = {
      gulfWeekly,  // single-precision sums written in their shortest form
      with(gulfWeekly, {"--sums", "single"}),
      with(gulfWeekly, {"--sums", "exact"}),
      with(gulfWeekly, {"--statistic", "mean"}),  // empty cells: NaN
      with(gulfWeekly, {"--statistic", "count"}),
      with(gulfWeekly, {"--fill", "events", "--total-events"}),
      with(gulfWeekly, {"--from", "1990-08-01", "--to", "1991-03-31", "--one-a-day"}),
      with(gulfWeekly, {"--align", "calendar", "--week-start", "sunday", "--in-memory"}),
      with(gulfWeekly, {"--undirected", "--dyad", "usa", "IRQ"}),  // a name that warns
      {"--events", gulf, "--scale", weis, "--dyad", "USA", "IRQ", "--period", "Range", "--min", "1", "--max", "3"},
      {"--events", gulf, "--scale", weis, "--dyad", "All", "All", "--period", "Custom", "--days", "10"},
      {"--events", levant, "--scale", keds, "--panel", "pairs", "--undirected", "--fill", "events", "--period",
       "Yearly", "--statistic", "mean"},
      {"--events", levant, "--scale", "cameo-goldstein-keds", "--panel", "sources", "--period", "Quarterly"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    expectSameAsCli(args);
  }
}

TEST(Embed, WarningLinesAreMarked) {
  const embed::TallyRun run =
      embed::tally({"--events", realData("gulf.weis.csv"), "--scale", realData("weis.goldstein.csv"), "--dyad", "usa",
                    "IRQ", "--dyad", "USA", "IRQ", "--period", "Yearly", "--from", "1990-08-01"});
  ASSERT_TRUE(run.ok);
  std::vector<std::string> warned;
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    if (run.warns[i] != 0) warned.push_back(run.lines[i]);
  }
  ASSERT_EQ(warned.size(), 3u) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(warned[0], "usa: No Such Actor; Did You Mean USA?");
  EXPECT_EQ(warned[1], "Dyad usa--IRQ Matches No Event.");
  EXPECT_NE(warned[2].find("Cut Short by the Date Window"), std::string::npos);
}

TEST(Embed, RefusalsAndUsageErrorsAreValues) {
  struct Case {
    std::vector<std::string> args;
    std::string usageOption;  //!< empty for a refusal
  };
  const std::string gulf = realData("gulf.weis.csv");
  const std::vector<Case> cases = {
      {{"--events", gulf, "--scale", "weis-goldstein", "--dyad", "USA", "IRQ", "--period", "Fortnightly"}, "--period"},
      {{"--events", gulf, "--scale", "weis-goldstein", "--period", "1 Week"}, "--dyads"},
      {{"--events", gulf, "--weight-column", "5", "--dyad", "USA", "IRQ", "--period", "1 Week"}, "--weight-column"},
      {{"--events", gulf, "--scale", "weis-goldstein", "--dyad", "USA", "IRQ", "--period", "1 Week", "--layout",
        "wide"},
       "--layout"},
      {{"--events", gulf, "--scale", "weis-goldstein", "--dyad", "USA", "IRQ", "--period", "1 Week", "--out", "x.csv"},
       "--out"},
      {{"--events", "/nonexistent/events.csv", "--scale", "weis-goldstein", "--dyad", "USA", "IRQ", "--period",
        "1 Week"},
       ""},
      {{"--events", gulf, "--scale", "weis-goldstein", "--dyad", "USA", "IRQ", "--period", "Range", "--min", "5",
        "--max", "2"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    const embed::TallyRun run = embed::tally(c.args);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.table.rows(), 0u);
    if (!c.usageOption.empty()) {
      ASSERT_TRUE(run.usageError);
      EXPECT_EQ(run.usageOption, c.usageOption) << *run.usageError;
      continue;
    }
    EXPECT_FALSE(run.usageError);
    ASSERT_TRUE(run.refusal);
    // The refusal is one of the lines the CLI writes for the same run.
    std::vector<std::string> cliArgs = c.args;
    for (const char* word : {"--layout", "long", "--out", "-"}) cliArgs.emplace_back(word);
    const testing::CliRun cli = runCliWith(cliArgs);
    EXPECT_EQ(cli.status, cli::kExitRefused);
    EXPECT_NE(cli.err.find(*run.refusal + "\n"), std::string::npos) << *run.refusal << "\n" << cli.err;
    EXPECT_EQ(run.lines.back(), *run.refusal);
  }
}

TEST(Embed, AStopSetBeforehandStopsTheRead) {
  const std::atomic<bool> stop{true};
  const embed::TallyRun run = embed::tally({"--events", realData("gulf.weis.csv"), "--scale", "weis-goldstein",
                                            "--dyad", "USA", "IRQ", "--period", "1 Week"},
                                           &stop);
  EXPECT_FALSE(run.ok);
  ASSERT_TRUE(run.refusal);
  EXPECT_NE(run.refusal->find("Reading Stopped"), std::string::npos) << *run.refusal;
}

TEST(Embed, InspectGivesTheCommandsJson) {
  const embed::InspectRun run = embed::inspect({realData("gulf.weis.csv"), "--json", "--top", "2"});
  EXPECT_EQ(run.status, 0) << run.errors;
  const testing::CliRun cli = runCliWith({"inspect", realData("gulf.weis.csv"), "--json", "--top", "2"});
  EXPECT_EQ(run.output, cli.out);
  EXPECT_EQ(run.output.front(), '{');
  const embed::InspectRun missing = embed::inspect({"/nonexistent/events.csv"});
  EXPECT_EQ(missing.status, cli::kExitRefused);
  EXPECT_FALSE(missing.errors.empty());
}

TEST(Embed, UnixDaysCountFrom1970) {
  EXPECT_EQ(embed::unixDay(dateFromParts(1970, 1, 1).serial()), 0);
  EXPECT_EQ(embed::unixDay(dateFromParts(1990, 1, 5).serial()), 7309);
}

}  // namespace
}  // namespace tallymill
