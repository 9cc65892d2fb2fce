#pragma once
// The lines that warn of a selection that counts nothing, whichever way the table is summed
// (from the events' table in the window and with --in-memory, or from the lists made as the
// events were read): an actor a dyad names that occurs nowhere in the events, with the nearest
// names by spelling; a dyad that matches no counted event; a date window that cuts the first
// or the last period short. The table is written all the same.
//
//   usa: No Such Actor; Did You Mean USA?
//   Dyad USA--CHN Matches No Event.
//   First Period Cut Short by the Date Window: 7/30/1990 to 8/5/1990 Counts From 8/1/1990.
//
// The nearest names are those equal to the name but for letter case, or else those one edit
// away (a letter added, left out, changed, or two side by side swapped; letter case aside) from
// a name of three letters or more: at most three, in byte order. They are found without comparing every actor with
// every name: each name is held with every spelling one letter shorter, and an actor is looked
// up by its own spelling and every one a letter shorter, so the work is a few lookups per
// actor, whatever the number of actors; only the few that match are compared in full. An actor
// whose length is more than one from every name's is passed over at once, so that a long one
// costs nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dyads/dyad_list.h"
#include "events/event_table.h"
#include "output/analysis_options.h"
#include "period/period_choice.h"

namespace tallymill {

//! What a look at the actors found of the names a dyad list gives.
struct ActorMatches {
  //! A name near one that does not occur: rank 0 differs in letter case only, 1 by one edit.
  struct Near {
    std::uint8_t rank = 0;
    std::string name;
    friend auto operator<=>(const Near&, const Near&) = default;
  };
  std::vector<std::uint8_t> found;         //!< per name: it occurs
  std::vector<std::vector<Near>> nearest;  //!< per name: the nearest names, best first, at most kMostNear
  static constexpr std::size_t kMostNear = 3;

  //! Adds what another look (another block's actors) found.
  void merge(const ActorMatches& other);
};

//! The actors a dyad list names (All aside), each once, in the order the dyads name them.
class ActorCheck {
 public:
  explicit ActorCheck(const DyadList& dyads);

  std::size_t size() const noexcept { return names_.size(); }
  const std::string& name(std::size_t i) const { return names_[i]; }

  //! Which names `actors` holds, and the nearest of those it holds for each name it does not
  //! hold, unless `settled(i)` says name i is found elsewhere already.
  ActorMatches scan(const ActorRoster& actors, const std::function<bool(std::size_t)>& settled = {}) const;

 private:
  std::vector<std::string> names_;
  std::vector<std::string> folded_;                                   // in small letters
  std::unordered_map<std::string, std::vector<std::uint32_t>> keys_;  // a folded name, or it a letter shorter
  std::vector<std::uint8_t> nearLength_;                              // per length: an actor of it may be near a name
};

//! The lines about the actors and the dyads: one per name that occurs nowhere, then one per
//! dyad that `dyadEvents(d)` says counts no event.
std::vector<std::string> selectionNotes(const DyadList& dyads, const ActorCheck& check, const ActorMatches& matches,
                                        const std::function<std::uint64_t(std::size_t)>& dyadEvents);

//! The lines of a date window that cuts the first or the last period of a run's tables short:
//! the calendar runs from firstDate to lastDate (the window's ends where it has them). For a
//! Range, one line counts the lengths whose last period is cut.
std::vector<std::string> cutPeriodNotes(const PeriodChoice& period, DateValue firstDate, DateValue lastDate,
                                        const AnalysisOptions& options);

}  // namespace tallymill
