#pragma once
// Panels: instead of named dyads, every dyad the counted events give.
//
//   panel     directed                              undirected
//   pairs     (S, T) for an event of S to T          (A, B), A <= B in byte order, for S to T
//                                                    or T to S
//   sources   (S, All) for an event of source S      (X, All) for X on either side
//   targets   (All, T) for an event of target T      (All, X) for X on either side
//
// An event without a source or a target (or with a blank one) joins no pair (the sources and
// targets panels still take the side it has). An actor spelled exactly "All" takes part in no panel dyad, as it could
// not be told from the wildcard. The dyads come in byte order of source, then target. Which
// events count is as for named dyads: the date window, then the duplicate filter (which never
// takes away a dyad's last event, so the dyads are those of the window's events).
//
// A panel is summed like any dyad list: PanelListSink makes one list per dyad as the events are
// read (or as a table held whole is given to it, output/held_lists.h), so that each counted
// event of a pairs panel joins exactly one list.
//
// Memory of PanelListSink: 8 bytes per (event, dyad) entry, about 200 bytes per dyad, the
// actors and codes met, the duplicate filter's keys (output/duplicate_filter.h); and while
// blocks are read, about 12 bytes per dyad of each block for up to 2 Mi of them (a block's
// entries wait in its own arrays and go into their lists on every core once the read ends or
// that many have gathered; as they do, each thread copies the block it regroups by part).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dyads/dyad_list.h"
#include "events/block_merge.h"
#include "events/event_stream.h"
#include "events/event_table.h"
#include "output/analysis_options.h"
#include "output/duplicate_filter.h"
#include "output/pair_index.h"
#include "output/request.h"
#include "output/streamed_lists.h"

namespace tallymill {

//! The panel dyads an event of `source` to `target` joins, as (source, target) with -1 for All,
//! written to out[0..returned). Ids must compare as their texts do; -1 is no actor.
int panelDyadsOfEvent(PanelKind kind, bool undirected, std::int32_t source, std::int32_t target,
                      std::pair<std::int32_t, std::int32_t> out[2]);

//! The part of a panel's table a chart shows: the `most` dyads with the most counted events
//! (ties to the earlier dyad), in the list's order, with their cells.
struct BusiestDyads {
  ComputedTable table;
  DyadList dyads;
  std::int32_t of = 0;  //!< the dyads of the whole table
};
BusiestDyads busiestDyads(const ComputedTable& table, const DyadList& dyads, std::size_t most = 10);
//! The columns busiestDyads keeps, ascending.
std::vector<std::size_t> busiestColumns(const AggregateTable& table, std::size_t columns, std::size_t most);
//! `table` with only `columns` (ascending), and those dyads of `dyads`.
ComputedTable narrowedTable(const ComputedTable& table, const std::vector<std::size_t>& columns);
DyadList narrowedDyads(const DyadList& dyads, const std::vector<std::size_t>& columns);
//! The line that says a chart shows only some of a panel's dyads: "Chart Shows the 10 of 57
//! Dyads With the Most Events."; nothing when it shows them all.
std::optional<std::string> busiestDyadsLine(const BusiestDyads& shown);

//! The sink that makes a panel's lists as the events are read; finish() gives them with
//! panelDyads set, one list per dyad in order.
class PanelListSink final : public EventSink {
 public:
  PanelListSink(const AnalysisOptions& options, std::uint64_t seed);
  //! A block's dyads and entries, ahead of its turn; nothing when the duplicate filter is on.
  std::unique_ptr<PreparedBlock> prepare(const EventTable& block) const override;
  void take(const EventTable& block, std::uint64_t bytes) override;
  void takePrepared(const EventTable& block, std::uint64_t bytes, PreparedBlock* prepared) override;
  StreamedEvents finish();
  //! Holds every block's entries until the read ends (or the bound on held dyads is reached),
  //! however long the turns wait: for tests and benchmarks that need that one path.
  void holdBlocks() noexcept { holdBlocks_ = true; }

 private:
  struct Prepared;
  //! A block taken in its turn whose entries are not yet in their lists: per dyad of the block,
  //! its list; the entries as Prepared groups them, with codes of the block (`codeIds` gives
  //! the run's).
  struct Held {
    std::vector<std::int32_t> lists;
    std::vector<std::uint64_t> entries;
    std::vector<std::uint32_t> begin;
    std::vector<std::int32_t> ownOf;
    std::vector<EntrySegment> own;
    std::vector<CodeId> codeIds;
    // Once grouped by part (groupByPart): part k's dyads are [partBegin[k], partBegin[k + 1]).
    std::vector<std::uint32_t> partBegin;
  };
  //! The block's dyads (and their entries) put in order of the part of their list, list %
  //! parts, each part's together and each dyad's entries still in file order.
  static void groupByPart(Held& block, std::size_t parts);
  //! The held blocks' entries whose lists are numbered `part` modulo `parts` into those lists,
  //! in file order: their segments made at their sizes, then filled. Per held block, the parts
  //! done with it (the last one frees it).
  void appendPart(std::size_t part, std::size_t parts, std::vector<std::atomic<std::size_t>>& done);
  //! A part's copying of its runs' entries: per list of the part, its next new segment (among
  //! the part's, list `at`'s being [first[at], first[at + 1])) and where its run's next entry
  //! goes (null between runs); per segment of a run, its place in `buffer`.
  struct PartFill {
    std::vector<std::size_t> slot;
    std::vector<std::size_t> first;
    std::vector<std::uint64_t*> cursor;
    std::vector<std::uint64_t> offset;
    std::uint64_t* buffer = nullptr;
  };
  //! The entries of `block` whose lists are numbered `part` modulo `parts` into their places.
  void appendHeld(Held& block, std::size_t part, std::size_t parts, PartFill& fill);
  //! Every held block's entries into their lists, in file order.
  void appendHeldBlocks();
  //! The same on this thread alone, the lists growing as they need (for appends between blocks,
  //! which the next ones may follow).
  void appendHeldInTurn();
  void append(std::int32_t list, std::uint64_t entry);
  //! The list's last segment of run codes while it has room, else a new one of room for
  //! `wanted` entries or twice the last, within 4 and 64 Ki, so that a dyad of few events stays
  //! small and nothing is copied to grow.
  std::vector<std::uint64_t>& openSegment(EntryList& list, std::size_t wanted);
  //! The run's list of the dyad of run actors (source, target), -1 for All; made when new.
  std::int32_t listOf(std::int32_t source, std::int32_t target);

  AnalysisOptions options_;
  CodeMerger codes_;
  ActorMerger actors_;
  PairIndex listOf_;                                          // (source + 1, target + 1) -> list
  std::uint64_t blockSeed_;                                   // of a block's own index of dyads
  std::vector<std::pair<std::int32_t, std::int32_t>> dyads_;  // per list: run actor ids, -1 for All
  std::unique_ptr<DuplicateFilter> filter_;                   // null when the filter is off
  std::vector<std::unique_ptr<Held>> held_;                   // in file order
  std::size_t heldDyads_ = 0;                                 // their dyads
  std::size_t heldEntries_ = 0;                               // and entries
  // How long the turns since the last appends waited for their blocks, and when the last ended.
  std::chrono::steady_clock::duration idle_{};
  std::chrono::steady_clock::time_point lastTurn_{};
  bool turned_ = false;
  bool holdBlocks_ = false;
  //! A held block's work of appending: an entry is one unit, a dyad this many.
  static constexpr std::int64_t kHeldUnitsPerDyad = 20;
  // The time (in steady-clock ticks) the turns' appends take per unit of work: 3 ns at first,
  // then what the last ones took.
  double unitTime_ = 3.0 * std::chrono::steady_clock::period::den / 1e9 / std::chrono::steady_clock::period::num;
  std::int64_t heldUnits() const {
    return static_cast<std::int64_t>(heldEntries_) + kHeldUnitsPerDyad * static_cast<std::int64_t>(heldDyads_);
  }
  // The codes of the entries appended here, the run's own: the table of them, shared by those
  // segments, is filled by finish().
  std::shared_ptr<std::vector<CodeId>> runCodes_ = std::make_shared<std::vector<CodeId>>();
  StreamedEvents out_;
};

}  // namespace tallymill
