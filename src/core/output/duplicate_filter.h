#pragma once
// The duplicate filter (--one-a-day): of the counted events that share a date, a source, a
// target and an event code, only the first in table order counts, with its own weight. The code
// is compared as it is spelled: when the events carry their own weights, a code id is a pair of
// code and weight, and two events of code 190 with weights -10 and -9.5 are still duplicates.
//
// The events are grouped by day, and each day's are looked up in a small table of their own,
// keyed by a seeded hash, so that no crafted file makes it slow; the work is linear in the
// events.

#include <cstdint>
#include <vector>

#include "events/event_table.h"

namespace tallymill {

//! Per CodeId of `codes`, the first CodeId with its spelling: what the filter compares. For a book
//! without weights or classes every id is its own.
std::vector<CodeId> codeSpellingKeys(const CodeBook& codes);

//! The counted events the filter leaves, grouped by day.
struct FirstEvents {
  std::vector<std::int32_t> days;       //!< ascending
  std::vector<std::uint32_t> dayBegin;  //!< day i's events are events[dayBegin[i], dayBegin[i + 1])
  std::vector<std::uint32_t> events;    //!< event indices, in table order within a day
};

//! Sets counted[e] to 0 for every counted event (counted[e] != 0) that repeats the date, source,
//! target and code key (`codeKeys`, per CodeId) of a counted event before it; returns how many.
//! With `written` (per event, the id of its pair of actors as written, which stands for them at
//! their level too) that id takes the place of the source and the target.
//! `firsts` receives the counted events that are left, grouped by day.
std::uint64_t markDuplicateEvents(const EventTable& events, const std::vector<CodeId>& codeKeys,
                                  std::vector<std::uint8_t>& counted, FirstEvents& firsts,
                                  const std::int32_t* written = nullptr);

}  // namespace tallymill
