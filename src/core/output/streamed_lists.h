#pragma once
// The one way events become what tables are summed from: each dyad's list of packed (day, code)
// entries is made block by block, as the events are read (events/event_stream.h) or as a table
// held whole is given a slice at a time (output/held_lists.h), and the tables are summed from
// the lists at the end by AccumulationPlan.
//
// A dyad names actors by text; the sink resolves them against each block's roster as the block
// comes. Every event the options count (the date window, then the duplicate filter) is appended,
// in file order, to every list a dyad asks for: the events of a source, of a target, of a pair,
// and (for All--All) every event. So every cell comes out the same however the input is cut
// into blocks, bit for bit: single-precision sums, exact sums, counts and means.
//
// The entries of one block of one list are one segment, packed as the block allows: 32 bits of
// the day counted from the block's earliest and the block's own code, with the bits its codes
// need for the code; or, when a block's days span more than the rest of 32 bits holds, 64 bits
// of the date and the code side by side. Each segment keeps its packing and its block's code
// ids in the run's numbering, so that a block is packed once, by a worker, and never again;
// nothing is ever copied to grow.
//
// Memory: 4 bytes per (event, distinct list) pair counted (8 in a block of more than a few
// thousand years), a few hundred bytes per block and list, the codes met.
// With the duplicate filter (output/duplicate_filter.h), a worker makes the block's segments
// without the duplicates inside the block; the block's turn takes out those of the blocks before
// it. The filter's memory is its own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "dyads/dyad_list.h"
#include "events/block_merge.h"
#include "events/event_stream.h"
#include "events/event_table.h"
#include "output/analysis_options.h"
#include "output/day_tally.h"
#include "output/duplicate_filter.h"
#include "output/selection_notes.h"

namespace tallymill {

//! The entries of one block in one list: 32-bit ((serial - base) << codeBits) | code, or, when
//! `wide`, 64-bit (serial << 32) | code; code is the block's own, `codes` gives the run's id.
//! Wide entries are the segment's own (`wideEntries`) or, when `shared` is set, the
//! `sharedSize` entries from `shared` on in a buffer that several lists' segments share (and
//! keep alive); wideSpan() gives either.
struct EntrySegment {
  bool wide = false;
  std::uint32_t codeBits = 0;
  std::int32_t base = 0;
  std::vector<std::uint32_t> narrow;
  std::vector<std::uint64_t> wideEntries;
  std::shared_ptr<const std::uint64_t> shared;
  std::size_t sharedSize = 0;
  std::shared_ptr<const std::vector<CodeId>> codes;  //!< the block's code id -> the run's
  std::span<const std::uint64_t> wideSpan() const noexcept {
    return shared ? std::span<const std::uint64_t>(shared.get(), sharedSize)
                  : std::span<const std::uint64_t>(wideEntries);
  }
  std::size_t size() const noexcept { return wide ? wideSpan().size() : narrow.size(); }
};

//! One list: its segments in file order.
struct EntryList {
  std::vector<EntrySegment> segments;
  std::uint64_t size = 0;
};

//! What the lists hold once every event is read; AccumulationPlan sums tables from it.
struct StreamedEvents {
  CodeBook codes;
  std::vector<EntryList> lists;
  std::vector<std::int32_t> columnList;       //!< per dyad: its list, or -1 when no event can match it
  std::vector<std::uint64_t> countedPerCode;  //!< counted events some dyad counts, per code
  std::uint64_t duplicatesRemoved = 0;
  std::uint64_t events = 0;                        //!< every event read
  std::uint64_t counted = 0;                       //!< events the options count
  std::int32_t countedFirst = 0, countedLast = 0;  //!< their earliest and latest date
  ActorMatches actors;                             //!< which actors the dyads name occur, and the nearest
  DayTally perDay;                                 //!< counted events per day, when the sink was asked to tally them
  DyadList panelDyads;                             //!< a panel's dyads, one per list in order (output/panel.h)
};

//! The sink that fills the lists as the events are read.
class DyadListSink final : public EventSink {
 public:
  DyadListSink(const DyadList& dyads, const AnalysisOptions& options, std::uint64_t seed);
  ~DyadListSink() override;

  //! Each list's segment of a block, ahead of its turn, with the duplicates inside the block
  //! left out; the block's turn leaves out those of the blocks before it.
  std::unique_ptr<PreparedBlock> prepare(const EventTable& block) const override;
  void take(const EventTable& block, std::uint64_t bytes) override;
  void takePrepared(const EventTable& block, std::uint64_t bytes, PreparedBlock* prepared) override;
  //! The lists, once every block is taken.
  StreamedEvents finish();
  //! Also tallies the counted events of each day (for a total of each period); before the first block.
  void tallyDays() noexcept { tallyDays_ = true; }

 private:
  struct Prepared;
  //! What prepare() makes: the segments, and with the filter on, the block's first events.
  std::unique_ptr<Prepared> prepareBlock(const EventTable& block) const;
  //! The segments of a block's events that `skip` does not set aside (null: none).
  std::unique_ptr<Prepared> segmentsOf(const EventTable& block, const std::uint8_t* skip) const;
  //! The duplicate filter in the block's turn: leaves out of the prepared segments the events
  //! whose key a block before it counted.
  void dropEarlierKeys(const EventTable& block, Prepared& prepared);
  //! Takes `events` (ascending) out of the prepared segments and counts.
  void dropEvents(const EventTable& block, Prepared& prepared, const std::vector<std::uint32_t>& events) const;
  //! Per actor of `block`: the name a dyad gives it, or -1.
  std::vector<std::int32_t> namesOf(const EventTable& block) const;
  //! Puts a block's segments in their lists, with the block's codes in the run's numbering.
  void adopt(const EventTable& block, Prepared& prepared);
  //! Calls list(l) for every list that counts an event of `source` to `target` (names as a
  //! block's names give them, -1 for none); false when no list counts it.
  template <class List>
  bool forLists(std::int32_t source, std::int32_t target, List&& list) const;
  //! forLists for event `e` of `block`, by its actors' names (`names`, per actor of the block);
  //! or, where `pairs` holds each event's tabulated pair of names, by that pair's lists.
  template <class List>
  bool forEventLists(const EventTable& block, const std::vector<std::int32_t>& names,
                     const std::vector<std::uint16_t>& pairs, std::size_t e, List&& list) const;
  //! The lists of every pair of names (and none, -1), as forLists gives them, when the names are
  //! few enough.
  void tabulateLists();

  AnalysisOptions options_;
  CodeMerger codes_;
  std::unordered_map<std::string, std::int32_t> names_;                    // each actor a dyad names
  std::vector<std::int32_t> bySource_, byTarget_;                          // per name: its list, or -1
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> pairs_;  // per source name: (target name, list)
  std::int32_t everyList_ = -1;
  std::size_t listCount_ = 0;  // the lists the dyads ask for
  // Per pair (source name + 1) * pairSide_ + target name + 1: its lists are
  // pairLists_[pairBegin_[pair], pairBegin_[pair + 1]). Empty when there are too many names.
  static constexpr std::size_t kMaxPairs = 4096;
  std::size_t pairSide_ = 0;
  std::vector<std::uint32_t> pairBegin_;
  std::vector<std::int32_t> pairLists_;
  StreamedEvents out_;
  ActorCheck check_;  // the actors the dyads name
  // Per name: found in a block taken already, so that later blocks need not look for its
  // nearest names (read on the workers, set in the blocks' turn).
  std::unique_ptr<std::atomic<std::uint8_t>[]> settled_;
  std::unique_ptr<DuplicateFilter> filter_;  // null when the filter is off
  bool tallyDays_ = false;
};

}  // namespace tallymill
