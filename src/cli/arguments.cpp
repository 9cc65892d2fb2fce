#include "cli/arguments.h"

#include <sys/stat.h>

#include <utility>

#include "cli/cli.h"
#include "cli/plot.h"
#include "cli/summary_verb.h"
#include "events/event_formats.h"
#include "events/row_filter.h"
#include "output/table_form.h"
#include "period/period_choice.h"

namespace tallymill::cli {

// ---- The pieces the commands share -------------------------------------------------------------

std::optional<std::int64_t> parseLength(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const int digit = text[i] - '0';
    value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
  }
  return negative ? -value : value;
}

UsageError daysValue(std::string_view option, std::string_view text, std::optional<std::int64_t>& slot) {
  slot = parseLength(text);
  if (!slot) return std::string(option) + " needs a whole number of days, not " + std::string(text);
  return std::nullopt;
}

UsageError dateValue(std::string_view option, std::string_view text, std::optional<DateValue>& slot) {
  slot = decodeDateText(text);
  if (!slot) {
    return std::string(option) + " needs a date such as 1990-01-05, 19900105 or 900105, not " + std::string(text);
  }
  return std::nullopt;
}

std::vector<std::string> splitAtCommas(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    items.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

bool goodColumn(std::string_view column) {
  if (column.empty()) return false;
  const bool digits = column.find_first_not_of("0123456789") == std::string_view::npos;
  return !digits || column.find_first_not_of('0') != std::string_view::npos;
}

bool isOptionWord(std::string_view arg) { return arg.size() >= 2 && arg.substr(0, 2) == "--"; }

std::string missingValueError(std::string_view option, const std::vector<std::string_view>& args, std::size_t next) {
  if (next < args.size()) {
    return std::string(option) + " needs a value, not the option " + std::string(args[next]);
  }
  return std::string(option) + " needs a value";
}

std::string listOfNames(std::span<const std::string_view> names, std::string_view last) {
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += k + 1 == names.size() ? last : std::string_view(", ");
    text += names[k];
  }
  return text;
}

void appendOptionHelp(std::string& text, std::string_view label, std::string_view help, bool below) {
  constexpr std::size_t kHelpColumn = 20;  // where the help's lines start, after "  LABEL"
  text += "  ";
  text += label;
  if (below || 2 + label.size() >= kHelpColumn) {
    text += '\n';
    text.append(kHelpColumn, ' ');
  } else {
    text.append(kHelpColumn - 2 - label.size(), ' ');
  }
  for (const char c : help) {
    text += c;
    if (c == '\n') text.append(kHelpColumn, ' ');
  }
  text += '\n';
}

UsageError formatValue(std::string_view v, EventReadOptions& read) {
  const auto format = formatNamed(v);
  if (!format) {
    return "--format must be auto, classic, gdelt1, gdelt2, icews, polecat, phoenix or columns, not \"" +
           std::string(v) + "\"";
  }
  read.format = *format;
  return std::nullopt;
}

UsageError columnsValue(std::string_view v, EventReadOptions& read) {
  read.columns = splitAtCommas(v);
  const auto& c = read.columns;
  if (c.size() < 4 || c.size() > 5 || !std::all_of(c.begin(), c.end(), [](const auto& x) { return goodColumn(x); })) {
    return "--columns needs DATE,SOURCE,TARGET,CODE[,WEIGHT], each a number from 1 or a name, not " + std::string(v);
  }
  return std::nullopt;
}

UsageError delimiterValue(std::string_view v, EventReadOptions& read) {
  static constexpr std::array<Choice<FieldDelimiter>, 4> kDelimiters = {{{"tab", FieldDelimiter::kTab},
                                                                         {"comma", FieldDelimiter::kComma},
                                                                         {"semicolon", FieldDelimiter::kSemicolon},
                                                                         {"bar", FieldDelimiter::kBar}}};
  return chooseValue(kDelimiters, "--delimiter", v, read.delimiter);
}

UsageError actorsValue(std::string_view v, EventReadOptions& read) {
  static constexpr std::array<Choice<ActorLevel>, 2> kLevels = {
      {{"code", ActorLevel::kCode}, {"country", ActorLevel::kCountry}}};
  return chooseValue(kLevels, "--actors", v, read.actors);
}

UsageError weightColumnValue(std::string_view v, EventReadOptions& read) {
  if (!goodColumn(v)) return std::string("--weight-column needs a column: a number from 1 or a name");
  read.weightColumn = v;
  return std::nullopt;
}

UsageError rowFilterValue(std::string_view value, EventReadOptions& read) {
  ParsedFilter filter = parseRowFilter(value);
  if (!filter.filter) return "--where " + filter.error;
  read.filters.push_back(std::move(*filter.filter));
  return std::nullopt;
}

UsageError headerValue(std::string_view option, EventReadOptions& read) {
  read.header = option == "--header" ? HeaderRow::kPresent : HeaderRow::kAbsent;
  return std::nullopt;
}

std::optional<std::string> readingCombinationError(const EventReadOptions& r, const ReadingGiven& given) {
  const bool columns = r.format == EventFormat::kColumns || (r.format == EventFormat::kAuto && given.columns);
  if (given.columns && !columns) return std::string("--columns is for --format columns only");
  if (given.format && r.format == EventFormat::kColumns && !given.columns) {
    return std::string("--format columns needs --columns");
  }
  if ((given.delimiter || given.header) && !columns) {
    return given.delimiter ? std::string("--delimiter is for --format columns only")
                           : std::string("--header and --no-header are for --format columns only");
  }
  if (r.columns.size() > 4 && !r.weightColumn.empty()) {
    return std::string("the weight column is named twice: by --columns and by --weight-column");
  }
  return std::nullopt;
}

// ---- The run's options -------------------------------------------------------------------------

namespace {

constexpr std::int64_t kSmallestPlotSide = 16;
constexpr std::int64_t kLargestPlotSide = 8192;

//! "WIDTHxHEIGHT", each a whole number of pixels.
std::optional<std::pair<std::int64_t, std::int64_t>> parseSize(std::string_view text) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = parseLength(text.substr(0, x));
  const auto height = parseLength(text.substr(x + 1));
  if (!width || !height || text[0] == '+' || text[0] == '-' || text[x + 1] == '+' || text[x + 1] == '-') {
    return std::nullopt;
  }
  return std::pair{*width, *height};
}

//! Whether a chart's file name ends in .png or .svg, in any case.
bool isPictureName(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ending(path.substr(path.size() - 4));
  for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ending == ".png" || ending == ".svg";
}

//! --dyad SRC TGT, or SRC:TGT as one word when it holds one ':' inside and no target follows.
UsageError takeDyad(CliOptions& o, const std::vector<std::string_view>& args, std::size_t& at) {
  const auto word = [&](std::size_t k) { return at + k < args.size(); };
  if (word(1) && !isOptionWord(args[at + 1]) && (!word(2) || isOptionWord(args[at + 2]))) {
    const std::string_view text = args[at + 1];
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon != 0 && colon + 1 != text.size() &&
        text.find(':', colon + 1) == std::string_view::npos) {
      o.dyads.emplace_back(text.substr(0, colon), text.substr(colon + 1));
      at += 1;
      return std::nullopt;
    }
  }
  for (std::size_t k = 1; k <= 2; ++k) {
    if (word(k) && isOptionWord(args[at + k])) {
      return "--dyad needs a source and a target (SRC TGT or SRC:TGT), not the option " + std::string(args[at + k]);
    }
  }
  if (!word(2)) return std::string("--dyad needs a source and a target (SRC TGT or SRC:TGT)");
  o.dyads.emplace_back(args[at + 1], args[at + 2]);
  at += 2;
  return std::nullopt;
}

UsageError eventsValue(CliOptions& o, std::string_view, std::string_view v) {
  if (v == kStandardStream && std::find(o.eventsPaths.begin(), o.eventsPaths.end(), v) != o.eventsPaths.end()) {
    return std::string("--events - reads standard input once only");
  }
  o.eventsPaths.emplace_back(v);
  return std::nullopt;
}

UsageError plotSizeValue(CliOptions& o, std::string_view, std::string_view v) {
  const auto size = parseSize(v);
  const auto fits = [](std::int64_t side) { return side >= kSmallestPlotSide && side <= kLargestPlotSide; };
  if (!size || !fits(size->first) || !fits(size->second)) {
    return "--plot-size needs WIDTHxHEIGHT in pixels, each from 16 to 8192, not " + std::string(v);
  }
  o.plotWidth = static_cast<int>(size->first);
  o.plotHeight = static_cast<int>(size->second);
  return std::nullopt;
}

UsageError plotAverageValue(CliOptions& o, std::string_view, std::string_view v) {
  const auto periods = parseLength(v);
  if (!periods || *periods < 1) {
    return "--plot-average needs a whole number of periods, 1 or more, not " + std::string(v);
  }
  o.plotAverage = *periods;
  return std::nullopt;
}

// clang-format off
constexpr std::array<Choice<RangeNames>, 3> kRangeNames = {{
    {"plain", RangeNames::kPlain}, {"padded", RangeNames::kPadded}, {"csv", RangeNames::kPaddedCsv}}};
constexpr std::array<Choice<DuplicateKey>, 2> kDuplicateKeys = {{
    {"written", DuplicateKey::kWritten}, {"level", DuplicateKey::kLevel}}};
constexpr std::array<Choice<Statistic>, 3> kStatistics = {{
    {"sum", Statistic::kSum}, {"count", Statistic::kCount}, {"mean", Statistic::kMean}}};
constexpr std::array<Choice<SumPrecision>, 2> kSums = {{
    {"single", SumPrecision::kSingle}, {"exact", SumPrecision::kExact}}};
constexpr std::array<Choice<bool>, 2> kCalendarAlignments = {{{"start", false}, {"calendar", true}}};
constexpr std::array<Choice<WeekStart>, 2> kWeekStarts = {{
    {"monday", WeekStart::kMonday}, {"sunday", WeekStart::kSunday}}};
constexpr std::array<Choice<PanelKind>, 3> kPanels = {{
    {"pairs", PanelKind::kPairs}, {"sources", PanelKind::kSources}, {"targets", PanelKind::kTargets}}};
constexpr std::array<Choice<TableLayout>, 2> kLayouts = {{{"wide", TableLayout::kWide}, {"long", TableLayout::kLong}}};
constexpr std::array<Choice<bool>, 2> kIsoDates = {{{"mdy", false}, {"iso", true}}};
constexpr std::array<Choice<RowFill>, 2> kFills = {{{"all", RowFill::kEveryPeriod}, {"events", RowFill::kWithEvents}}};

using Run = CliOptions;
using V = std::string_view;

//! Every option of a run, in the order --help lists them. Adding an option is adding its entry
//! here (and, where it must be checked against others, a line in runCombinationError).
constexpr auto kRunOptions = std::to_array<Option<Run>>({
    // Options:
    {.name = "--events", .value = "FILE", .set = eventsValue, .section = Section::kRun, .help =
        "event data file, in the format --format names; a .zip or .gz\n"
        "file is read through its members; given again, the files are\n"
        "read in the order given as one table; - reads standard input\n"
        "(a pipe or FIFO by name also works)",
     .count = Count::kMany},
    {.name = "--format", .value = "FORMAT", .set = readingOption<formatValue, Run>, .section = Section::kRun, .help =
        "auto (the default: chosen from the first line), classic (date,\n"
        "source, target, code records, or a coder's tab-separated\n"
        "output), gdelt1, gdelt2, icews, polecat, phoenix, or columns"},
    {.name = "--columns", .value = "LIST", .set = readingOption<columnsValue, Run>, .section = Section::kRun, .help =
        "for --format columns: the date, source, target and event code\n"
        "columns and optionally the weight column, separated by\n"
        "commas, each a number from 1 or a header name"},
    {.name = "--delimiter", .value = "NAME", .set = readingOption<delimiterValue, Run>, .section = Section::kRun,
     .help =
        "for --format columns: tab, comma, semicolon or bar; without\n"
        "it, the one the first line holds most"},
    {.name = "--header", .set = headerOption<Run>, .section = Section::kRun, .help =
        "for --format columns: the first line names the columns",
     .twice = "--header and --no-header are given twice"},
    {.name = "--no-header", .set = headerOption<Run>, .section = Section::kRun, .help =
        "for --format columns: the first line is a row; without\n"
        "either, a header is read when a column is named by name or\n"
        "the first line's date field holds letters",
     .countsAs = "--header", .twice = "--header and --no-header are given twice"},
    {.name = "--actors", .value = "LEVEL", .set = readingOption<actorsValue, Run>, .section = Section::kRun, .help =
        "code (the default) or country: dyads of actor codes or of\n"
        "their countries (GDELT, ICEWS, POLECAT, Phoenix)"},
    {.name = "--weight-column", .value = "COLUMN", .set = readingOption<weightColumnValue, Run>,
     .section = Section::kRun, .help =
        "each event adds the weight in this column instead of a scale\n"
        "value: goldstein (GDELT, Phoenix), intensity (ICEWS, POLECAT),\n"
        "a column number from 1 or a header name; not for a classic\n"
        "file"},
    {.name = "--where", .value = "EXPR", .set = readingOption<rowFilterValue, Run>, .section = Section::kRun, .help =
        "reads only the rows that meet EXPR (repeatable: all must\n"
        "hold): NAME OP VALUE, NAME a column number, a header name or\n"
        "a codebook field name (GDELT, Phoenix: IsRootEvent,\n"
        "NumSources, ...), OP = (one of comma-separated texts), !=\n"
        "(none of them), ~ (holds the text) or < <= > >= (numbers,\n"
        "compared exactly); not for classic files",
     .count = Count::kMany},
    {.name = "--in-memory", .set = [](Run& o, V, V) -> UsageError { o.read.stream.inMemory = true; return {}; },
     .section = Section::kRun, .help =
        "loads the events into a table first and sums the table, as\n"
        "the window does, instead of summing each event into the\n"
        "dyads' lists as it is read (the same table either way; memory\n"
        "then grows with the file)"},
    {.name = "--skip-bad-rows", .set = skipBadRowsOption<Run>, .section = Section::kRun, .help =
        "rows with a field count the format does not allow or a date\n"
        "that names no day are skipped and counted instead of refusing\n"
        "the file (all formats but classic)"},
    {.name = "--scale", .value = "FILE", .set = [](Run& o, V, V v) -> UsageError { o.scalePath = v; return {}; },
     .section = Section::kRun, .help =
        "scale value file: records of event code, weight; or the name of\n"
        "a built-in table: weis-goldstein, cameo-goldstein-keds,\n"
        "cameo-goldstein-icews"},
    {.name = "--dyads", .value = "FILE",
     .set = [](Run& o, V, V v) -> UsageError { o.dyadsPath = std::string(v); return {}; },
     .section = Section::kRun, .help = "dyad list file, as Save Dyad List writes it"},
    {.name = "--dyad", .value = "SRC TGT", .section = Section::kRun, .help =
        "adds a directed dyad after those of --dyads (repeatable);\n"
        "All on either side matches any actor; one dyad at least in all;\n"
        "also one word SRC:TGT when neither holds a ':'",
     .count = Count::kMany, .take = takeDyad},
    {.name = "--period", .value = "TEXT", .set = [](Run& o, V, V v) -> UsageError { o.periodText = v; return {}; },
     .section = Section::kRun, .help =
        "\"1 Day\", \"2 Days\", \"1 Week\", \"2 Weeks\", \"1 Month\", \"Quarterly\",\n"
        "\"Semi-annually\", \"Yearly\", \"Custom\" or \"Range\", in any letter\n"
        "case; or day, 2days, week, 2weeks, month, quarter, half-year,\n"
        "year (also daily, weekly, monthly, semiannual, annual, 1day,\n"
        "1week, 1month, 1year)"},
    {.name = "--days", .value = "N", .set = [](Run& o, V n, V v) { return daysValue(n, v, o.days); },
     .section = Section::kRun, .help = "Custom: the period length in days, 1 or more"},
    {.name = "--min", .value = "N", .set = [](Run& o, V n, V v) { return daysValue(n, v, o.minDays); },
     .section = Section::kRun, .help =
        "Range: the shortest and the longest length in days; one table\n"
        "is written for every length from N to M",
     .label = "--min N --max N"},
    {.name = "--max", .value = "N", .set = [](Run& o, V n, V v) { return daysValue(n, v, o.maxDays); }},
    {.name = "--out", .value = "PATH", .set = [](Run& o, V, V v) -> UsageError { o.outPath = v; return {}; },
     .section = Section::kRun, .help =
        "the table file; for a Range the stem of every file name,\n"
        "which is the stem, a blank, the length and \" Days.txt\";\n"
        "- writes the table to standard output (not for a Range);\n"
        "/dev/null computes and checks the tables and writes nothing"},
    {.name = "--range-names", .value = "S",
     .set = [](Run& o, V n, V v) { return chooseValue(kRangeNames, n, v, o.rangeNames); },
     .section = Section::kRun, .help =
        "Range: plain (the default, as above), padded (\"STEM 007\n"
        "Days.txt\", the length zero-padded to the longest's digits, so\n"
        "that the files sort by length) or csv (the same, \".csv\")"},
    {.name = "--plot", .value = "FILE",
     .set = [](Run& o, V, V v) -> UsageError { o.plotPath = std::string(v); return {}; },
     .section = Section::kRun, .help =
        "also draws the chart of the table written, as the window's\n"
        "chart window does, into FILE: a PNG or SVG picture by its\n"
        "ending (.png, .svg); needs no display"},
    {.name = "--plot-size", .value = "WxH", .set = plotSizeValue, .section = Section::kRun, .help =
        "the picture's width and height in pixels, 16 to 8192 each;\n"
        "1200x800 unless given"},
    {.name = "--plot-average", .value = "K", .set = plotAverageValue, .section = Section::kRun, .help =
        "draws the trailing moving average over K periods over the\n"
        "lines"},
    {.name = "--plot-average-only", .set = [](Run& o, V, V) -> UsageError { o.plotAverageOnly = true; return {}; },
     .section = Section::kRun, .help = "draws the moving average instead of the lines"},
    {.name = "--plot-days", .value = "N", .set = [](Run& o, V n, V v) { return daysValue(n, v, o.plotDays); },
     .section = Section::kRun, .help = "Range: the length whose table is drawn, from --min to --max"},
    {.name = "--plot-title", .value = "TEXT",
     .set = [](Run& o, V, V v) -> UsageError {
       if (v.empty()) return std::string("--plot-title needs a text");
       o.plotTitle = std::string(v);
       return {};
     },
     .section = Section::kRun, .help =
        "the chart's title, in place of the one made of the data,\n"
        "the period and the options in force",
     .helpBelow = true},

    // Analysis options:
    {.name = "--from", .value = "DATE", .set = [](Run& o, V n, V v) { return dateValue(n, v, o.options.from); },
     .section = Section::kAnalysis, .help =
        "counts only events dated DATE or later, and starts the\n"
        "calendar on DATE; any date form of the event file\n"
        "(1990-01-05, 19900105, 900105)"},
    {.name = "--to", .value = "DATE", .set = [](Run& o, V n, V v) { return dateValue(n, v, o.options.to); },
     .section = Section::kAnalysis, .help =
        "counts only events dated DATE or earlier, and ends the\n"
        "calendar with the period that holds DATE"},
    {.name = "--one-a-day", .set = [](Run& o, V, V) -> UsageError { o.options.oneADay = true; return {}; },
     .section = Section::kAnalysis, .help =
        "of the events with the same date, source, target and code\n"
        "(codes compared by spelling), counts only the first"},
    {.name = "--duplicate-key", .value = "K",
     .set = [](Run& o, V n, V v) { return chooseValue(kDuplicateKeys, n, v, o.options.duplicateKey); },
     .section = Section::kAnalysis, .help =
        "with --one-a-day and --actors country: written (the\n"
        "default: actors compared as the file writes them) or level\n"
        "(compared by their countries)"},
    {.name = "--statistic", .value = "S",
     .set = [](Run& o, V n, V v) { return chooseValue(kStatistics, n, v, o.options.statistic); },
     .section = Section::kAnalysis, .help =
        "sum (the default), count (the number of events; --scale\n"
        "may then be left out) or mean (the sum divided by the\n"
        "count, an empty field where there is no event)"},
    {.name = "--sums", .value = "P", .set = [](Run& o, V n, V v) { return chooseValue(kSums, n, v, o.options.sums); },
     .section = Section::kAnalysis, .help =
        "single (the default: single-precision additions in file\n"
        "order) or exact (the exact decimal sum of the weights)"},
    {.name = "--align", .value = "A",
     .set = [](Run& o, V n, V v) { return chooseValue(kCalendarAlignments, n, v, o.options.alignment.calendar); },
     .section = Section::kAnalysis, .help =
        "start (the default: periods start on the first date) or\n"
        "calendar (weeks on a Monday, two weeks from the first\n"
        "week's Monday, quarters on 1 January, April, July, October)"},
    {.name = "--week-start", .value = "D",
     .set = [](Run& o, V n, V v) { return chooseValue(kWeekStarts, n, v, o.options.alignment.weekStart); },
     .section = Section::kAnalysis, .help = "with --align calendar: monday (the default) or sunday"},
    {.name = "--undirected", .set = [](Run& o, V, V) -> UsageError { o.options.undirected = true; return {}; },
     .section = Section::kAnalysis, .help =
        "a dyad A B also counts the events of B to A; A All (or All\n"
        "A) every event with A on either side, once"},
    {.name = "--panel", .value = "P",
     .set = [](Run& o, V n, V v) { return chooseValue(kPanels, n, v, o.options.panel); },
     .section = Section::kAnalysis, .help =
        "instead of named dyads (--dyad, --dyads), every dyad the\n"
        "counted events give, in byte order: pairs (every source and\n"
        "target pair; with --undirected each unordered pair once),\n"
        "sources (X All for every source X) or targets (All Y for\n"
        "every target Y); --layout long only"},
    {.name = "--by", .value = "CLASSES",
     .set = [](Run& o, V, V v) -> UsageError {
       if (v.empty()) return std::string("--by must be root, quad, penta, code or a class table, not an empty text");
       o.by = std::string(v);
       return {};
     },
     .section = Section::kAnalysis, .help =
        "splits each dyad's value by the class of its events' codes:\n"
        "root (the code's first two characters: the CAMEO root, the\n"
        "WEIS cue category), quad (verbal-cooperation 01-05,\n"
        "material-cooperation 06-09, verbal-conflict 10-14,\n"
        "material-conflict 15-20), penta (neutral 01-02, then\n"
        "03-05, 06-08, 09-13, 14-20 as quad names them), code (every\n"
        "code its own class), or a class table: a built-in name or\n"
        "a file of CODE,CLASS records, where a CODE ending in * is a\n"
        "prefix (the longest match wins); the wide table then has a\n"
        "column SRC--TGT:CLASS per dyad and class, the long table a\n"
        "class column before value; an event no class covers counts\n"
        "in none, and a line says how many"},
    {.name = "--by-column", .value = "COLUMN",
     .set = [](Run& o, V, V v) -> UsageError {
       if (!goodColumn(v)) return std::string("--by-column needs a column: a number from 1 or a name");
       o.read.classColumn = std::string(v);
       return {};
     },
     .section = Section::kAnalysis, .help =
        "splits each dyad's value as --by does, but takes each event's\n"
        "class from a column of the feed: QuadClass, EventRootCode,\n"
        "an ICEWS or POLECAT header name, a column number from 1 (the\n"
        "columns --where names); classes in byte order of their\n"
        "texts, a row with an empty class field in none; not with --by,\n"
        "not for classic files"},

    // Table options:
    {.name = "--layout", .value = "L",
     .set = [](Run& o, V n, V v) { return chooseValue(kLayouts, n, v, o.form.layout); },
     .section = Section::kTable, .help =
        "wide (the default: a column per dyad) or long (one row per\n"
        "period and dyad, LF line ends, the header\n"
        "period_start,period_end,source,target,value,events; a Range\n"
        "writes one file with a first column days); a long table sums\n"
        "exactly unless --sums is given or a weight has more than 9\n"
        "decimals"},
    {.name = "--dates", .value = "D",
     .set = [](Run& o, V n, V v) { return chooseValue(kIsoDates, n, v, o.form.isoDates); },
     .section = Section::kTable, .help =
        "the wide table's period column: mdy (the default, 1/5/1990)\n"
        "or iso (1990-01-05)"},
    {.name = "--fill", .value = "F", .set = [](Run& o, V n, V v) { return chooseValue(kFills, n, v, o.form.fill); },
     .section = Section::kTable, .help =
        "--layout long: all (the default: every period for every\n"
        "dyad) or events (only rows with a counted event)"},
    {.name = "--total-events", .set = [](Run& o, V, V) -> UsageError { o.form.totalEvents = true; return {}; },
     .section = Section::kTable, .help =
        "adds each period's counted events over all dyads: a last\n"
        "column Total Events (wide) or total_events (long)"},
    {.name = "--record", .set = [](Run& o, V, V) -> UsageError { o.record = true; return {}; },
     .section = Section::kTable, .help =
        "also writes TABLE.json beside the table (a Range of wide\n"
        "tables: STEM.json): the version and commit, the command line,\n"
        "the options, each input's path, size and SHA-256, what the\n"
        "read found, every status line, and each table's SHA-256"},

    {.name = "--help", .section = Section::kGeneral, .help = "shows this text", .role = Role::kHelp},
    {.name = "-h", .role = Role::kHelp},
    {.name = "--version", .section = Section::kGeneral, .help = "shows the version", .role = Role::kVersion},
});
// clang-format on

constexpr OptionTable<Run> kRunTable = {
    .options = kRunOptions,
    .unknown = [](std::string_view arg) { return "unknown argument " + std::string(arg); },
};

constexpr std::string_view kUsageText =
    R"(Usage: tallymill-cli --events FILE [--events FILE]... (--scale FILE | --weight-column COLUMN)
                     [--format FORMAT] [--actors code|country] [--skip-bad-rows]
                     [--columns DATE,SOURCE,TARGET,CODE[,WEIGHT]] [--delimiter NAME]
                     [--header | --no-header] [--where EXPR]... [--in-memory]
                     [--dyads FILE] [--dyad SRC TGT]...
                     --period TEXT [--days N] [--min N --max N] --out PATH
                     [--from DATE] [--to DATE] [--one-a-day [--duplicate-key written|level]]
                     [--statistic sum|count|mean]
                     [--sums single|exact] [--align start|calendar] [--week-start monday|sunday]
                     [--layout wide|long] [--dates mdy|iso] [--fill all|events]
                     [--panel pairs|sources|targets] [--undirected] [--total-events] [--record]
                     [--by root|quad|penta|code|TABLE | --by-column COLUMN]
                     [--plot FILE [--plot-size WxH] [--plot-average K]
                      [--plot-average-only] [--plot-days N] [--plot-title TEXT]] [--range-names plain|padded|csv]
       tallymill-cli inspect FILE... [--format FORMAT] [--columns LIST] [--delimiter NAME]
                     [--header | --no-header] [--actors code|country] [--weight-column COLUMN]
                     [--where EXPR]... [--skip-bad-rows] [--from DATE] [--to DATE] [--scale FILE] [--top N]
                     [--actors-list] [--json]
       tallymill-cli --help | --version

Sums the scale values of each directed dyad's events per period and writes the
comma-separated table, the same bytes as Create Output in the window.

Options:
)";

constexpr std::string_view kAnalysisHeading =
    "\nAnalysis options (each changes the results; the status lines then name them):\n";
constexpr std::string_view kTableHeading = "\nTable options (the layout and columns of the table):\n";
constexpr std::string_view kInspectHeading =
    R"(
Inspect: what event files hold, read as a run reads them (the reading options,
--from and --to as above), printed to standard output: per file the format, the
rows read, skipped and outside the date window, the dates and the events without
a source or target; over all files the distinct actors, codes and pairs and the
most frequent of each. Memory grows with the distinct pairs, not the events.
)";

constexpr std::string_view kClosingText =
    R"(
Every line the window would add to its status log is written to standard error;
progress is shown there too when it is a terminal. Among them, before the table's
line: an actor a dyad names that occurs nowhere in the events, with the nearest
names ("usa: No Such Actor; Did You Mean USA?"), a dyad that counts no event
("Dyad USA--CHN Matches No Event.") and a date window that cuts the first or the
last period short; the table is written all the same. A file is written whole or not
at all: Ctrl-C or a signal leaves no temporary file behind and the old file intact.

Exit status: 0 when every file (and the chart) was written; 1 when the run was
refused (an input file missing or malformed, a length out of range, a file or the
chart that could not be written); 2 on a usage error.

Example:
  tallymill-cli inspect gulf.weis.csv --top 5
  tallymill-cli --events gulf.weis.csv --scale weis.goldstein.csv \
      --dyad USA IRQ --dyad All IRQ --period "1 Week" --out gulf-weekly.txt
  tallymill-cli --events gulf.weis.csv --scale weis.goldstein.csv --dyads pairs.txt \
      --period Range --min 1 --max 60 --out out/gulf
  tallymill-cli --events gulf.weis.csv --scale weis.goldstein.csv --dyad USA IRQ \
      --from 1990-08-01 --to 1991-03-31 --one-a-day --statistic mean --sums exact \
      --align calendar --period Quarterly --out gulf-war.txt
  tallymill-cli --events 20200318.export.CSV.zip --scale cameo-goldstein-keds \
      --where IsRootEvent=1 --where "NumSources>=2" --actors country \
      --dyad USA CHN --period "1 Week" --out usa-china.txt
  tallymill-cli --events gulf.weis.csv --scale weis.goldstein.csv --dyad USA IRQ \
      --period "1 Week" --out gulf-weekly.txt --plot gulf-weekly.svg --plot-average 4
  tallymill-cli --events 20200318000000.export.CSV.zip --weight-column goldstein \
      --actors country --dyad USA All --dyad All USA --period "1 Day" --out usa.txt
  zcat events.csv.gz | tallymill-cli --events - --scale weis.goldstein.csv \
      --dyad All All --period Yearly --out - > yearly.csv
  tallymill-cli --events 20200318000000.export.CSV.zip --weight-column goldstein \
      --actors country --panel pairs --undirected --layout long --fill events \
      --period "1 Week" --out panel.csv
)";

std::string makeHelpText() {
  const std::span<const Option<Run>> options = kRunOptions;
  std::string text(kUsageText);
  text += optionsHelp(options, Section::kRun);
  text += kAnalysisHeading;
  text += optionsHelp(options, Section::kAnalysis);
  text += kTableHeading;
  text += optionsHelp(options, Section::kTable);
  text += kInspectHeading;
  text += inspectOptionsHelp();
  text += '\n';
  text += optionsHelp(options, Section::kGeneral);
  text += kClosingText;
  return text;
}

//! Checks the reading options against each other and against the weights, once all are read.
UsageError readingError(const CliOptions& o, const GivenOptions& given) {
  const EventReadOptions& r = o.read;
  if (auto error = readingCombinationError(r, readingGiven(given))) return error;
  const bool weightInColumns = r.columns.size() > 4;
  const bool weighted = weightInColumns || !r.weightColumn.empty();
  if (weighted && r.format == EventFormat::kClassic) {
    return std::string("--weight-column is not for --format classic: a classic file's weights come from --scale");
  }
  if (weighted && !o.scalePath.empty()) return std::string("--scale and --weight-column exclude each other");
  if (!r.filters.empty() && r.format == EventFormat::kClassic) {
    return std::string("--where is for the feed formats and --format columns: a classic file has no columns");
  }
  if (!r.classColumn.empty() && r.format == EventFormat::kClassic) {
    return std::string("--by-column is for the feed formats and --format columns: a classic file has no columns");
  }
  if (!r.classColumn.empty() && o.by) return std::string("--by and --by-column exclude each other");
  if (!weighted && o.scalePath.empty() && o.options.needsWeights()) return std::string("--scale is missing");
  return std::nullopt;
}

//! Checks the chart's options against each other and the period, once all are read.
UsageError plotError(const CliOptions& o, const GivenOptions& given, PeriodKind kind) {
  if (!o.plotPath) {
    const std::string_view plotOption = given.firstStartingWith("--plot-");
    if (!plotOption.empty()) return std::string(plotOption) + " is for --plot only";
    return std::nullopt;
  }
  if (!plotAvailable()) return std::string("--plot: this tallymill-cli was built without charts");
  if (!isPictureName(*o.plotPath)) return "--plot FILE must end in .png or .svg, not " + *o.plotPath;
  if (*o.plotPath == o.outPath) return std::string("--plot and --out name the same file");
  if (o.plotAverageOnly && o.plotAverage == 0) return std::string("--plot-average-only needs --plot-average K");
  if (kind == PeriodKind::kRange) {
    if (!o.plotDays) return std::string("--plot with --period Range needs --plot-days N");
    if (*o.plotDays < *o.minDays || *o.plotDays > *o.maxDays) {
      return std::string("--plot-days must be a length from --min to --max");
    }
  } else if (o.plotDays) {
    return std::string("--plot-days is for --period Range only");
  }
  return std::nullopt;
}

//! Checks the options against each other once all are read, in the order the errors are told.
UsageError runCombinationError(CliOptions& o, const GivenOptions& given) {
  if (!given.has("--events")) return std::string("--events is missing");
  if (auto error = readingError(o, given)) return error;
  o.form.sumsChosen = given.has("--sums");
  if (given.has("--panel")) {
    if (o.dyadsPath || !o.dyads.empty()) {
      return std::string("--panel and named dyads (--dyad, --dyads) exclude each other");
    }
    if (!o.form.isLong()) return std::string("--panel is for --layout long only");
  } else if (!o.dyadsPath && o.dyads.empty()) {
    return std::string("no dyads: give --dyads FILE or --dyad SRC TGT");
  }
  if (given.has("--fill") && !o.form.isLong()) return std::string("--fill is for --layout long only");
  if (given.has("--dates") && o.form.isLong()) {
    return std::string("--dates is for --layout wide only: the long table's dates are ISO");
  }
  if (!given.has("--period")) return std::string("--period is missing");
  if (o.outPath.empty()) return std::string("--out is missing");
  const auto kind = periodKindFromWords(o.periodText);
  if (!kind) return "--period must be " + periodChoicesText() + "; not \"" + o.periodText + "\"";
  if (*kind == PeriodKind::kCustom) {
    if (!o.days) return std::string("--period Custom needs --days N");
  } else if (o.days) {
    return std::string("--days is for --period Custom only");
  }
  if (*kind == PeriodKind::kRange) {
    if (!o.minDays || !o.maxDays) return std::string("--period Range needs --min N and --max N");
    if (o.outPath == kStandardStream && !o.form.isLong()) {
      return std::string("--out - writes one table: a Range writes files");
    }
  } else if (o.minDays || o.maxDays) {
    return std::string("--min and --max are for --period Range only");
  } else if (given.has("--range-names")) {
    return std::string("--range-names is for --period Range only");
  }
  if (o.record && o.outPath == kStandardStream) {
    return std::string("--record is written beside a table file, not with --out -");
  }
  if (given.has("--week-start") && !o.options.alignment.calendar) {
    return std::string("--week-start is for --align calendar only");
  }
  if (given.has("--duplicate-key") && !o.options.oneADay) return std::string("--duplicate-key is for --one-a-day only");
  // The duplicate filter compares the actors as written: the readers keep them beside their
  // countries only then.
  o.read.keepWrittenActors =
      o.options.oneADay && o.options.duplicateKey == DuplicateKey::kWritten && o.read.actors == ActorLevel::kCountry;
  return plotError(o, given, *kind);
}

}  // namespace

std::string_view helpText() {
  static const std::string text = makeHelpText();
  return text;
}

ParsedArguments parseArguments(const std::vector<std::string_view>& args) {
  ParsedArguments parsed;
  // --help and --version hold wherever they stand, even in place of a value.
  for (const std::string_view arg : args) {
    const Option<Run>* option = findOption<Run>(kRunOptions, arg);
    if (option && option->role != Role::kSet) {
      parsed.help = option->role == Role::kHelp;
      parsed.version = option->role == Role::kVersion;
      return parsed;
    }
  }
  CliOptions o;
  ReadOutcome read = readOptions(kRunTable, args, 0, o);
  if (!read.error) read.error = runCombinationError(o, read.given);
  if (read.error) {
    parsed.usageError = std::move(*read.error);
  } else {
    parsed.options = std::move(o);
  }
  return parsed;
}

}  // namespace tallymill::cli
