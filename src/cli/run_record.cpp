#include "cli/run_record.h"

#include "common/text_pool.h"
#include "tallymill_version.h"

namespace tallymill::cli {

std::string recordPathOf(const CliOptions& options) { return recordPath(options.outPath); }

RunRecord runRecord(const std::vector<std::string>& argv, const CliOptions& o, const OutputRequest& request,
                    const OutputOutcome& outcome, const EventsRead* streamed, const LoadedEvents* loaded,
                    const std::vector<std::string>& lines) {
  RunRecord r;
  r.program = "tallymill-cli";
  r.version = kVersion;
  r.commit = kCommit;
  r.commandLine = argv;
  r.options = recordOptions(request, o.read);
  std::vector<std::string> eventPaths;
  for (const std::string& path : o.eventsPaths) {
    eventPaths.push_back(path == kStandardStream ? std::string(kStandardInputName) : path);
  }
  const std::string standardInput(kStandardInputName);
  if (streamed != nullptr) {
    recordRun(r, eventPaths, standardInput, request, outcome, streamed->format, streamed->files, streamed->events,
              streamed->withoutActor);
  } else if (loaded != nullptr) {
    std::uint64_t withoutActor = 0;
    const EventTable& t = loaded->table;
    for (std::size_t e = 0; e < t.eventDates.size(); ++e) {
      if (t.eventSources[e] == kNoActor || t.eventTargets[e] == kNoActor) ++withoutActor;
    }
    recordRun(r, eventPaths, standardInput, request, outcome, loaded->format, loaded->files, t.eventDates.size(),
              withoutActor);
  }
  r.statusLines = lines;
  return r;
}

}  // namespace tallymill::cli
