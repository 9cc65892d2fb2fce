#include "cli/summary_verb.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "cli/arguments.h"
#include "cli/cli.h"
#include "common/refusal.h"
#include "events/date_text.h"
#include "events/event_file.h"
#include "scale/builtin_scales.h"
#include "scale/scale_file.h"
#include "summary/event_summary.h"

namespace tallymill::cli {
namespace {

struct InspectOptions {
  std::vector<std::string> paths;
  EventReadOptions read;
  SummaryOptions summary;
  std::string scalePath;
  bool json = false;
  bool actorsList = false;
};

//! Adds an event file to read; "-" (standard input) may be named once only.
UsageError addPath(InspectOptions& o, std::string_view path) {
  if (path == kStandardStream && std::find(o.paths.begin(), o.paths.end(), path) != o.paths.end()) {
    return std::string("- reads standard input once only");
  }
  o.paths.emplace_back(path);
  return std::nullopt;
}

UsageError topValue(InspectOptions& o, std::string_view, std::string_view v) {
  const auto top = parseLength(v);
  if (!top || *top < 0 || v.front() == '+' || v.front() == '-') {
    return "--top needs a whole number of entries, 0 or more, not " + std::string(v);
  }
  o.summary.top = static_cast<std::size_t>(*top);
  return std::nullopt;
}

using Inspect = InspectOptions;
using V = std::string_view;

// clang-format off
//! The options of inspect; those of reading are the run's (their help is the run's). An unknown
//! option is told with the list of those before --events, in this order.
constexpr auto kInspectOptions = std::to_array<Option<Inspect>>({
    {.name = "--format", .value = "FORMAT", .set = readingOption<formatValue, Inspect>},
    {.name = "--columns", .value = "LIST", .set = readingOption<columnsValue, Inspect>},
    {.name = "--delimiter", .value = "NAME", .set = readingOption<delimiterValue, Inspect>},
    {.name = "--header", .set = headerOption<Inspect>},
    {.name = "--no-header", .set = headerOption<Inspect>, .countsAs = "--header"},
    {.name = "--actors", .value = "LEVEL", .set = readingOption<actorsValue, Inspect>},
    {.name = "--weight-column", .value = "COLUMN", .set = readingOption<weightColumnValue, Inspect>},
    {.name = "--where", .value = "EXPR", .set = readingOption<rowFilterValue, Inspect>, .count = Count::kMany},
    {.name = "--skip-bad-rows", .set = skipBadRowsOption<Inspect>},
    {.name = "--from", .value = "DATE", .set = [](Inspect& o, V n, V v) { return dateValue(n, v, o.summary.from); }},
    {.name = "--to", .value = "DATE", .set = [](Inspect& o, V n, V v) { return dateValue(n, v, o.summary.to); }},
    {.name = "--scale", .value = "FILE", .set = [](Inspect& o, V, V v) -> UsageError { o.scalePath = v; return {}; },
     .section = Section::kInspect, .help = "also lists the codes that have no scale value"},
    {.name = "--top", .value = "N", .set = topValue,
     .section = Section::kInspect, .help = "the most frequent N of each list (20 unless given; 0 for none)"},
    {.name = "--actors-list", .set = [](Inspect& o, V, V) -> UsageError { o.actorsList = true; return {}; },
     .section = Section::kInspect, .help =
        "prints every actor instead, one a line: the name, its events\n"
        "as source and as target, separated by tabs"},
    {.name = "--json", .set = [](Inspect& o, V, V) -> UsageError { o.json = true; return {}; },
     .section = Section::kInspect, .help = "prints the summary as one JSON object (dates as ISO text)"},
    // Not listed: --events FILE is another way to name an event file.
    {.name = "--events", .value = "FILE", .set = [](Inspect& o, V, V v) { return addPath(o, v); },
     .count = Count::kMany},
    {.name = "--help", .role = Role::kHelp},
    {.name = "-h", .role = Role::kHelp},
});
// clang-format on

constexpr std::size_t kListedInspectOptions = static_cast<std::size_t>(
    std::find_if(kInspectOptions.begin(), kInspectOptions.end(), [](const auto& o) { return o.name == "--events"; }) -
    kInspectOptions.begin());

std::string unknownInspectOption(std::string_view arg) {
  std::array<std::string_view, kListedInspectOptions> names;
  for (std::size_t k = 0; k < names.size(); ++k) names[k] = kInspectOptions[k].name;
  return "inspect takes event files and " + listOfNames(names, " and ") + ", not " + std::string(arg);
}

constexpr OptionTable<Inspect> kInspectTable = {
    .options = kInspectOptions,
    .word = [](Inspect& o, std::string_view word) { return addPath(o, word); },
    .unknown = unknownInspectOption,
};

//! The options of `inspect`, or the usage error.
std::variant<InspectOptions, std::string> parseInspect(const std::vector<std::string_view>& args, bool& help) {
  InspectOptions o;
  const ReadOutcome read = readOptions(kInspectTable, args, 1, o);
  if (read.error) return *read.error;
  if (read.asked == Role::kHelp) {
    help = true;
    return o;
  }
  if (o.paths.empty()) return std::string("inspect needs an event file (or - for standard input)");
  if (auto error = readingCombinationError(o.read, readingGiven(read.given))) return *error;
  if (!o.scalePath.empty() && (o.read.columns.size() > 4 || !o.read.weightColumn.empty())) {
    return std::string("--scale and --weight-column exclude each other");
  }
  if (o.summary.from && o.summary.to && *o.summary.from > *o.summary.to) {
    return std::string("--from must not be after --to");
  }
  o.summary.everyActor = o.actorsList;
  return o;
}

}  // namespace

std::string inspectOptionsHelp() { return optionsHelp<Inspect>(kInspectOptions, Section::kInspect); }

int runInspect(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
               const ProgressHooks& progress) {
  bool help = false;
  auto parsed = parseInspect(args, help);
  if (help) {
    out << helpText() << std::flush;
    return kExitOk;
  }
  if (auto* error = std::get_if<std::string>(&parsed)) {
    err << "tallymill-cli inspect: " << *error << "\nTry 'tallymill-cli --help'.\n";
    return kExitUsage;
  }
  InspectOptions& o = std::get<InspectOptions>(parsed);
  std::optional<Result<ScaleTable>> scale;
  if (!o.scalePath.empty()) {
    scale.emplace(loadScaleFile(scaleArgumentPath(o.scalePath, builtinScaleFolders())));
    if (!*scale) {
      err << statusLine(scale->refusal()) << '\n' << std::flush;
      return kExitRefused;
    }
    o.summary.scale = &**scale;
  }
  std::vector<EventInput> inputs;
  for (const std::string& path : o.paths) {
    if (path == kStandardStream) {
      inputs.push_back({std::string(kStandardInputName), STDIN_FILENO});
    } else {
      inputs.push_back({path, -1});
    }
  }
  const Result<EventSummary> summary =
      summarizeEvents(inputs, o.read, o.summary, progress.start ? progress.start() : nullptr, progress.stopFlag);
  if (progress.stop) progress.stop();
  if (!summary) {
    err << statusLine(summary.refusal()) << '\n' << std::flush;
    return kExitRefused;
  }
  const std::string text = o.json         ? summaryJson(*summary)
                           : o.actorsList ? actorListText(*summary)
                                          : summaryText(*summary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) {
    err << "Summary Not Written to Standard Output.\n" << std::flush;
    return kExitRefused;
  }
  return kExitOk;
}

}  // namespace tallymill::cli
