/*
 * Checks the actor names of a dyad list against the actors that occur in the events, and words a
 * run's warning lines. An ActorCheck indexes the names once by folded spelling; scan only reads
 * that index and returns a separate ActorMatches for each roster, which merge joins.
 * selectionNotes takes the joined matches and a count per dyad, and relies on all of them
 * following the same dyad list, since it pairs them by index alone. cutPeriodNotes stands apart
 * and works from dates and the chosen period.
 */
#include "output/selection_notes.h"

#include <algorithm>

#include "period/period_calendar.h"

namespace tallymill {
namespace {

// Names one edit from a name of one or two letters are most names of that length: they are
// offered only for names of three letters or more.
constexpr std::size_t kShortestEdited = 3;

// Changes only A to Z and keeps every other byte, so the length stays the same; scan relies on
// this when it tests an actor's length before folding it.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

//! Whether two texts are at most one edit apart: a letter added, left out or changed, or two
//! letters side by side swapped.
bool oneEditApart(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (i == a.size()) return true;  // equal, or b has one letter more at its end
  if (a.size() == b.size()) {
    if (a.substr(i + 1) == b.substr(i + 1)) return true;  // one letter changed
    // For "uas" and "usa" the first difference is at i = 1: a[1] equals b[2], a[2] equals b[1],
    // and nothing follows, so they match. The test of i + 1 also keeps substr(i + 2) within the
    // text.
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
  }
  return a.substr(i) == b.substr(i + 1);  // b has one letter more at i
}

// An actor can be offered once per key that leads to it, so repeats are dropped. Sorting before
// the cut keeps the best by rank, then name, whatever order the actors arrive in.
void addNear(std::vector<ActorMatches::Near>& list, ActorMatches::Near near) {
  if (std::find_if(list.begin(), list.end(), [&](const auto& n) { return n.name == near.name; }) != list.end()) return;
  list.push_back(std::move(near));
  std::sort(list.begin(), list.end());
  if (list.size() > ActorMatches::kMostNear) list.resize(ActorMatches::kMostNear);
}

}  // namespace

// Near names stay listed for a name that another block holds; selectionNotes passes over found
// names before it looks at them. In other, nearest must be as long as found.
void ActorMatches::merge(const ActorMatches& other) {
  found.resize(std::max(found.size(), other.found.size()), 0);
  nearest.resize(found.size());
  for (std::size_t i = 0; i < other.found.size(); ++i) {
    found[i] = found[i] | other.found[i];
    for (const Near& n : other.nearest[i]) addNear(nearest[i], n);
  }
}

ActorCheck::ActorCheck(const DyadList& dyads) {
  const auto add = [&](const std::string& name) {
    if (name == kAll || std::find(names_.begin(), names_.end(), name) != names_.end()) return;
    const auto index = static_cast<std::uint32_t>(names_.size());
    names_.push_back(name);
    folded_.push_back(folded(name));
    const std::string& f = folded_.back();
    // A name of 3 letters marks lengths 2, 3 and 4, hence a size of at least 5.
    if (nearLength_.size() < f.size() + 2) nearLength_.resize(f.size() + 2, 0);
    for (std::size_t n = f.empty() ? 0 : f.size() - 1; n <= f.size() + 1; ++n) nearLength_[n] = 1;
    keys_[f].push_back(index);
    for (std::size_t k = 0; k < f.size(); ++k) {
      // Dropping a letter on both sides makes spellings one edit apart meet: "usa" and "uza" both
      // give "ua", as do "usa" and "uas".
      std::string shorter = f;
      shorter.erase(k, 1);
      std::vector<std::uint32_t>& list = keys_[shorter];
      // Names are added in ascending index, so a look at the last entry is enough to stop doubles:
      // "aab" gives "ab" twice.
      if (list.empty() || list.back() != index) list.push_back(index);
    }
  };
  for (std::size_t d = 0; d < dyads.dyadSources.size(); ++d) {
    add(dyads.dyadSources[d]);
    add(dyads.dyadTargets[d]);
  }
}

ActorMatches ActorCheck::scan(const ActorRoster& actors, const std::function<bool(std::size_t)>& settled) const {
  ActorMatches out;
  out.found.assign(names_.size(), 0);
  out.nearest.resize(names_.size());
  std::vector<std::uint8_t> open(names_.size(), 0);  // names whose nearest are still looked for
  bool any = false;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    out.found[i] = actors.find(names_[i]) >= 0 ? 1 : 0;
    open[i] = out.found[i] == 0 && !(settled && settled(i)) ? 1 : 0;
    any = any || open[i] != 0;
  }
  if (!any) return out;
  std::string key;
  const auto offer = [&](std::string_view actor, const std::string& foldedActor, const std::string& lookup) {
    const auto it = keys_.find(lookup);
    if (it == keys_.end()) return;
    for (const std::uint32_t i : it->second) {
      if (open[i] == 0) continue;
      // A shared key alone proves nothing: "abc" and "bcd" both give "bc" yet are two edits apart,
      // so the full spellings are compared.
      if (foldedActor == folded_[i]) {
        addNear(out.nearest[i], {0, std::string(actor)});
      } else if (folded_[i].size() >= kShortestEdited && oneEditApart(foldedActor, folded_[i])) {
        addNear(out.nearest[i], {1, std::string(actor)});
      }
    }
  };
  for (ActorId a = 0; a < actors.actorCount(); ++a) {
    const std::string_view actor = actors.at(a);
    if (actor.size() >= nearLength_.size() || nearLength_[actor.size()] == 0) continue;
    const std::string f = folded(actor);
    // The full spelling meets names equal to it or one letter longer; the shortened ones below
    // meet names one letter shorter, or of the same length with a letter changed or two swapped.
    offer(actor, f, f);
    for (std::size_t k = 0; k < f.size(); ++k) {
      key.assign(f, 0, k);
      key.append(f, k + 1, std::string::npos);
      offer(actor, f, key);
    }
  }
  return out;
}

std::vector<std::string> selectionNotes(const DyadList& dyads, const ActorCheck& check, const ActorMatches& matches,
                                        const std::function<std::uint64_t(std::size_t)>& dyadEvents) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < check.size(); ++i) {
    if (i < matches.found.size() && matches.found[i] != 0) continue;
    std::string line = check.name(i) + ": No Such Actor";
    const std::vector<ActorMatches::Near> none;
    // Only the nearest kind: a name that differs in letter case only says nothing of the others.
    std::vector<ActorMatches::Near> nearest = i < matches.nearest.size() ? matches.nearest[i] : none;
    if (!nearest.empty()) {
      const std::uint8_t best = nearest.front().rank;
      std::erase_if(nearest, [&](const auto& near) { return near.rank != best; });
    }
    if (nearest.empty()) {
      line += '.';
    } else {
      line += "; Did You Mean ";
      for (std::size_t k = 0; k < nearest.size(); ++k) {
        if (k > 0) line += k + 1 == nearest.size() ? " or " : ", ";
        line += nearest[k].name;
      }
      line += '?';
    }
    lines.push_back(std::move(line));
  }
  for (std::size_t d = 0; d < dyads.dyadSources.size(); ++d) {
    if (dyadEvents(d) == 0) {
      lines.push_back("Dyad " + columnLabel(dyads.dyadSources[d], dyads.dyadTargets[d]) + " Matches No Event.");
    }
  }
  return lines;
}

std::vector<std::string> cutPeriodNotes(const PeriodChoice& period, DateValue firstDate, DateValue lastDate,
                                        const AnalysisOptions& options) {
  std::vector<std::string> lines;
  if (!options.from && !options.to) return lines;
  const auto line = [&](bool first, DateValue start, DateValue end, DateValue counted) {
    lines.push_back(std::string(first ? "First" : "Last") +
                    " Period Cut Short by the Date Window: " + shortDateText(start) + " to " + shortDateText(end) +
                    (first ? " Counts From " : " Counts Up to ") + shortDateText(counted) + ".");
  };
  const std::int64_t span = std::int64_t{lastDate.serial()} - firstDate.serial() + 1;  // days
  // Periods of N days start on firstDate, the window's first day where it has one: only the
  // last period can be cut, where the days do not fill it.
  std::int64_t days = 0;
  switch (period.kind) {
    case PeriodKind::kOneDay:
      days = 1;
      break;
    case PeriodKind::kTwoDays:
      days = 2;
      break;
    case PeriodKind::kCustom:
      days = period.customDays;
      break;
    case PeriodKind::kRange: {
      // The lower bound of 1 also keeps the remainder below from dividing by zero.
      if (!options.to || period.rangeMinDays < 1) return lines;
      std::int64_t cut = 0;
      // With 30 days and lengths 7 to 10 the remainders are 2, 6, 3 and 0, so 3 of 4 tables are
      // cut.
      for (std::int64_t n = period.rangeMinDays; n <= period.rangeMaxDays; ++n) cut += span % n != 0;
      if (cut > 0) {
        lines.push_back("Last Period Cut Short by the Date Window in " + std::to_string(cut) + " of " +
                        std::to_string(period.rangeMaxDays - period.rangeMinDays + 1) + " Tables.");
      }
      return lines;
    }
    default:
      break;
  }
  if (days > 0) {
    if (options.to && span % days != 0) {
      // Rounds the last day's offset down to a period start: 30 days in sevens give 29 / 7 * 7 =
      // 28, so the last period covers offsets 28 to 34, of which only 28 and 29 are in the window.
      const std::int64_t start = firstDate.serial() + (span - 1) / days * days;
      line(false, DateValue::fromSerial(static_cast<std::int32_t>(start)),
           DateValue::fromSerial(static_cast<std::int32_t>(start + days - 1)), lastDate);
    }
    return lines;
  }
  // The other kinds: the calendar run on far enough that the period after the last has a start.
  const PeriodCalendar calendar =
      buildPeriodCalendar(period.kind, firstDate, addDays(lastDate, 400), 0, options.alignment);
  const auto& starts = calendar.periodStarts;
  // Reads the next period's start, so callers first check that there is one.
  const auto endOf = [&](std::size_t p) { return addDays(starts[p + 1], -1); };
  if (options.from && starts.size() > 1 && starts[0] < *options.from) line(true, starts[0], endOf(0), *options.from);
  if (options.to) {
    // p stops at the period that holds the window's last day; that period is cut when it ends
    // later.
    std::size_t p = 0;
    while (p + 1 < starts.size() && starts[p + 1] <= *options.to) ++p;
    if (p + 1 < starts.size() && endOf(p) > *options.to) line(false, starts[p], endOf(p), *options.to);
  }
  return lines;
}

}  // namespace tallymill
