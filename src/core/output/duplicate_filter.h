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
#include <memory>
#include <vector>

#include "events/event_table.h"
#include "output/analysis_options.h"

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

//! The filter of a run whose events come a block at a time (a read's blocks, a held table's
//! slices), in two steps. prepare(), on any thread, finds the duplicates inside a block, day by
//! day; take(), in the block's turn, looks up only the days the block shares with the blocks
//! before it, so that an input in date order costs a few days a block. The filter keeps the
//! source, target and code of every distinct (date, source, target, code) of the window, 12
//! bytes each, and each block's actor and code ids in the run's numbering; a day met in a second
//! block is then put into a hash table of its own, 12 bytes a key, kept at most two thirds full.
//! So at most 48 bytes per counted event that is not a duplicate, and about 100 bytes per day.
//! With the key of the actors as written, a source or target is one side of the pair as
//! written (the actor as written with its actor at the dyads' level), numbered by the run once
//! per distinct side, so that a block's turn maps a few sides, not every pair it holds.
class DuplicateFilter {
 public:
  //! A key in the run's numbering (or a block's); an empty slot has code -1.
  struct Key {
    std::int32_t source, target, code;
    bool operator==(const Key&) const = default;
  };
  //! What prepare() finds of a block.
  struct Block {
    std::vector<std::uint8_t> counted;  //!< per event: in the window and first of its key in the block
    std::uint64_t duplicates = 0;       //!< the events in the window that the block's own set aside
    FirstEvents first;                  //!< the counted events, by day
    std::vector<Key> keys;              //!< their keys by the block's ids, in the order of first.events
    std::vector<CodeId> spellings;      //!< per code of the block, the first with its spelling
    //! With the key of the actors as written: each side of the block's written pairs (an actor
    //! as written with its actor at the level of the dyads), once each; the keys' source and
    //! target are ids of this pool.
    TextPool sides;
  };
  //! The filter's keys are kept in this many parts, by day, so that a block's turn looks its
  //! keys up on several threads, each part on one.
  static constexpr std::uint32_t kParts = 16;

  DuplicateFilter(std::uint64_t seed, DuplicateKey key);
  ~DuplicateFilter();
  DuplicateFilter(const DuplicateFilter&) = delete;
  DuplicateFilter& operator=(const DuplicateFilter&) = delete;

  //! The block's own part: its events in `window`, the first of each key in the block. Leaves
  //! the filter as it is.
  Block prepare(const EventTable& block, const DateWindow& window) const;
  //! In the block's turn: the events `block` counted whose key a block before it counted,
  //! ascending; the block's keys are kept for the blocks after it.
  std::vector<std::uint32_t> take(const EventTable& block, Block& prepared);

 private:
  struct State;
  DuplicateKey key_;
  std::unique_ptr<State> state_;  // what the filter keeps of the blocks taken
};

}  // namespace tallymill
