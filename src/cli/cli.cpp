#include "cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "arguments.h"
#include "common/file_io.h"
#include "common/progress.h"
#include "common/text_pool.h"
#include "dyads/dyad_file.h"
#include "events/date_text.h"
#include "events/event_file.h"
#include "events/event_formats.h"
#include "events/event_stream.h"
#include "output/panel.h"
#include "output/request.h"
#include "output/streamed_lists.h"
#include "period/period_choice.h"
#include "plot.h"
#include "run_record.h"
#include "run_steps.h"
#include "scale/builtin_scales.h"
#include "scale/scale_file.h"
#include "summary_verb.h"
#include "tallymill_version.h"

namespace tallymill::cli {
namespace {

constexpr std::string_view kHelp =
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
  --events FILE     event data file, in the format --format names; a .zip or .gz
                    file is read through its members; given again, the files are
                    read in the order given as one table; - reads standard input
                    (a pipe or FIFO by name also works)
  --format FORMAT   auto (the default: chosen from the first line), classic (date,
                    source, target, code records, or a coder's tab-separated
                    output), gdelt1, gdelt2, icews, polecat, phoenix, or columns
  --columns LIST    for --format columns: the date, source, target and event code
                    columns and optionally the weight column, separated by
                    commas, each a number from 1 or a header name
  --delimiter NAME  for --format columns: tab, comma, semicolon or bar; without
                    it, the one the first line holds most
  --header          for --format columns: the first line names the columns
  --no-header       for --format columns: the first line is a row; without
                    either, a header is read when a column is named by name or
                    the first line's date field holds letters
  --actors LEVEL    code (the default) or country: dyads of actor codes or of
                    their countries (GDELT, ICEWS, POLECAT, Phoenix)
  --weight-column COLUMN
                    each event adds the weight in this column instead of a scale
                    value: goldstein (GDELT, Phoenix), intensity (ICEWS, POLECAT),
                    a column number from 1 or a header name; not for a classic
                    file
  --where EXPR      reads only the rows that meet EXPR (repeatable: all must
                    hold): NAME OP VALUE, NAME a column number, a header name or
                    a codebook field name (GDELT, Phoenix: IsRootEvent,
                    NumSources, ...), OP = (one of comma-separated texts), !=
                    (none of them), ~ (holds the text) or < <= > >= (numbers,
                    compared exactly); not for classic files
  --in-memory       loads the events into a table first and sums the table, as
                    the window does, instead of summing each event into the
                    dyads' lists as it is read (the same table either way; memory
                    then grows with the file)
  --skip-bad-rows   rows with a field count the format does not allow or a date
                    that names no day are skipped and counted instead of refusing
                    the file (all formats but classic)
  --scale FILE      scale value file: records of event code, weight; or the name of
                    a built-in table: weis-goldstein, cameo-goldstein-keds,
                    cameo-goldstein-icews
  --dyads FILE      dyad list file, as Save Dyad List writes it
  --dyad SRC TGT    adds a directed dyad after those of --dyads (repeatable);
                    All on either side matches any actor; one dyad at least in all;
                    also one word SRC:TGT when neither holds a ':'
  --period TEXT     "1 Day", "2 Days", "1 Week", "2 Weeks", "1 Month", "Quarterly",
                    "Semi-annually", "Yearly", "Custom" or "Range", in any letter
                    case; or day, 2days, week, 2weeks, month, quarter, half-year,
                    year (also daily, weekly, monthly, semiannual, annual, 1day,
                    1week, 1month, 1year)
  --days N          Custom: the period length in days, 1 or more
  --min N --max N   Range: the shortest and the longest length in days; one table
                    is written for every length from N to M
  --out PATH        the table file; for a Range the stem of every file name,
                    which is the stem, a blank, the length and " Days.txt";
                    - writes the table to standard output (not for a Range);
                    /dev/null computes and checks the tables and writes nothing
  --range-names S   Range: plain (the default, as above), padded ("STEM 007
                    Days.txt", the length zero-padded to the longest's digits, so
                    that the files sort by length) or csv (the same, ".csv")
  --plot FILE       also draws the chart of the table written, as the window's
                    chart window does, into FILE: a PNG or SVG picture by its
                    ending (.png, .svg); needs no display
  --plot-size WxH   the picture's width and height in pixels, 16 to 8192 each;
                    1200x800 unless given
  --plot-average K  draws the trailing moving average over K periods over the
                    lines
  --plot-average-only
                    draws the moving average instead of the lines
  --plot-days N     Range: the length whose table is drawn, from --min to --max
  --plot-title TEXT
                    the chart's title, in place of the one made of the data,
                    the period and the options in force

Analysis options (each changes the results; the status lines then name them):
  --from DATE       counts only events dated DATE or later, and starts the
                    calendar on DATE; any date form of the event file
                    (1990-01-05, 19900105, 900105)
  --to DATE         counts only events dated DATE or earlier, and ends the
                    calendar with the period that holds DATE
  --one-a-day       of the events with the same date, source, target and code
                    (codes compared by spelling), counts only the first
  --duplicate-key K with --one-a-day and --actors country: written (the
                    default: actors compared as the file writes them) or level
                    (compared by their countries)
  --statistic S     sum (the default), count (the number of events; --scale
                    may then be left out) or mean (the sum divided by the
                    count, an empty field where there is no event)
  --sums P          single (the default: single-precision additions in file
                    order) or exact (the exact decimal sum of the weights)
  --align A         start (the default: periods start on the first date) or
                    calendar (weeks on a Monday, two weeks from the first
                    week's Monday, quarters on 1 January, April, July, October)
  --week-start D    with --align calendar: monday (the default) or sunday
  --undirected      a dyad A B also counts the events of B to A; A All (or All
                    A) every event with A on either side, once
  --panel P         instead of named dyads (--dyad, --dyads), every dyad the
                    counted events give, in byte order: pairs (every source and
                    target pair; with --undirected each unordered pair once),
                    sources (X All for every source X) or targets (All Y for
                    every target Y); --layout long only

Table options (the layout and columns of the table):
  --layout L        wide (the default: a column per dyad) or long (one row per
                    period and dyad, LF line ends, the header
                    period_start,period_end,source,target,value,events; a Range
                    writes one file with a first column days); a long table sums
                    exactly unless --sums is given or a weight has more than 9
                    decimals
  --dates D         the wide table's period column: mdy (the default, 1/5/1990)
                    or iso (1990-01-05)
  --fill F          --layout long: all (the default: every period for every
                    dyad) or events (only rows with a counted event)
  --total-events    adds each period's counted events over all dyads: a last
                    column Total Events (wide) or total_events (long)
  --record          also writes TABLE.json beside the table (a Range of wide
                    tables: STEM.json): the version and commit, the command line,
                    the options, each input's path, size and SHA-256, what the
                    read found, every status line, and each table's SHA-256

Inspect: what event files hold, read as a run reads them (the reading options,
--from and --to as above), printed to standard output: per file the format, the
rows read, skipped and outside the date window, the dates and the events without
a source or target; over all files the distinct actors, codes and pairs and the
most frequent of each. Memory grows with the distinct pairs, not the events.
  --scale FILE      also lists the codes that have no scale value
  --top N           the most frequent N of each list (20 unless given; 0 for none)
  --actors-list     prints every actor instead, one a line: the name, its events
                    as source and as target, separated by tabs
  --json            prints the summary as one JSON object (dates as ISO text)

  --help            shows this text
  --version         shows the version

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

//! The value of an option with a few named values: the position of `text` in `names`.
template <std::size_t N>
std::optional<std::size_t> namedValue(std::string_view text, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return i;
  }
  return std::nullopt;
}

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

//! Whether `path` names the null device itself (a link to it, such as /dev/stdout when standard
//! output is /dev/null, is still refused as the descriptor it stands for).
bool isNullDevice(const std::string& path) {
  struct stat named {};
  struct stat null {};
  return ::lstat(path.c_str(), &named) == 0 && S_ISCHR(named.st_mode) && ::stat("/dev/null", &null) == 0 &&
         named.st_rdev == null.st_rdev;
}

//! Whether a chart's file name ends in .png or .svg, in any case.
bool isPictureName(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ending(path.substr(path.size() - 4));
  for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ending == ".png" || ending == ".svg";
}

constexpr std::int64_t kSmallestPlotSide = 16;
constexpr std::int64_t kLargestPlotSide = 8192;

ParsedArguments usage(std::string message) {
  ParsedArguments parsed;
  parsed.usageError = std::move(message);
  return parsed;
}

//! Draws "label  37%" on a terminal while a load or a run goes on, from a thread of its own.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  ~ProgressLine() { stop(); }

  Progress* start(std::string label) {
    stop();
    progress_ = std::make_unique<Progress>();
    if (!enabled_) return progress_.get();
    label_ = std::move(label);
    done_ = false;
    thread_ = std::thread([this] { draw(); });
    return progress_.get();
  }

  void stop() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        done_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }
  }

 private:
  void draw() {
    using namespace std::chrono_literals;
    const auto begin = std::chrono::steady_clock::now();
    bool drawn = false;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, 100ms, [this] { return done_; })) {
      if (std::chrono::steady_clock::now() - begin < 400ms) continue;  // short steps stay silent
      const auto percent = static_cast<int>(progress_->fraction() * 100.0);
      err_ << '\r' << label_ << ' ' << percent << '%' << std::flush;
      drawn = true;
    }
    if (drawn) err_ << "\r\x1b[K" << std::flush;
  }

  std::ostream& err_;
  bool enabled_;
  std::unique_ptr<Progress> progress_;
  std::string label_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
};

}  // namespace

std::string_view helpText() { return kHelp; }

std::string versionLine() { return std::string("tallymill-cli ") + kVersionText; }

namespace {

//! Checks the reading options against each other, once all are read.
std::optional<std::string> readingError(const CliOptions& o, bool formatGiven, bool delimiterGiven, bool headerGiven,
                                        bool columnsGiven) {
  const EventReadOptions& r = o.read;
  if (auto error = readingCombinationError(r, {formatGiven, delimiterGiven, headerGiven, columnsGiven})) return error;
  const bool weightInColumns = r.columns.size() > 4;
  const bool weighted = weightInColumns || !r.weightColumn.empty();
  if (weighted && r.format == EventFormat::kClassic) {
    return std::string("--weight-column is not for --format classic: a classic file's weights come from --scale");
  }
  if (weighted && !o.scalePath.empty()) return std::string("--scale and --weight-column exclude each other");
  if (!r.filters.empty() && r.format == EventFormat::kClassic) {
    return std::string("--where is for the feed formats and --format columns: a classic file has no columns");
  }
  if (!weighted && o.scalePath.empty() && o.options.needsWeights()) return std::string("--scale is missing");
  return std::nullopt;
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string_view>& args) {
  CliOptions o;
  bool haveEvents = false, haveScale = false, havePeriod = false, haveOut = false;
  bool havePlotSize = false, havePlotAverage = false, havePlotAverageOnly = false;
  std::string_view plotOption;  // the first --plot-... option given
  bool haveFormat = false, haveActors = false, haveDelimiter = false, haveHeader = false, haveColumns = false;
  bool haveWeight = false, haveSkip = false, haveInMemory = false, haveRangeNames = false;
  bool haveDuplicateKey = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      ParsedArguments parsed;
      parsed.help = arg != "--version";
      parsed.version = arg == "--version";
      return parsed;
    }
  }
  static constexpr std::array<std::string_view, 3> kStatistics = {"sum", "count", "mean"};
  static constexpr std::array<std::string_view, 2> kSums = {"single", "exact"};
  static constexpr std::array<std::string_view, 2> kAlignments = {"start", "calendar"};
  static constexpr std::array<std::string_view, 2> kWeekStarts = {"monday", "sunday"};
  static constexpr std::array<std::string_view, 2> kLayouts = {"wide", "long"};
  static constexpr std::array<std::string_view, 2> kDateForms = {"mdy", "iso"};
  static constexpr std::array<std::string_view, 2> kFills = {"all", "events"};
  static constexpr std::array<std::string_view, 3> kPanels = {"pairs", "sources", "targets"};
  bool haveStatistic = false, haveSums = false, haveAlign = false, haveWeekStart = false, haveOneADay = false;
  bool haveLayout = false, haveDates = false, haveFill = false, havePanel = false, haveUndirected = false;
  bool haveTotals = false, haveRecord = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&](std::size_t n) { return i + n < args.size(); };
    const auto once = [&](bool& seen) {
      if (seen) return false;
      seen = true;
      return true;
    };
    if (arg == "--dyad") {
      // SRC:TGT as one word, when it holds one ':' and no target follows; else SRC TGT.
      const auto oneWord = [&]() -> std::optional<std::pair<std::string_view, std::string_view>> {
        if (!value(1) || isOptionWord(args[i + 1]) || (value(2) && !isOptionWord(args[i + 2]))) return std::nullopt;
        const std::string_view word = args[i + 1];
        const std::size_t colon = word.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == word.size() ||
            word.find(':', colon + 1) != std::string_view::npos) {
          return std::nullopt;
        }
        return std::pair{word.substr(0, colon), word.substr(colon + 1)};
      }();
      if (oneWord) {
        o.dyads.emplace_back(oneWord->first, oneWord->second);
        i += 1;
        continue;
      }
      for (std::size_t k = 1; k <= 2; ++k) {
        if (value(k) && isOptionWord(args[i + k])) {
          return usage("--dyad needs a source and a target (SRC TGT or SRC:TGT), not the option " +
                       std::string(args[i + k]));
        }
      }
      if (!value(2)) return usage("--dyad needs a source and a target (SRC TGT or SRC:TGT)");
      o.dyads.emplace_back(args[i + 1], args[i + 2]);
      i += 2;
      continue;
    }
    if (arg == "--one-a-day") {
      if (!once(haveOneADay)) return usage("--one-a-day is given twice");
      o.options.oneADay = true;
      continue;
    }
    if (arg == "--plot-average-only") {
      if (!once(havePlotAverageOnly)) return usage("--plot-average-only is given twice");
      o.plotAverageOnly = true;
      if (plotOption.empty()) plotOption = arg;
      continue;
    }
    if (arg == "--header" || arg == "--no-header") {
      if (!once(haveHeader)) return usage("--header and --no-header are given twice");
      o.read.header = arg == "--header" ? HeaderRow::kPresent : HeaderRow::kAbsent;
      continue;
    }
    if (arg == "--in-memory") {
      if (!once(haveInMemory)) return usage("--in-memory is given twice");
      o.read.stream.inMemory = true;
      continue;
    }
    if (arg == "--undirected" || arg == "--total-events" || arg == "--record") {
      bool& seen = arg == "--undirected" ? haveUndirected : arg == "--total-events" ? haveTotals : haveRecord;
      if (!once(seen)) return usage(std::string(arg) + " is given twice");
      if (arg == "--undirected") o.options.undirected = true;
      if (arg == "--total-events") o.form.totalEvents = true;
      if (arg == "--record") o.record = true;
      continue;
    }
    if (arg == "--skip-bad-rows") {
      if (!once(haveSkip)) return usage("--skip-bad-rows is given twice");
      o.read.skipBadRows = true;
      continue;
    }
    const bool known = arg == "--events" || arg == "--scale" || arg == "--dyads" || arg == "--period" ||
                       arg == "--days" || arg == "--min" || arg == "--max" || arg == "--out" || arg == "--from" ||
                       arg == "--to" || arg == "--statistic" || arg == "--sums" || arg == "--align" ||
                       arg == "--week-start" || arg == "--plot" || arg == "--plot-size" || arg == "--plot-average" ||
                       arg == "--plot-days" || arg == "--plot-title" || arg == "--format" || arg == "--columns" ||
                       arg == "--delimiter" || arg == "--actors" || arg == "--weight-column" ||
                       arg == "--range-names" || arg == "--where" || arg == "--duplicate-key" || arg == "--layout" ||
                       arg == "--dates" || arg == "--fill" || arg == "--panel";
    if (!known) return usage("unknown argument " + std::string(arg));
    if (!value(1) || isOptionWord(args[i + 1])) return usage(missingValueError(arg, args, i + 1));
    const std::string_view v = args[++i];
    bool repeated = false;
    if (arg == "--events") {
      if (v == kStandardStream && haveEvents &&
          std::find(o.eventsPaths.begin(), o.eventsPaths.end(), kStandardStream) != o.eventsPaths.end()) {
        return usage("--events - reads standard input once only");
      }
      haveEvents = true;
      o.eventsPaths.emplace_back(v);
    } else if (isReadingValueOption(arg)) {
      bool& seen = arg == "--format"      ? haveFormat
                   : arg == "--columns"   ? haveColumns
                   : arg == "--delimiter" ? haveDelimiter
                   : arg == "--actors"    ? haveActors
                                          : haveWeight;
      repeated = !once(seen);
      if (auto error = readingValue(arg, v, o.read)) return usage(*error);
    } else if (arg == "--where") {
      if (auto error = rowFilterValue(v, o.read)) return usage(*error);
    } else if (arg == "--duplicate-key") {
      repeated = !once(haveDuplicateKey);
      if (v != "written" && v != "level")
        return usage("--duplicate-key must be written or level, not " + std::string(v));
      o.options.duplicateKey = v == "written" ? DuplicateKey::kWritten : DuplicateKey::kLevel;
    } else if (arg == "--scale") {
      repeated = !once(haveScale);
      o.scalePath = v;
    } else if (arg == "--dyads") {
      repeated = o.dyadsPath.has_value();
      o.dyadsPath = std::string(v);
    } else if (arg == "--period") {
      repeated = !once(havePeriod);
      o.periodText = v;
    } else if (arg == "--out") {
      repeated = !once(haveOut);
      o.outPath = v;
    } else if (arg == "--from" || arg == "--to") {
      std::optional<DateValue>& slot = arg == "--from" ? o.options.from : o.options.to;
      repeated = slot.has_value();
      slot = decodeDateText(v);
      if (!slot) {
        return usage(std::string(arg) + " needs a date such as 1990-01-05, 19900105 or 900105, not " + std::string(v));
      }
    } else if (arg == "--statistic") {
      repeated = !once(haveStatistic);
      const auto named = namedValue(v, kStatistics);
      if (!named) return usage("--statistic must be sum, count or mean, not " + std::string(v));
      o.options.statistic = static_cast<Statistic>(*named);
    } else if (arg == "--sums") {
      repeated = !once(haveSums);
      const auto named = namedValue(v, kSums);
      if (!named) return usage("--sums must be single or exact, not " + std::string(v));
      o.options.sums = static_cast<SumPrecision>(*named);
    } else if (arg == "--layout") {
      repeated = !once(haveLayout);
      const auto named = namedValue(v, kLayouts);
      if (!named) return usage("--layout must be wide or long, not " + std::string(v));
      o.form.layout = *named == 1 ? TableLayout::kLong : TableLayout::kWide;
    } else if (arg == "--dates") {
      repeated = !once(haveDates);
      const auto named = namedValue(v, kDateForms);
      if (!named) return usage("--dates must be mdy or iso, not " + std::string(v));
      o.form.isoDates = *named == 1;
    } else if (arg == "--fill") {
      repeated = !once(haveFill);
      const auto named = namedValue(v, kFills);
      if (!named) return usage("--fill must be all or events, not " + std::string(v));
      o.form.fill = *named == 1 ? RowFill::kWithEvents : RowFill::kEveryPeriod;
    } else if (arg == "--panel") {
      repeated = !once(havePanel);
      const auto named = namedValue(v, kPanels);
      if (!named) return usage("--panel must be pairs, sources or targets, not " + std::string(v));
      o.options.panel = static_cast<PanelKind>(*named + 1);
    } else if (arg == "--align") {
      repeated = !once(haveAlign);
      const auto named = namedValue(v, kAlignments);
      if (!named) return usage("--align must be start or calendar, not " + std::string(v));
      o.options.alignment.calendar = *named == 1;
    } else if (arg == "--week-start") {
      repeated = !once(haveWeekStart);
      const auto named = namedValue(v, kWeekStarts);
      if (!named) return usage("--week-start must be monday or sunday, not " + std::string(v));
      o.options.alignment.weekStart = *named == 1 ? WeekStart::kSunday : WeekStart::kMonday;
    } else if (arg == "--range-names") {
      repeated = !once(haveRangeNames);
      if (v == "plain") {
        o.rangeNames = RangeNames::kPlain;
      } else if (v == "padded") {
        o.rangeNames = RangeNames::kPadded;
      } else if (v == "csv") {
        o.rangeNames = RangeNames::kPaddedCsv;
      } else {
        return usage("--range-names must be plain, padded or csv, not " + std::string(v));
      }
    } else if (arg == "--plot") {
      repeated = o.plotPath.has_value();
      o.plotPath = std::string(v);
    } else if (arg == "--plot-size") {
      repeated = !once(havePlotSize);
      const auto size = parseSize(v);
      const auto fits = [](std::int64_t side) { return side >= kSmallestPlotSide && side <= kLargestPlotSide; };
      if (!size || !fits(size->first) || !fits(size->second)) {
        return usage("--plot-size needs WIDTHxHEIGHT in pixels, each from 16 to 8192, not " + std::string(v));
      }
      o.plotWidth = static_cast<int>(size->first);
      o.plotHeight = static_cast<int>(size->second);
    } else if (arg == "--plot-average") {
      repeated = !once(havePlotAverage);
      const auto periods = parseLength(v);
      if (!periods || *periods < 1) {
        return usage("--plot-average needs a whole number of periods, 1 or more, not " + std::string(v));
      }
      o.plotAverage = *periods;
    } else if (arg == "--plot-title") {
      repeated = o.plotTitle.has_value();
      if (v.empty()) return usage("--plot-title needs a text");
      o.plotTitle = std::string(v);
    } else if (arg == "--plot-days") {
      repeated = o.plotDays.has_value();
      o.plotDays = parseLength(v);
      if (!o.plotDays) return usage("--plot-days needs a whole number of days, not " + std::string(v));
    } else {
      std::optional<std::int64_t>& slot = arg == "--days" ? o.days : arg == "--min" ? o.minDays : o.maxDays;
      repeated = slot.has_value();
      slot = parseLength(v);
      if (!slot) return usage(std::string(arg) + " needs a whole number of days, not " + std::string(v));
    }
    if (repeated) return usage(std::string(arg) + " is given twice");
    if (arg.substr(0, 7) == "--plot-" && plotOption.empty()) plotOption = arg;
  }

  if (!haveEvents) return usage("--events is missing");
  if (auto error = readingError(o, haveFormat, haveDelimiter, haveHeader, haveColumns)) return usage(*error);
  o.form.sumsChosen = haveSums;
  if (havePanel) {
    if (o.dyadsPath || !o.dyads.empty()) return usage("--panel and named dyads (--dyad, --dyads) exclude each other");
    if (!o.form.isLong()) return usage("--panel is for --layout long only");
  } else if (!o.dyadsPath && o.dyads.empty()) {
    return usage("no dyads: give --dyads FILE or --dyad SRC TGT");
  }
  if (haveFill && !o.form.isLong()) return usage("--fill is for --layout long only");
  if (haveDates && o.form.isLong()) return usage("--dates is for --layout wide only: the long table's dates are ISO");
  if (!havePeriod) return usage("--period is missing");
  if (!haveOut || o.outPath.empty()) return usage("--out is missing");
  const auto kind = periodKindFromWords(o.periodText);
  if (!kind) return usage("--period must be " + periodChoicesText() + "; not \"" + o.periodText + "\"");
  if (*kind == PeriodKind::kCustom) {
    if (!o.days) return usage("--period Custom needs --days N");
  } else if (o.days) {
    return usage("--days is for --period Custom only");
  }
  if (*kind == PeriodKind::kRange) {
    if (!o.minDays || !o.maxDays) return usage("--period Range needs --min N and --max N");
    if (o.outPath == kStandardStream && !o.form.isLong()) {
      return usage("--out - writes one table: a Range writes files");
    }
  } else if (o.minDays || o.maxDays) {
    return usage("--min and --max are for --period Range only");
  } else if (haveRangeNames) {
    return usage("--range-names is for --period Range only");
  }
  if (o.record && o.outPath == kStandardStream)
    return usage("--record is written beside a table file, not with --out -");
  if (haveWeekStart && !o.options.alignment.calendar) return usage("--week-start is for --align calendar only");
  if (haveDuplicateKey && !o.options.oneADay) return usage("--duplicate-key is for --one-a-day only");
  // The duplicate filter compares the actors as written: the readers keep them beside their
  // countries only then.
  o.read.keepWrittenActors =
      o.options.oneADay && o.options.duplicateKey == DuplicateKey::kWritten && o.read.actors == ActorLevel::kCountry;
  if (!o.plotPath) {
    if (!plotOption.empty()) return usage(std::string(plotOption) + " is for --plot only");
  } else {
    if (!plotAvailable()) return usage("--plot: this tallymill-cli was built without charts");
    if (!isPictureName(*o.plotPath)) return usage("--plot FILE must end in .png or .svg, not " + *o.plotPath);
    if (*o.plotPath == o.outPath) return usage("--plot and --out name the same file");
    if (o.plotAverageOnly && o.plotAverage == 0) return usage("--plot-average-only needs --plot-average K");
    if (*kind == PeriodKind::kRange) {
      if (!o.plotDays) return usage("--plot with --period Range needs --plot-days N");
      if (*o.plotDays < *o.minDays || *o.plotDays > *o.maxDays) {
        return usage("--plot-days must be a length from --min to --max");
      }
    } else if (o.plotDays) {
      return usage("--plot-days is for --period Range only");
    }
  }
  ParsedArguments parsed;
  parsed.options = std::move(o);
  return parsed;
}

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool showProgress,
           const PlotObserver& plotObserver) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (!args.empty() && args.front() == kInspectVerb) {
    ProgressLine line(err, showProgress);
    ProgressHooks hooks;
    hooks.start = [&line] { return line.start("Reading events"); };
    hooks.stop = [&line] { line.stop(); };
    return runInspect(args, out, err, hooks);
  }
  const ParsedArguments parsed = parseArguments(args);
  if (parsed.help || parsed.version) {
    out << (parsed.help ? std::string(helpText()) : versionLine() + "\n") << std::flush;
    return kExitOk;
  }
  if (!parsed.options) {
    err << "tallymill-cli: " << parsed.usageError << "\nTry 'tallymill-cli --help'.\n";
    return kExitUsage;
  }
  const CliOptions& o = *parsed.options;
  std::vector<std::string> said;  // every status line, for the record
  const auto say = [&err, &said, &o](std::string_view line) {
    err << line << '\n';
    for (std::size_t at = 0; o.record && at <= line.size();) {
      const std::size_t end = std::min(line.find('\n', at), line.size());
      said.emplace_back(line.substr(at, end - at));
      at = end + 1;
    }
  };
  ProgressLine progress(err, showProgress);

  // The inputs, loaded as the window's buttons load them; each refusal is its status line, and
  // any refused input refuses the run.
  RunHooks hooks;
  hooks.start = [&progress](std::string_view label) { return progress.start(std::string(label)); };
  hooks.stop = [&progress] { progress.stop(); };
  RunInputs inputs;
  readInputs(o, inputs, hooks);
  if (inputs.usageError) {
    err << "tallymill-cli: " << *inputs.usageError << "\nTry 'tallymill-cli --help'.\n" << std::flush;
    return kExitUsage;
  }
  for (const std::string& line : inputs.lines) say(line);
  OutputRequest request = makeRequest(o, inputs);

  if (o.outPath == kStandardStream) {
    request.target.path = "Standard Output";
    request.target.stream = [&out](std::string_view bytes) -> std::optional<std::string> {
      errno = 0;
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      if (out) return std::nullopt;
      return errno != 0 ? reasonOfError(errno) : std::string("Write Failed");
    };
  } else if (isNullDevice(o.outPath)) {
    // A run used as a check: every table is computed and checked, and nothing is written.
    request.target.path = o.outPath;
    request.target.discard = true;
  } else {
    request.target.path = o.outPath;
  }

  request.keepTables = o.plotPath.has_value();
  const OutputOutcome outcome = runRequest(request, hooks);
  for (const auto& line : outcome.lines) say(line);
  bool ok = outcome.ok;
  if (o.plotPath) {
    const PlotOutcome plotted = plotRun(o, request, outcome, plotObserver);
    say(plotted.line);
    ok = ok && plotted.ok;
  }
  if (o.record && !outcome.written.empty()) {
    std::vector<std::string> argvText(argv, argv + argc);
    const EventsRead* read = inputs.streamedRead && *inputs.streamedRead ? &**inputs.streamedRead : nullptr;
    const LoadedEvents* loaded = inputs.loaded && *inputs.loaded ? &**inputs.loaded : nullptr;
    const auto [written, line] =
        writeRunRecord(recordPathOf(o), runRecord(argvText, o, request, outcome, read, loaded, said));
    say(line);
    ok = ok && written;
  }
  err << std::flush;
  return ok ? kExitOk : kExitRefused;
}

}  // namespace tallymill::cli
