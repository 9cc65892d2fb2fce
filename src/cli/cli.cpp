#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "cli/arguments.h"
#include "cli/plot.h"
#include "cli/run_record.h"
#include "cli/run_steps.h"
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

namespace {
// Whether the process ends with the run: the end of the process then gives the run's lists and
// tables back at once, where freeing a panel's many lists one by one takes long.
bool runDataLeftToProcessEnd = false;
// Volatile: the store is kept although nothing reads it, so that the memory stays reachable.
const RunInputs* volatile leftToProcessEnd = nullptr;
}  // namespace

void leaveRunDataToProcessEnd() { runDataLeftToProcessEnd = true; }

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
  auto inputsHeld = std::make_unique<RunInputs>();
  RunInputs& inputs = *inputsHeld;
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
  if (runDataLeftToProcessEnd) leftToProcessEnd = inputsHeld.release();
  return ok ? kExitOk : kExitRefused;
}

}  // namespace tallymill::cli
