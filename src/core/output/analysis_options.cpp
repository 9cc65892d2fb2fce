#include "output/analysis_options.h"

#include <vector>

namespace tallymill {

std::string dateWindowText(const std::optional<DateValue>& from, const std::optional<DateValue>& to) {
  if (from && to) return shortDateText(*from) + " to " + shortDateText(*to);
  if (from) return "From " + shortDateText(*from);
  if (to) return "Up to " + shortDateText(*to);
  return {};
}

std::optional<std::string> optionsInForceLine(const AnalysisOptions& options) {
  if (!options.anyChosen()) return std::nullopt;
  std::vector<std::string> parts;
  if (options.from || options.to) parts.push_back("Date Window " + dateWindowText(options.from, options.to));
  if (options.oneADay) {
    parts.emplace_back(options.duplicateKey == DuplicateKey::kLevel ? "One Event a Day, Actors at Their Level"
                                                                    : "One Event a Day");
  }
  if (options.statistic == Statistic::kCount) parts.emplace_back("Statistic Count");
  if (options.statistic == Statistic::kMean) parts.emplace_back("Statistic Mean");
  if (options.exactSums()) parts.emplace_back("Exact Sums");
  if (options.alignment.calendar) {
    parts.push_back(std::string("Calendar Periods, Weeks Starting ") +
                    (options.alignment.weekStart == WeekStart::kSunday ? "Sunday" : "Monday"));
  }
  if (options.undirected) parts.emplace_back("Undirected Dyads");
  if (options.panel == PanelKind::kPairs) parts.emplace_back("Panel of All Pairs");
  if (options.panel == PanelKind::kSources) parts.emplace_back("Panel of Every Source");
  if (options.panel == PanelKind::kTargets) parts.emplace_back("Panel of Every Target");
  if (options.classes) parts.push_back("Breakdown by " + options.classes->name);
  // Options that change nothing (exact sums of a count, a week start without calendar periods)
  // still differ from the defaults; the line then names only what is in force.
  if (parts.empty()) return std::nullopt;
  std::string line = "Options in Force: ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += "; ";
    line += parts[i];
  }
  return line + ".";
}

std::string duplicatesLine(std::uint64_t removed, DuplicateKey key, bool countryActors) {
  const char* same = !countryActors                  ? "Same Date, Source, Target and Code"
                     : key == DuplicateKey::kWritten ? "Same Date, Source and Target as Written, and Code"
                                                     : "Same Date, Source and Target Country, and Code";
  return std::to_string(removed) + " Duplicate Events Not Counted (" + same + ").";
}

}  // namespace tallymill
