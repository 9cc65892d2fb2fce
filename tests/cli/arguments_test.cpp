// The option tables of the run and of inspect: how often each option may be given, that each
// option with a value asks for it, and where --help and --version hold.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli_run.h"

namespace tallymill {
namespace {

using cli::parseArguments;
using cli::ParsedArguments;

ParsedArguments parse(const std::vector<std::string>& words) {
  const std::vector<std::string_view> args(words.begin(), words.end());
  return parseArguments(args);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

//! Every option of a run that may be given once, with a value it takes.
const std::vector<std::vector<std::string>> kOnceOptions = {
    {"--format", "gdelt2"},
    {"--columns", "1,2,3,4"},
    {"--delimiter", "tab"},
    {"--actors", "country"},
    {"--weight-column", "9"},
    {"--in-memory"},
    {"--skip-bad-rows"},
    {"--scale", "s.txt"},
    {"--dyads", "d.txt"},
    {"--period", "Custom"},
    {"--days", "7"},
    {"--min", "1"},
    {"--max", "3"},
    {"--out", "t.txt"},
    {"--range-names", "csv"},
    {"--plot", "c.png"},
    {"--plot-size", "64x48"},
    {"--plot-average", "2"},
    {"--plot-average-only"},
    {"--plot-days", "2"},
    {"--plot-title", "T"},
    {"--from", "930105"},
    {"--to", "930203"},
    {"--one-a-day"},
    {"--duplicate-key", "level"},
    {"--statistic", "count"},
    {"--sums", "exact"},
    {"--align", "calendar"},
    {"--week-start", "sunday"},
    {"--undirected"},
    {"--panel", "pairs"},
    {"--layout", "long"},
    {"--dates", "iso"},
    {"--fill", "events"},
    {"--total-events"},
    {"--record"},
};

TEST(RunOptions, EachOptionGivenOnceIsRefusedTheSecondTime) {
  for (const auto& words : kOnceOptions) {
    SCOPED_TRACE(words.front());
    EXPECT_EQ(parse(words + words).usageError, words.front() + " is given twice");
  }
  // --header and --no-header are one choice.
  for (const auto& [first, second] : {std::pair{"--header", "--no-header"}, std::pair{"--no-header", "--header"},
                                      std::pair{"--header", "--header"}}) {
    EXPECT_EQ(parse({first, second}).usageError, "--header and --no-header are given twice");
  }
  // The value is checked before the repeat.
  EXPECT_EQ(parse({"--sums", "exact", "--sums", "double"}).usageError, "--sums must be single or exact, not double");
}

TEST(RunOptions, RepeatableOptionsAddEveryTime) {
  const std::vector<std::string> run = {"--events", "a.txt",  "--scale", "s.txt",
                                        "--period", "1 Week", "--out",   "t.txt"};
  const ParsedArguments parsed =
      parse(run + std::vector<std::string>{"--events", "b.txt", "--events", "-", "--dyad", "USA", "ISR", "--dyad",
                                           "All:IRQ", "--where", "3=USA", "--where", "NumSources>1"});
  ASSERT_TRUE(parsed.options) << parsed.usageError;
  EXPECT_EQ(parsed.options->eventsPaths, (std::vector<std::string>{"a.txt", "b.txt", "-"}));
  ASSERT_EQ(parsed.options->dyads.size(), 2U);
  EXPECT_EQ(parsed.options->dyads[1], (std::pair<std::string, std::string>{"All", "IRQ"}));
  EXPECT_EQ(parsed.options->read.filters.size(), 2U);
}

TEST(RunOptions, EveryOptionWithAValueAsksForIt) {
  for (const auto& words : kOnceOptions) {
    if (words.size() < 2) continue;
    const std::string& option = words.front();
    SCOPED_TRACE(option);
    EXPECT_EQ(parse({option}).usageError, option + " needs a value");
    EXPECT_EQ(parse({option, "--record"}).usageError, option + " needs a value, not the option --record");
    // "-" is a value (standard input or output), not an option.
    EXPECT_EQ(parse({option, "-"}).usageError.find(" needs a value"), std::string::npos);
  }
  for (const std::string option : {"--events", "--where"}) {
    EXPECT_EQ(parse({option, "--out"}).usageError, option + " needs a value, not the option --out");
  }
}

TEST(RunOptions, HelpAndVersionHoldWhereverTheyStand) {
  struct Row {
    std::vector<std::string> args;
    bool help, version;
  };
  const Row rows[] = {
      {{"--out", "--help"}, true, false},            // in place of a value
      {{"--sums", "double", "-h"}, true, false},     // after a usage error
      {{"--frobnicate", "--version"}, false, true},  // after an unknown argument
      {{"--version", "--help"}, false, true},        // the first one holds
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    const ParsedArguments parsed = parse(row.args);
    EXPECT_EQ(parsed.help, row.help);
    EXPECT_EQ(parsed.version, row.version);
    EXPECT_FALSE(parsed.options);
  }
}

TEST(RunOptions, HelpListsEveryOption) {
  const std::string help(cli::helpText());
  for (const auto& words : kOnceOptions) {
    const std::string& option = words.front();
    SCOPED_TRACE(option);
    const std::string line =
        option == "--max" ? "\n  --min N --max N   Range" : "\n  " + option + (words.size() > 1 ? " " : "");
    EXPECT_NE(help.find(line), std::string::npos);
  }
  for (const char* line : {"\n  --events FILE     event", "\n  --header          for", "\n  --no-header       for",
                           "\n  --where EXPR      reads", "\n  --dyad SRC TGT    adds", "\n  --help            shows",
                           "\n  --version         shows"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
  // A label too long for its column puts the help on the next line, at the column.
  EXPECT_NE(help.find("\n  --weight-column COLUMN\n                    each event"), std::string::npos);
  EXPECT_NE(help.find("\n  --plot-title TEXT\n                    the chart's"), std::string::npos);
}

TEST(InspectOptions, RepeatsAndMissingValues) {
  const std::string a = "a.csv";
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  const Row rows[] = {
      {{"--format", "icews", "--format", "icews"}, "--format is given twice"},
      {{"--columns", "1,2,3,4", "--columns", "1,2,3,4"}, "--columns is given twice"},
      {{"--delimiter", "tab", "--delimiter", "tab"}, "--delimiter is given twice"},
      {{"--header", "--no-header"}, "--no-header is given twice"},
      {{"--actors", "code", "--actors", "code"}, "--actors is given twice"},
      {{"--weight-column", "9", "--weight-column", "9"}, "--weight-column is given twice"},
      {{"--skip-bad-rows", "--skip-bad-rows"}, "--skip-bad-rows is given twice"},
      {{"--from", "930105", "--from", "930105"}, "--from is given twice"},
      {{"--to", "930105", "--to", "930105"}, "--to is given twice"},
      {{"--scale", "s.txt", "--scale", "s.txt"}, "--scale is given twice"},
      {{"--top", "3", "--top", "3"}, "--top is given twice"},
      {{"--actors-list", "--actors-list"}, "--actors-list is given twice"},
      {{"--json", "--json"}, "--json is given twice"},
      {{"-", "--events", "-"}, "- reads standard input once only"},
      {{"--events", "--json"}, "--events needs a value, not the option --json"},
      {{"--scale"}, "--scale needs a value"},
      {{"--where", "--top", "1"}, "--where needs a value, not the option --top"},
      {{"--scale", "--help"}, "--scale needs a value, not the option --help"},
      {{"--version"},
       "inspect takes event files and --format, --columns, --delimiter, --header, --no-header, --actors, "
       "--weight-column, --where, --skip-bad-rows, --from, --to, --scale, --top, --actors-list and --json, not "
       "--version"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const testing::CliRun r = testing::runCliWith(std::vector<std::string>{"inspect", a} + row.args);
    EXPECT_EQ(r.status, cli::kExitUsage);
    EXPECT_EQ(r.err, "tallymill-cli inspect: " + row.message + "\nTry 'tallymill-cli --help'.\n");
  }
  // --help holds where it stands: after a usage error, that error is told.
  EXPECT_EQ(testing::runCliWith({"inspect", a, "--top", "x", "--help"}).status, cli::kExitUsage);
  const testing::CliRun help = testing::runCliWith({"inspect", a, "-h", "--top", "x"});
  EXPECT_EQ(help.status, cli::kExitOk);
  EXPECT_EQ(help.out, std::string(cli::helpText()));
}

}  // namespace
}  // namespace tallymill
