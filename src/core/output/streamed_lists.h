#pragma once
// Summing events that never form a table: each dyad's list of packed (day, code) entries is
// made as the events are read (events/event_stream.h), and the tables are summed from the
// lists at the end exactly as AccumulationPlan sums its own.
//
// A dyad names actors by text; the sink resolves them against each block's roster as the block
// comes. Every event the options count (the date window, then the duplicate filter) is appended,
// in file order, to every list a dyad asks for: the events of a source, of a target, of a pair,
// and (for All--All) every event. So each list holds what the plan's list holds, in the same
// order, and every cell comes out bit for bit the same: single-precision sums, exact sums,
// counts and means.
//
// An entry is 32 bits: the day counted from a base and the code, with 10 bits for codes and 22
// for days at first (about 5,700 years either side of the first event). When a code or a day
// does not fit, the entries are packed anew with the bits the codes need and the base moved to
// the middle of the days seen; when no 32-bit packing holds both, every list goes to 64-bit
// entries (the date and the code side by side). Lists grow in segments of at most 64 Ki
// entries, so that no list is ever copied to grow and the room not yet used is at most one
// segment per list.
//
// Memory: 4 bytes per (event, distinct list) pair counted, a few KiB per list, the codes met.
// The duplicate filter keeps, in a hash table, every distinct (date, source, target, code) of
// the window: 16 bytes a key in a table kept between a third and two thirds full, so 24 to 48
// bytes per counted event that is not a duplicate.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dyads/dyad_list.h"
#include "events/block_merge.h"
#include "events/event_stream.h"
#include "events/event_table.h"
#include "output/analysis_options.h"

namespace tallymill {

//! A list of entries held in segments.
template <class Entry>
struct EntrySegments {
  static constexpr std::size_t kFirst = 256;
  static constexpr std::size_t kLargest = std::size_t{1} << 16;
  std::vector<std::vector<Entry>> segments;
  std::uint64_t size = 0;

  void push(Entry e) {
    if (segments.empty() || segments.back().size() == segments.back().capacity()) {
      const std::size_t next = segments.empty() ? kFirst : std::min(kLargest, segments.back().capacity() * 2);
      segments.emplace_back();
      segments.back().reserve(next);
    }
    segments.back().push_back(e);
    ++size;
  }
  //! Room for `count` more entries in a segment of their own: where they go.
  Entry* extend(std::size_t count) {
    segments.emplace_back(count);
    size += count;
    return segments.back().data();
  }
};

//! How a 32-bit entry holds its day and code: ((serial - base) << codeBits) | code.
struct EntryPacking {
  bool wide = false;  //!< 64-bit entries: (serial as 32 bits << 32) | code
  std::uint32_t codeBits = 10;
  std::int64_t base = 0;
};

//! What the lists hold once every event is read; AccumulationPlan sums tables from it.
struct StreamedEvents {
  CodeBook codes;
  std::vector<EntrySegments<std::uint32_t>> lists;
  std::vector<EntrySegments<std::uint64_t>> wideLists;  //!< instead of `lists` when packing.wide
  EntryPacking packing;
  std::vector<std::int32_t> columnList;       //!< per dyad: its list, or -1 when no event can match it
  std::vector<std::uint64_t> countedPerCode;  //!< counted events some dyad counts, per code
  std::uint64_t duplicatesRemoved = 0;
  std::uint64_t events = 0;                        //!< every event read
  std::uint64_t counted = 0;                       //!< events the options count
  std::int32_t countedFirst = 0, countedLast = 0;  //!< their earliest and latest date
};

//! The sink that fills the lists as the events are read.
class DyadListSink final : public EventSink {
 public:
  DyadListSink(const DyadList& dyads, const AnalysisOptions& options, std::uint64_t seed);
  ~DyadListSink() override;

  void take(const EventTable& block, std::uint64_t bytes) override;
  //! The lists, once every block is taken.
  StreamedEvents finish();

 private:
  struct DuplicateKeys;
  void repack(std::int64_t lo, std::int64_t hi);

  AnalysisOptions options_;
  CodeMerger codes_;
  ActorMerger actors_;                                   // the run's actor ids, for the duplicate filter
  std::unordered_map<std::string, std::int32_t> names_;  // each actor a dyad names
  std::vector<std::int32_t> bySource_, byTarget_;        // per name: its list, or -1
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> pairs_;  // per source name: (target name, list)
  std::int32_t everyList_ = -1;
  StreamedEvents out_;
  bool packed_ = false;                      // a packing has been chosen (at the first entry)
  std::int64_t entryLo_ = 0, entryHi_ = -1;  // the days of the entries held
  std::unique_ptr<DuplicateKeys> duplicates_;
  std::vector<std::int32_t> blockNames_;  // per actor of the block: its name, or -1
  std::vector<std::uint8_t> duplicate_;   // per event of the block: set aside by the filter
};

}  // namespace tallymill
