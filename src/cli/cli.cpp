#include "cli.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "common/file_io.h"
#include "common/progress.h"
#include "dyads/dyad_file.h"
#include "events/event_file.h"
#include "events/event_formats.h"
#include "output/request.h"
#include "period/period_choice.h"
#include "scale/builtin_scales.h"
#include "scale/scale_file.h"
#include "tallymill_version.h"

namespace tallymill::cli {
namespace {

constexpr std::string_view kHelp =
    R"(Usage: tallymill-cli --events FILE [--events FILE]... (--scale FILE | --weight-column COLUMN)
                     [--format FORMAT] [--actors code|country] [--skip-bad-rows]
                     [--columns DATE,SOURCE,TARGET,CODE[,WEIGHT]] [--delimiter NAME]
                     [--header | --no-header] [--dyads FILE] [--dyad SRC TGT]...
                     --period TEXT [--days N] [--min N --max N] --out PATH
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
                    the first line's date is no date
  --actors LEVEL    code (the default) or country: dyads of actor codes or of
                    their countries (GDELT, ICEWS, POLECAT, Phoenix)
  --weight-column COLUMN
                    each event adds the weight in this column instead of a scale
                    value: goldstein (GDELT, Phoenix), intensity (ICEWS, POLECAT),
                    a column number from 1 or a header name
  --skip-bad-rows   rows with a field count the format does not allow or a date
                    that names no day are skipped and counted instead of refusing
                    the file (all formats but classic)
  --scale FILE      scale value file: records of event code, weight; or the name of
                    a built-in table: weis-goldstein, cameo-goldstein-keds,
                    cameo-goldstein-icews
  --dyads FILE      dyad list file, as Save Dyad List writes it
  --dyad SRC TGT    adds a directed dyad after those of --dyads (repeatable);
                    All on either side matches any actor; one dyad at least in all
  --period TEXT     "1 Day", "2 Days", "1 Week", "2 Weeks", "1 Month", "Quarterly",
                    "Semi-annually", "Yearly", "Custom" or "Range"
  --days N          Custom: the period length in days, 1 or more
  --min N --max N   Range: the shortest and the longest length in days; one table
                    is written for every length from N to M
  --out PATH        the table file; for a Range the stem of every file name,
                    which is the stem, a blank, the length and " Days.txt";
                    - writes the table to standard output (not for a Range)
  --help            shows this text
  --version         shows the version

Every line the window would add to its status log is written to standard error;
progress is shown there too when it is a terminal. A file is written whole or not
at all: Ctrl-C or a signal leaves no temporary file behind and the old file intact.

Exit status: 0 when every file was written; 1 when the run was refused (an input
file missing or malformed, a length out of range, a file that could not be
written); 2 on a usage error.

Example:
  tallymill-cli --events gulf.weis.csv --scale weis.goldstein.csv \
      --dyad USA IRQ --dyad All IRQ --period "1 Week" --out gulf-weekly.txt
  tallymill-cli --events gulf.weis.csv --scale weis.goldstein.csv --dyads pairs.txt \
      --period Range --min 1 --max 60 --out out/gulf
  tallymill-cli --events 20200318000000.export.CSV.zip --weight-column goldstein \
      --actors country --dyad USA All --dyad All USA --period "1 Day" --out usa.txt
  zcat events.csv.gz | tallymill-cli --events - --scale weis.goldstein.csv \
      --dyad All All --period Yearly --out - > yearly.csv
)";

//! A whole number: an optional sign and digits. Beyond 64 bits it saturates, so that the
//! length checks can say it is too long.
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

//! A column as the user names it: a number from 1 or a name; nothing when it is neither.
bool goodColumn(std::string_view column) {
  if (column.empty()) return false;
  const bool digits = column.find_first_not_of("0123456789") == std::string_view::npos;
  return !digits || column.find_first_not_of('0') != std::string_view::npos;
}

//! Checks the reading options against each other, once all are read.
std::optional<std::string> readingError(const CliOptions& o, bool formatGiven, bool delimiterGiven, bool headerGiven,
                                        bool columnsGiven) {
  const EventReadOptions& r = o.read;
  const bool columns = r.format == EventFormat::kColumns || (r.format == EventFormat::kAuto && columnsGiven);
  if (columnsGiven && !columns) return std::string("--columns is for --format columns only");
  if (formatGiven && r.format == EventFormat::kColumns && !columnsGiven)
    return std::string("--format columns needs --columns");
  if ((delimiterGiven || headerGiven) && !columns) {
    return std::string(delimiterGiven ? "--delimiter" : "--header and --no-header") + " are for --format columns only";
  }
  const bool weightInColumns = r.columns.size() > 4;
  if (weightInColumns && !r.weightColumn.empty()) {
    return std::string("the weight column is named twice: by --columns and by --weight-column");
  }
  const bool weighted = weightInColumns || !r.weightColumn.empty();
  if (weighted && !o.scalePath.empty()) return std::string("--scale and --weight-column exclude each other");
  if (!weighted && o.scalePath.empty()) return std::string("--scale is missing");
  return std::nullopt;
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string_view>& args) {
  CliOptions o;
  bool haveEvents = false, haveScale = false, havePeriod = false, haveOut = false;
  bool haveFormat = false, haveActors = false, haveDelimiter = false, haveHeader = false, haveColumns = false;
  bool haveWeight = false, haveSkip = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      ParsedArguments parsed;
      parsed.help = arg != "--version";
      parsed.version = arg == "--version";
      return parsed;
    }
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&](std::size_t n) { return i + n < args.size(); };
    const auto once = [&](bool& seen) {
      if (seen) return false;
      seen = true;
      return true;
    };
    if (arg == "--dyad") {
      if (!value(2)) return usage("--dyad needs a source and a target");
      o.dyads.emplace_back(args[i + 1], args[i + 2]);
      i += 2;
      continue;
    }
    if (arg == "--header" || arg == "--no-header") {
      if (!once(haveHeader)) return usage("--header and --no-header are given twice");
      o.read.header = arg == "--header" ? HeaderRow::kPresent : HeaderRow::kAbsent;
      continue;
    }
    if (arg == "--skip-bad-rows") {
      if (!once(haveSkip)) return usage("--skip-bad-rows is given twice");
      o.read.skipBadRows = true;
      continue;
    }
    const bool known = arg == "--events" || arg == "--scale" || arg == "--dyads" || arg == "--period" ||
                       arg == "--days" || arg == "--min" || arg == "--max" || arg == "--out" || arg == "--format" ||
                       arg == "--columns" || arg == "--delimiter" || arg == "--actors" || arg == "--weight-column";
    if (!known) return usage("unknown argument " + std::string(arg));
    if (!value(1)) return usage(std::string(arg) + " needs a value");
    const std::string_view v = args[++i];
    bool repeated = false;
    if (arg == "--events") {
      if (v == kStandardStream && haveEvents &&
          std::find(o.eventsPaths.begin(), o.eventsPaths.end(), kStandardStream) != o.eventsPaths.end()) {
        return usage("--events - reads standard input once only");
      }
      haveEvents = true;
      o.eventsPaths.emplace_back(v);
    } else if (arg == "--format") {
      repeated = !once(haveFormat);
      const auto format = formatNamed(v);
      if (!format) {
        return usage("--format must be auto, classic, gdelt1, gdelt2, icews, polecat, phoenix or columns, not \"" +
                     std::string(v) + "\"");
      }
      o.read.format = *format;
    } else if (arg == "--columns") {
      repeated = !once(haveColumns);
      o.read.columns = splitAtCommas(v);
      const auto& c = o.read.columns;
      if (c.size() < 4 || c.size() > 5 ||
          !std::all_of(c.begin(), c.end(), [](const auto& x) { return goodColumn(x); })) {
        return usage("--columns needs DATE,SOURCE,TARGET,CODE[,WEIGHT], each a number from 1 or a name, not " +
                     std::string(v));
      }
    } else if (arg == "--delimiter") {
      repeated = !once(haveDelimiter);
      if (v == "tab") {
        o.read.delimiter = FieldDelimiter::kTab;
      } else if (v == "comma") {
        o.read.delimiter = FieldDelimiter::kComma;
      } else if (v == "semicolon") {
        o.read.delimiter = FieldDelimiter::kSemicolon;
      } else if (v == "bar") {
        o.read.delimiter = FieldDelimiter::kBar;
      } else {
        return usage("--delimiter must be tab, comma, semicolon or bar, not " + std::string(v));
      }
    } else if (arg == "--actors") {
      repeated = !once(haveActors);
      if (v != "code" && v != "country") return usage("--actors must be code or country, not " + std::string(v));
      o.read.actors = v == "code" ? ActorLevel::kCode : ActorLevel::kCountry;
    } else if (arg == "--weight-column") {
      repeated = !once(haveWeight);
      if (!goodColumn(v)) return usage("--weight-column needs a column: a number from 1 or a name");
      o.read.weightColumn = v;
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
    } else {
      std::optional<std::int64_t>& slot = arg == "--days" ? o.days : arg == "--min" ? o.minDays : o.maxDays;
      repeated = slot.has_value();
      slot = parseLength(v);
      if (!slot) return usage(std::string(arg) + " needs a whole number of days, not " + std::string(v));
    }
    if (repeated) return usage(std::string(arg) + " is given twice");
  }

  if (!haveEvents) return usage("--events is missing");
  if (auto error = readingError(o, haveFormat, haveDelimiter, haveHeader, haveColumns)) return usage(*error);
  if (!o.dyadsPath && o.dyads.empty()) return usage("no dyads: give --dyads FILE or --dyad SRC TGT");
  if (!havePeriod) return usage("--period is missing");
  if (!haveOut || o.outPath.empty()) return usage("--out is missing");
  const auto kind = periodKindFromText(o.periodText);
  if (!kind) return usage("--period must be one of the period texts, not \"" + o.periodText + "\"");
  if (*kind == PeriodKind::kCustom) {
    if (!o.days) return usage("--period Custom needs --days N");
  } else if (o.days) {
    return usage("--days is for --period Custom only");
  }
  if (*kind == PeriodKind::kRange) {
    if (!o.minDays || !o.maxDays) return usage("--period Range needs --min N and --max N");
    if (o.outPath == kStandardStream) return usage("--out - writes one table: a Range writes files");
  } else if (o.minDays || o.maxDays) {
    return usage("--min and --max are for --period Range only");
  }
  ParsedArguments parsed;
  parsed.options = std::move(o);
  return parsed;
}

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool showProgress) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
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
  const auto say = [&err](std::string_view line) { err << line << '\n'; };
  ProgressLine progress(err, showProgress);

  // The inputs, loaded as the window's buttons load them; each refusal is its status line, and
  // any refused input refuses the run.
  OutputRequest request;
  std::vector<EventInput> inputs;
  for (const std::string& path : o.eventsPaths) {
    if (path == kStandardStream) {
      inputs.push_back({std::string(kStandardInputName), STDIN_FILENO});
    } else {
      inputs.push_back({path, -1});
      request.inputPaths.push_back(path);
    }
  }
  Result<LoadedEvents> events = loadEventInputs(inputs, o.read, progress.start("Reading events"));
  progress.stop();
  if (events) {
    for (const std::string& line : loadNoteLines(*events)) say(line);
    request.events = &events->table;
  } else {
    say(statusLine(events.refusal()));
    request.inputRefused = true;
  }

  // Without a scale file the events carry their own weights.
  std::optional<Result<ScaleTable>> scale;
  request.weightsFromEvents = o.scalePath.empty();
  if (!o.scalePath.empty()) {
    // A --scale value without a '/' that names no file may be the name of a built-in table.
    const std::string scalePath = scaleArgumentPath(o.scalePath, builtinScaleFolders());
    scale.emplace(loadScaleFile(scalePath));
    if (*scale) {
      if ((*scale)->spellingNote) say(*(*scale)->spellingNote);
      request.scale = &**scale;
      request.inputPaths.push_back(scalePath);
    } else {
      say(statusLine(scale->refusal()));
      request.inputRefused = true;
    }
  }

  DyadList dyads;
  if (o.dyadsPath) {
    auto loaded = loadDyadFile(*o.dyadsPath);
    if (loaded) {
      dyads = std::move(*loaded);
      request.inputPaths.push_back(*o.dyadsPath);
    } else {
      say(statusLine(loaded.refusal()));
      request.inputRefused = true;
    }
  }
  for (const auto& [source, target] : o.dyads) addDyad(dyads, source, target);
  request.dyads = &dyads;

  PeriodChoice period;
  period.kind = *periodKindFromText(o.periodText);
  period.customDays = o.days.value_or(0);
  period.rangeMinDays = o.minDays.value_or(0);
  period.rangeMaxDays = o.maxDays.value_or(0);
  request.period = period;

  if (o.outPath == kStandardStream) {
    request.target.path = "Standard Output";
    request.target.stream = [&out](std::string_view bytes) -> std::optional<std::string> {
      errno = 0;
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      if (out) return std::nullopt;
      return errno != 0 ? reasonOfError(errno) : std::string("Write Failed");
    };
  } else {
    request.target.path = o.outPath;
  }

  const OutputOutcome outcome = createOutput(request, progress.start("Creating output"));
  progress.stop();
  for (const auto& line : outcome.lines) say(line);
  err << std::flush;
  return outcome.ok ? kExitOk : kExitRefused;
}

}  // namespace tallymill::cli
