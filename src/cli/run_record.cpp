#include "run_record.h"

#include <algorithm>

#include "common/text_pool.h"
#include "events/event_formats.h"
#include "period/period_choice.h"
#include "tallymill_version.h"

namespace tallymill::cli {
namespace {

std::string dateOrNone(const std::optional<DateValue>& d) { return d ? isoDateText(*d) : std::string(); }

}  // namespace

std::string recordPathOf(const CliOptions& options) { return recordPath(options.outPath); }

RunRecord runRecord(const std::vector<std::string>& argv, const CliOptions& o, const OutputRequest& request,
                    const OutputOutcome& outcome, const EventsRead* streamed, const LoadedEvents* loaded,
                    const std::vector<std::string>& lines) {
  RunRecord r;
  r.program = "tallymill-cli";
  r.version = kVersion;
  r.commit = kCommit;
  r.commandLine = argv;
  const auto text = [](std::string t) { return RecordValue::of(std::move(t)); };
  const auto number = [](const std::optional<std::int64_t>& n) {
    return n ? RecordValue::of(*n) : RecordValue::none();
  };
  const auto date = [&](const std::optional<DateValue>& d) { return d ? text(dateOrNone(d)) : RecordValue::none(); };
  const AnalysisOptions& a = o.options;
  static constexpr const char* kStatistics[] = {"sum", "count", "mean"};
  static constexpr const char* kPanels[] = {"none", "pairs", "sources", "targets"};
  std::string sums = a.sums == SumPrecision::kExact ? "exact" : "single";
  if (o.form.isLong() && !o.form.sumsChosen) sums = "exact where the weights allow";
  r.options = {
      {"period", text(o.periodText)},
      {"days", number(o.days)},
      {"min", number(o.minDays)},
      {"max", number(o.maxDays)},
      {"from", date(a.from)},
      {"to", date(a.to)},
      {"one_a_day", RecordValue::of(a.oneADay)},
      {"statistic", text(kStatistics[static_cast<int>(a.statistic)])},
      {"sums", text(sums)},
      {"align", text(a.alignment.calendar ? "calendar" : "start")},
      {"week_start", text(a.alignment.weekStart == WeekStart::kSunday ? "sunday" : "monday")},
      {"undirected", RecordValue::of(a.undirected)},
      {"panel", text(kPanels[static_cast<int>(a.panel)])},
      {"layout", text(o.form.isLong() ? "long" : "wide")},
      {"dates", text(o.form.isLong() || o.form.isoDates ? "iso" : "mdy")},
      {"fill", text(o.form.fill == RowFill::kWithEvents ? "events" : "all")},
      {"total_events", RecordValue::of(o.form.totalEvents)},
      {"format", text(std::string(formatName(o.read.format)))},
      {"actors", text(o.read.actors == ActorLevel::kCountry ? "country" : "code")},
      {"weight_column", o.read.weightColumn.empty() ? RecordValue::none() : text(o.read.weightColumn)},
      {"skip_bad_rows", RecordValue::of(o.read.skipBadRows)},
  };
  for (const std::string& path : o.eventsPaths) {
    const bool standard = path == kStandardStream;
    r.inputs.push_back({"events", standard ? std::string(kStandardInputName) : path, !standard});
  }
  // The scale and the dyads as they were read (a built-in scale by its file).
  for (const std::string& path : request.inputPaths) {
    if (std::find(o.eventsPaths.begin(), o.eventsPaths.end(), path) != o.eventsPaths.end()) continue;
    r.inputs.push_back({o.dyadsPath && path == *o.dyadsPath ? "dyads" : "scale", path, true});
  }
  const auto files = [&](const std::vector<FileRead>& read) {
    for (const FileRead& f : read) r.skipped.emplace_back(f.name, f.skipped.count);
  };
  if (streamed != nullptr) {
    r.format = formatName(streamed->format);
    r.eventsRead = streamed->events;
    r.withoutActor = streamed->withoutActor;
    files(streamed->files);
  } else if (loaded != nullptr) {
    r.format = formatName(loaded->format);
    r.eventsRead = loaded->table.eventDates.size();
    for (std::size_t e = 0; e < loaded->table.eventDates.size(); ++e) {
      if (loaded->table.eventSources[e] == kNoActor || loaded->table.eventTargets[e] == kNoActor) ++r.withoutActor;
    }
    files(loaded->files);
  }
  r.counted = outcome.counted;
  r.duplicates = outcome.duplicates;
  r.statusLines = lines;
  r.tables = outcome.written;
  return r;
}

}  // namespace tallymill::cli
