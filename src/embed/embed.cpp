#include "embed.h"

#include <new>
#include <sstream>

#include "cli.h"
#include "run_steps.h"
#include "summary_verb.h"

namespace tallymill::embed {
namespace {

bool contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }
bool startsWith(std::string_view line, std::string_view part) { return line.substr(0, part.size()) == part; }
bool endsWith(std::string_view line, std::string_view part) {
  return line.size() >= part.size() && line.substr(line.size() - part.size()) == part;
}

//! The first option word ("--period") of a usage error.
std::string optionNamed(std::string_view error) {
  for (std::size_t at = error.find("--"); at != std::string_view::npos; at = error.find("--", at + 2)) {
    if (at > 0 && error[at - 1] != ' ' && error[at - 1] != '(') continue;
    std::size_t end = at + 2;
    while (end < error.size() && ((error[end] >= 'a' && error[end] <= 'z') || error[end] == '-')) ++end;
    if (end > at + 2) return std::string(error.substr(at, end - at));
  }
  return {};
}

}  // namespace

bool isWarningLine(std::string_view line) {
  return contains(line, ": No Such Actor") || (startsWith(line, "Dyad ") && endsWith(line, " Matches No Event.")) ||
         contains(line, "Cut Short by the Date Window") || contains(line, " Skipped (Record") ||
         contains(line, " Counted Events Have No Scale Value and Add 0.") ||
         contains(line, " Have an Empty Weight and Add 0.") || contains(line, " Has an Empty Weight and Adds 0.");
}

TallyRun tally(const std::vector<std::string>& args, const std::atomic<bool>* stop,
               const std::vector<std::string>& scaleFolders) {
  TallyRun run;
  const auto usage = [&run](std::string error) {
    run.usageOption = optionNamed(error);
    run.usageError = std::move(error);
    return std::move(run);
  };
  try {
    std::vector<std::string_view> words(args.begin(), args.end());
    bool layout = false;
    for (const std::string_view word : words) layout = layout || word == "--layout";
    if (!layout) {
      words.emplace_back("--layout");
      words.emplace_back("long");
    }
    words.emplace_back("--out");
    words.emplace_back(cli::kStandardStream);
    if (!words.empty() && (words.front() == cli::kInspectVerb)) return usage("inspect is not a run");
    const cli::ParsedArguments parsed = cli::parseArguments(words);
    if (parsed.help || parsed.version) return usage("--help and --version are not runs");
    if (!parsed.options) return usage(parsed.usageError);
    const cli::CliOptions& o = *parsed.options;
    if (!o.form.isLong()) return usage("--layout must be long here: the table comes back as columns");

    cli::RunHooks hooks;
    hooks.stopFlag = stop;
    hooks.scaleFolders = scaleFolders;
    cli::RunInputs inputs;
    cli::readInputs(o, inputs, hooks);
    if (inputs.usageError) return usage(*inputs.usageError);
    run.lines = inputs.lines;
    OutputRequest request = cli::makeRequest(o, inputs);
    request.target.path = std::string(kColumnsTarget);
    request.target.columns = &run.table;
    const OutputOutcome outcome = cli::runRequest(request, hooks);
    run.lines.insert(run.lines.end(), outcome.lines.begin(), outcome.lines.end());
    run.ok = outcome.ok;
    if (!outcome.ok) {
      run.table = LongColumns{};
      if (!inputs.refusals.empty()) {
        std::string joined;
        for (const std::string& line : inputs.refusals) joined += (joined.empty() ? "" : "\n") + line;
        run.refusal = std::move(joined);
      } else if (!outcome.lines.empty()) {
        run.refusal = outcome.lines.back();
      } else {
        run.refusal = "Output Not Created.";
      }
    }
  } catch (const std::bad_alloc&) {
    run.ok = false;
    run.table = LongColumns{};
    run.lines.emplace_back("Output Not Created.  Not Enough Memory.");
    run.refusal = run.lines.back();
  }
  run.warns.reserve(run.lines.size());
  for (const std::string& line : run.lines) run.warns.push_back(isWarningLine(line) ? 1 : 0);
  return run;
}

InspectRun inspect(const std::vector<std::string>& args, const std::atomic<bool>* stop) {
  std::vector<std::string_view> words{cli::kInspectVerb};
  words.insert(words.end(), args.begin(), args.end());
  std::ostringstream out, err;
  InspectRun run;
  cli::ProgressHooks hooks;
  hooks.stopFlag = stop;
  run.status = cli::runInspect(words, out, err, hooks);
  run.output = std::move(out).str();
  run.errors = std::move(err).str();
  return run;
}

}  // namespace tallymill::embed
