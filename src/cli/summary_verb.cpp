#include "summary_verb.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "arguments.h"
#include "cli.h"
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

//! The options of `inspect`, or the usage error.
std::variant<InspectOptions, std::string> parseInspect(const std::vector<std::string_view>& args, bool& help) {
  InspectOptions o;
  ReadingGiven given;
  bool haveActors = false, haveWeight = false, haveSkip = false, haveScale = false, haveTop = false;
  bool haveJson = false, haveList = false, standardInput = false;
  const auto once = [](bool& seen) { return !std::exchange(seen, true); };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      return o;
    }
    if (!isOptionWord(arg)) {
      if (arg == kStandardStream) {
        if (standardInput) return std::string("- reads standard input once only");
        standardInput = true;
      }
      o.paths.emplace_back(arg);
      continue;
    }
    if (arg == "--json" || arg == "--actors-list" || arg == "--skip-bad-rows" || arg == "--header" ||
        arg == "--no-header") {
      bool& seen = arg == "--json"            ? haveJson
                   : arg == "--actors-list"   ? haveList
                   : arg == "--skip-bad-rows" ? haveSkip
                                              : given.header;
      if (!once(seen)) return std::string(arg) + " is given twice";
      if (arg == "--json") o.json = true;
      if (arg == "--actors-list") o.actorsList = true;
      if (arg == "--skip-bad-rows") o.read.skipBadRows = true;
      if (arg == "--header" || arg == "--no-header") {
        o.read.header = arg == "--header" ? HeaderRow::kPresent : HeaderRow::kAbsent;
      }
      continue;
    }
    const bool known = isReadingValueOption(arg) || arg == "--where" || arg == "--events" || arg == "--from" ||
                       arg == "--to" || arg == "--scale" || arg == "--top";
    if (!known) {
      return "inspect takes event files and --format, --columns, --delimiter, --header, --no-header, --actors, "
             "--weight-column, --where, --skip-bad-rows, --from, --to, --scale, --top, --actors-list and --json, not " +
             std::string(arg);
    }
    if (i + 1 >= args.size() || isOptionWord(args[i + 1])) return missingValueError(arg, args, i + 1);
    const std::string_view v = args[++i];
    bool repeated = false;
    if (isReadingValueOption(arg)) {
      bool& seen = arg == "--format"      ? given.format
                   : arg == "--columns"   ? given.columns
                   : arg == "--delimiter" ? given.delimiter
                   : arg == "--actors"    ? haveActors
                                          : haveWeight;
      repeated = !once(seen);
      if (auto error = readingValue(arg, v, o.read)) return *error;
    } else if (arg == "--where") {
      if (auto error = rowFilterValue(v, o.read)) return *error;
    } else if (arg == "--events") {
      if (v == kStandardStream) {
        if (standardInput) return std::string("- reads standard input once only");
        standardInput = true;
      }
      o.paths.emplace_back(v);
    } else if (arg == "--from" || arg == "--to") {
      std::optional<DateValue>& slot = arg == "--from" ? o.summary.from : o.summary.to;
      repeated = slot.has_value();
      slot = decodeDateText(v);
      if (!slot)
        return std::string(arg) + " needs a date such as 1990-01-05, 19900105 or 900105, not " + std::string(v);
    } else if (arg == "--scale") {
      repeated = !once(haveScale);
      o.scalePath = v;
    } else {
      repeated = !once(haveTop);
      const auto top = parseLength(v);
      if (!top || *top < 0 || v.front() == '+' || v.front() == '-') {
        return "--top needs a whole number of entries, 0 or more, not " + std::string(v);
      }
      o.summary.top = static_cast<std::size_t>(*top);
    }
    if (repeated) return std::string(arg) + " is given twice";
  }
  if (o.paths.empty()) return std::string("inspect needs an event file (or - for standard input)");
  if (auto error = readingCombinationError(o.read, given)) return *error;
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
