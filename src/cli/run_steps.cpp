#include "cli/run_steps.h"

#include <unistd.h>

#include <new>

#include "common/file_io.h"
#include "dyads/dyad_file.h"
#include "output/held_lists.h"
#include "output/panel.h"
#include "period/period_choice.h"
#include "scale/builtin_scales.h"
#include "scale/event_classes.h"
#include "scale/scale_file.h"

namespace tallymill::cli {
namespace {

Progress* startStep(const RunHooks& hooks, std::string_view label) {
  return hooks.start ? hooks.start(label) : nullptr;
}
void stopStep(const RunHooks& hooks) {
  if (hooks.stop) hooks.stop();
}

// The table loaded with --in-memory goes to the dyads' lists as the blocks of a read do.
void listLoadedEvents(const CliOptions& o, RunInputs& in) {
  try {
    in.streamed.emplace(listHeldEvents((*in.loaded)->table, in.dyads, o.options, o.form.totalEvents));
  } catch (const std::bad_alloc&) {
    in.lines.push_back(statusLine(
        Refusal::unreadable(InputFile::kEvents, in.events.empty() ? "" : in.events.back().path, "Not Enough Memory")));
    in.refusals.push_back(in.lines.back());
    in.eventsRefused = true;
  }
}

}  // namespace

void readInputs(const CliOptions& o, RunInputs& in, const RunHooks& hooks) {
  for (const std::string& path : o.eventsPaths) {
    if (path == kStandardStream) {
      in.events.push_back({std::string(kStandardInputName), STDIN_FILENO});
    } else {
      in.events.push_back({path, -1});
      in.inputPaths.push_back(path);
    }
  }
  // The scale and the dyads are read first, so that the events can go straight into the dyads'
  // lists as they are read; the lines keep the order of the inputs on the command line's help:
  // the events', the scale's, the dyads'.
  std::vector<std::string> laterLines, laterRefusals;
  // A --scale value without a '/' that names no file may be the name of a built-in table. Events
  // that carry their own weights, and a count, need none.
  // Built-in tables (scales and class tables) are found where the program's are, then in the
  // folders the caller adds (a language package's own copy).
  std::vector<std::string> folders = builtinScaleFolders();
  folders.insert(folders.end(), hooks.scaleFolders.begin(), hooks.scaleFolders.end());
  if (!o.scalePath.empty()) {
    const std::string scalePath = scaleArgumentPath(o.scalePath, folders);
    in.scale.emplace(loadScaleFile(scalePath));
    if (*in.scale) {
      if ((*in.scale)->spellingNote) laterLines.push_back(*(*in.scale)->spellingNote);
      in.inputPaths.push_back(scalePath);
    } else {
      laterLines.push_back(statusLine(in.scale->refusal()));
      laterRefusals.push_back(laterLines.back());
      in.scaleRefused = true;
    }
  }
  // The breakdown's class table, read beside the scale.
  if (o.by) {
    Result<EventClasses> named = classesNamed(*o.by, folders);
    if (named) {
      if (!named->source.empty()) in.inputPaths.push_back(named->source);
      in.classes = std::make_shared<const EventClasses>(std::move(*named));
    } else {
      laterLines.push_back(statusLine(named.refusal()));
      laterRefusals.push_back(laterLines.back());
      in.classesRefused = true;
    }
  }
  if (!o.read.classColumn.empty()) {
    in.classes = std::make_shared<const EventClasses>(classesFromColumn(o.read.classColumn));
  }
  if (o.dyadsPath) {
    auto loaded = loadDyadFile(*o.dyadsPath);
    if (loaded) {
      in.dyads = std::move(*loaded);
      in.inputPaths.push_back(*o.dyadsPath);
    } else {
      laterLines.push_back(statusLine(loaded.refusal()));
      laterRefusals.push_back(laterLines.back());
      in.dyadsRefused = true;
    }
  }
  for (const auto& [source, target] : o.dyads) addDyad(in.dyads, source, target);

  // A weight column asked of a file that reads as classic is a usage error, as --columns with
  // --format classic is: the file's first line only tells it once the read has begun.
  const auto classicWeighted = [&in](const Refusal& refusal) {
    if (refusal.kind != RefusalKind::kClassicWeighted) return false;
    in.usageError = "--weight-column is not for a classic file, and " + refusal.file + " reads as one";
    return true;
  };
  // The events: by default summed into the dyads' lists as they are read, so that memory does
  // not grow with the file; with --in-memory loaded into a table first, as the window does.
  if (o.read.stream.inMemory) {
    in.loaded.emplace(loadEventInputs(in.events, o.read, startStep(hooks, "Reading events"), hooks.stopFlag));
    stopStep(hooks);
    if (!*in.loaded && classicWeighted(in.loaded->refusal())) return;
    if (*in.loaded) {
      in.lines = loadNoteLines(**in.loaded);
      listLoadedEvents(o, in);
    } else {
      in.lines.push_back(statusLine(in.loaded->refusal()));
      in.refusals.push_back(in.lines.back());
      in.eventsRefused = true;
    }
  } else {
    const std::uint64_t seed = o.read.hashSeed != 0 ? o.read.hashSeed : processHashSeed();
    try {
      // A panel's lists are made as its dyads are met; named dyads' from the start.
      if (o.options.panel != PanelKind::kNone) {
        PanelListSink sink(o.options, seed);
        in.streamedRead.emplace(
            streamEventInputs(in.events, o.read, sink, startStep(hooks, "Reading events"), hooks.stopFlag));
        stopStep(hooks);
        if (*in.streamedRead) in.streamed.emplace(sink.finish());
      } else {
        DyadListSink sink(in.dyads, o.options, seed);
        if (o.form.totalEvents) sink.tallyDays();
        in.streamedRead.emplace(
            streamEventInputs(in.events, o.read, sink, startStep(hooks, "Reading events"), hooks.stopFlag));
        stopStep(hooks);
        if (*in.streamedRead) in.streamed.emplace(sink.finish());
      }
    } catch (const std::bad_alloc&) {
      stopStep(hooks);
      in.streamedRead.emplace(
          Refusal::unreadable(InputFile::kEvents, in.events.empty() ? "" : in.events.back().path, "Not Enough Memory"));
    }
    if (!*in.streamedRead && classicWeighted(in.streamedRead->refusal())) return;
    if (*in.streamedRead) {
      in.lines = loadNoteLines(**in.streamedRead);
    } else {
      in.lines.push_back(statusLine(in.streamedRead->refusal()));
      in.refusals.push_back(in.lines.back());
      in.eventsRefused = true;
    }
  }
  for (std::string& line : laterLines) in.lines.push_back(std::move(line));
  for (std::string& line : laterRefusals) in.refusals.push_back(std::move(line));
}

OutputRequest makeRequest(const CliOptions& o, const RunInputs& in) {
  OutputRequest request;
  request.inputPaths = in.inputPaths;
  request.weightsFromEvents = o.read.columns.size() > 4 || !o.read.weightColumn.empty();
  request.countryActors = o.read.actors == ActorLevel::kCountry;
  if (in.scale && *in.scale) request.scale = &**in.scale;
  request.dyads = &in.dyads;
  if (in.streamed) request.lists = &*in.streamed;
  request.eventsRefused = in.eventsRefused;
  request.scaleRefused = in.scaleRefused;
  request.dyadsRefused = in.dyadsRefused;
  request.inputRefused = in.eventsRefused || in.scaleRefused || in.dyadsRefused || in.classesRefused;

  PeriodChoice period;
  period.kind = *periodKindFromWords(o.periodText);
  period.customDays = o.days.value_or(0);
  period.rangeMinDays = o.minDays.value_or(0);
  period.rangeMaxDays = o.maxDays.value_or(0);
  request.period = period;
  request.options = o.options;
  request.options.classes = in.classes;
  request.form = o.form;
  request.target.rangeNames = o.rangeNames;
  return request;
}

OutputOutcome runRequest(OutputRequest& request, const RunHooks& hooks) {
  if (hooks.stopFlag != nullptr) request.stop = hooks.stopFlag;
  const OutputOutcome outcome = createOutput(request, startStep(hooks, "Creating output"));
  stopStep(hooks);
  return outcome;
}

}  // namespace tallymill::cli
