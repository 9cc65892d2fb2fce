#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "cli/arguments.h"
#include "cli/plot.h"
#include "cli/run_record.h"
#include "cli/summary_verb.h"
#include "common/file_io.h"
#include "common/progress.h"
#include "common/text_pool.h"
#include "dyads/dyad_file.h"
#include "events/event_file.h"
#include "events/event_formats.h"
#include "events/event_stream.h"
#include "output/panel.h"
#include "output/request.h"
#include "output/streamed_lists.h"
#include "period/period_choice.h"
#include "scale/builtin_scales.h"
#include "scale/scale_file.h"
#include "tallymill_version.h"

namespace tallymill::cli {
namespace {

//! Whether `path` names the null device itself (a link to it, such as /dev/stdout when standard
//! output is /dev/null, is still refused as the descriptor it stands for).
bool isNullDevice(const std::string& path) {
  struct stat named {};
  struct stat null {};
  return ::lstat(path.c_str(), &named) == 0 && S_ISCHR(named.st_mode) && ::stat("/dev/null", &null) == 0 &&
         named.st_rdev == null.st_rdev;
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

std::string versionLine() { return std::string("tallymill-cli ") + kVersionText; }

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool showProgress,
           const PlotObserver& plotObserver) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (!args.empty() && args.front() == kInspectVerb) {
    ProgressLine line(err, showProgress);
    return runInspect(args, out, err, {[&line] { return line.start("Reading events"); }, [&line] { line.stop(); }});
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
  // The scale and the dyads are read first, so that the events can go straight into the dyads'
  // lists as they are read; the lines keep the order of the inputs on the command line's help:
  // the events', the scale's, the dyads'.
  std::vector<std::string> laterLines;
  // A --scale value without a '/' that names no file may be the name of a built-in table. Events
  // that carry their own weights, and a count, need none.
  std::optional<Result<ScaleTable>> scale;
  request.weightsFromEvents = o.read.columns.size() > 4 || !o.read.weightColumn.empty();
  request.countryActors = o.read.actors == ActorLevel::kCountry;
  if (!o.scalePath.empty()) {
    const std::string scalePath = scaleArgumentPath(o.scalePath, builtinScaleFolders());
    scale.emplace(loadScaleFile(scalePath));
    if (*scale) {
      if ((*scale)->spellingNote) laterLines.push_back(*(*scale)->spellingNote);
      request.scale = &**scale;
      request.inputPaths.push_back(scalePath);
    } else {
      laterLines.push_back(statusLine(scale->refusal()));
      request.scaleRefused = true;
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
      laterLines.push_back(statusLine(loaded.refusal()));
      request.dyadsRefused = true;
      request.inputRefused = true;
    }
  }
  for (const auto& [source, target] : o.dyads) addDyad(dyads, source, target);
  request.dyads = &dyads;

  // The events: by default summed into the dyads' lists as they are read, so that memory does
  // not grow with the file; with --in-memory loaded into a table first, as the window does.
  std::optional<Result<LoadedEvents>> events;
  std::optional<Result<EventsRead>> streamedRead;
  std::optional<StreamedEvents> streamed;
  // A weight column asked of a file that reads as classic is a usage error, as --columns with
  // --format classic is: the file's first line only tells it once the read has begun.
  const auto classicWeighted = [&err](const Refusal& refusal) {
    if (refusal.kind != RefusalKind::kClassicWeighted) return false;
    err << "tallymill-cli: --weight-column is not for a classic file, and " << refusal.file
        << " reads as one\nTry 'tallymill-cli --help'.\n"
        << std::flush;
    return true;
  };
  if (o.read.stream.inMemory) {
    events.emplace(loadEventInputs(inputs, o.read, progress.start("Reading events")));
    progress.stop();
    if (!*events && classicWeighted(events->refusal())) return kExitUsage;
    if (*events) {
      for (const std::string& line : loadNoteLines(**events)) say(line);
      request.events = &(*events)->table;
    } else {
      say(statusLine(events->refusal()));
      request.eventsRefused = true;
      request.inputRefused = true;
    }
  } else {
    const std::uint64_t seed = o.read.hashSeed != 0 ? o.read.hashSeed : processHashSeed();
    try {
      // A panel's lists are made as its dyads are met; named dyads' from the start.
      if (o.options.panel != PanelKind::kNone) {
        PanelListSink sink(o.options, seed);
        streamedRead.emplace(streamEventInputs(inputs, o.read, sink, progress.start("Reading events")));
        progress.stop();
        if (*streamedRead) streamed.emplace(sink.finish());
      } else {
        DyadListSink sink(dyads, o.options, seed);
        if (o.form.totalEvents) sink.tallyDays();
        streamedRead.emplace(streamEventInputs(inputs, o.read, sink, progress.start("Reading events")));
        progress.stop();
        if (*streamedRead) streamed.emplace(sink.finish());
      }
    } catch (const std::bad_alloc&) {
      progress.stop();
      streamedRead.emplace(
          Refusal::unreadable(InputFile::kEvents, inputs.empty() ? "" : inputs.back().path, "Not Enough Memory"));
    }
    if (!*streamedRead && classicWeighted(streamedRead->refusal())) return kExitUsage;
    if (*streamedRead) {
      for (const std::string& line : loadNoteLines(**streamedRead)) say(line);
      request.streamed = &*streamed;
    } else {
      say(statusLine(streamedRead->refusal()));
      request.eventsRefused = true;
      request.inputRefused = true;
    }
  }
  for (const std::string& line : laterLines) say(line);

  PeriodChoice period;
  period.kind = *periodKindFromWords(o.periodText);
  period.customDays = o.days.value_or(0);
  period.rangeMinDays = o.minDays.value_or(0);
  period.rangeMaxDays = o.maxDays.value_or(0);
  request.period = period;
  request.options = o.options;
  request.form = o.form;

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
  request.target.rangeNames = o.rangeNames;

  request.keepTables = o.plotPath.has_value();
  const OutputOutcome outcome = createOutput(request, progress.start("Creating output"));
  progress.stop();
  for (const auto& line : outcome.lines) say(line);
  bool ok = outcome.ok;
  if (o.plotPath) {
    const PlotOutcome plotted = plotRun(o, request, outcome, plotObserver);
    say(plotted.line);
    ok = ok && plotted.ok;
  }
  if (o.record && !outcome.written.empty()) {
    std::vector<std::string> argvText(argv, argv + argc);
    const EventsRead* read = streamedRead && *streamedRead ? &**streamedRead : nullptr;
    const LoadedEvents* loaded = events && *events ? &**events : nullptr;
    const auto [written, line] =
        writeRunRecord(recordPathOf(o), runRecord(argvText, o, request, outcome, read, loaded, said));
    say(line);
    ok = ok && written;
  }
  err << std::flush;
  return ok ? kExitOk : kExitRefused;
}

}  // namespace tallymill::cli
