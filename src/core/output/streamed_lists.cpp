/*
 * Sorts the events of each block into the entry lists that the dyads ask for and gathers them into
 * one StreamedEvents. The constructor decides which lists exist and which one each column reads.
 * prepare counts and packs a block in the block's own code numbers without changing the run's
 * totals; takePrepared then drops the events the duplicate filter reports as seen earlier and adds
 * the rest to the run, and take does both steps. finish moves the result out, so it comes after
 * the last block.
 */
#include "output/streamed_lists.h"

#include <algorithm>
#include <climits>
#include <map>
#include <new>
#include <random>

#include "common/cores.h"
#include "common/parallel.h"
#include "common/text_pool.h"
#include "output/duplicate_filter.h"

namespace tallymill {
namespace {

// Gives the fewest bits that hold the numbers 0 to n - 1: an n of 5 needs 3, while 0 and 1 need
// none. The limit of 64 stops the shift before it becomes undefined.
std::uint32_t bitsFor(std::uint64_t n) {
  std::uint32_t bits = 0;
  while (bits < 64 && (std::uint64_t{1} << bits) < n) ++bits;
  return bits;
}

}  // namespace

DyadListSink::DyadListSink(const DyadList& dyads, const AnalysisOptions& options, std::uint64_t seed)
    : options_(options), codes_(seed), check_(dyads) {
  // Only a hint from adopt, which sets it, to segmentsOf, which reads it: a late reading costs a
  // needless search for near names, not a wrong line, so relaxed order is enough.
  settled_ = std::make_unique<std::atomic<std::uint8_t>[]>(check_.size());
  for (std::size_t i = 0; i < check_.size(); ++i) settled_[i].store(0, std::memory_order_relaxed);
  out_.actors.found.assign(check_.size(), 0);
  out_.actors.nearest.resize(check_.size());
  // Which lists the dyads ask for; identical requests share one list.
  const auto nameOf = [&](const std::string& text) {
    const auto [it, fresh] = names_.try_emplace(text, static_cast<std::int32_t>(names_.size()));
    if (fresh) {
      bySource_.push_back(-1);
      byTarget_.push_back(-1);
      pairs_.emplace_back();
    }
    return it->second;
  };
  std::int32_t lists = 0;
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> pairLists;
  out_.columnList.assign(static_cast<std::size_t>(dyads.dyadCount()), -1);
  for (std::size_t d = 0; d < out_.columnList.size(); ++d) {
    const std::string& src = dyads.dyadSources[d];
    const std::string& tgt = dyads.dyadTargets[d];
    // An undirected dyad is one list under both directions.
    std::int32_t* slot = nullptr;
    std::int32_t* mirror = nullptr;
    if (src == kAll && tgt == kAll) {
      slot = &everyList_;
    } else if (tgt == kAll || src == kAll) {
      const auto a = static_cast<std::size_t>(nameOf(tgt == kAll ? src : tgt));
      // Pointed at only after nameOf has returned, as a new name may reallocate these vectors.
      slot = tgt == kAll ? &bySource_[a] : &byTarget_[a];
      if (options.undirected) mirror = tgt == kAll ? &byTarget_[a] : &bySource_[a];
    } else {
      const std::int32_t s = nameOf(src);
      const std::int32_t t = nameOf(tgt);
      auto [it, fresh] = pairLists.try_emplace({s, t}, -1);
      if (fresh && options.undirected && s != t) {
        // Both directions are entered at once: USA to CHN makes one list, and a later dyad CHN to
        // USA finds that same list. A map keeps its iterators on insertion, so `it` stays valid
        // here.
        const auto [back, backFresh] = pairLists.try_emplace({t, s}, -1);
        if (backFresh) {
          back->second = lists++;
          pairs_[static_cast<std::size_t>(t)].emplace_back(s, back->second);
        }
        it->second = back->second;
        pairs_[static_cast<std::size_t>(s)].emplace_back(t, it->second);
      } else if (fresh) {
        it->second = lists++, pairs_[static_cast<std::size_t>(s)].emplace_back(t, it->second);
      }
      out_.columnList[d] = it->second;
      continue;
    }
    // When undirected, A All and All A get one list number, whichever comes first; directed ones
    // have no mirror and get their own.
    if (*slot < 0) *slot = mirror != nullptr && *mirror >= 0 ? *mirror : lists++;
    if (mirror != nullptr) *mirror = *slot;
    out_.columnList[d] = *slot;
  }
  out_.lists.resize(static_cast<std::size_t>(lists));
  listCount_ = static_cast<std::size_t>(lists);
  if (options_.oneADay) filter_ = std::make_unique<DuplicateFilter>(seed, options_.duplicateKey);
  tabulateLists();
}

DyadListSink::~DyadListSink() = default;

// Hands over each list that an event between these two names joins, and tells whether there was
// one. An index of -1 stands for no actor or for one that no dyad names; such an event can still
// join the list of all events, or a list of the other side.
template <class List>
bool DyadListSink::forLists(std::int32_t source, std::int32_t target, List&& list) const {
  bool listed = false;
  std::int32_t sourceList = -1;
  if (everyList_ >= 0) list(everyList_), listed = true;
  if (source >= 0) {
    const auto s = static_cast<std::size_t>(source);
    sourceList = bySource_[s];
    if (sourceList >= 0) list(sourceList), listed = true;
    if (target >= 0) {
      for (const auto& [pairTarget, l] : pairs_[s]) {
        if (pairTarget == target) list(l), listed = true;
      }
    }
  }
  // An undirected A All is the same list on both sides: an event of A to A joins it once.
  const std::int32_t targetList = target >= 0 ? byTarget_[static_cast<std::size_t>(target)] : -1;
  if (targetList >= 0 && targetList != sourceList) list(targetList), listed = true;
  return listed;
}

// Finds the lists of event e in the table by its pair number, or through forLists when pairs is
// empty. The caller must therefore leave pairs empty where no table was made.
template <class List>
bool DyadListSink::forEventLists(const EventTable& block, const std::vector<std::int32_t>& names,
                                 const std::vector<std::uint16_t>& pairs, std::size_t e, List&& list) const {
  if (pairs.empty()) {
    const auto nameOf = [&](ActorId a) { return a == kNoActor ? -1 : names[static_cast<std::size_t>(a)]; };
    return forLists(nameOf(block.eventSources[e]), nameOf(block.eventTargets[e]), list);
  }
  const std::size_t pair = pairs[e];
  for (std::uint32_t k = pairBegin_[pair]; k < pairBegin_[pair + 1]; ++k) list(pairLists_[k]);
  return pairBegin_[pair + 1] != pairBegin_[pair];
}

void DyadListSink::tabulateLists() {
  // The extra row and column are for -1, so a pair's number is (source + 1) * side + target + 1:
  // with 2 names side is 3, and name 1 towards no name is 2 * 3 + 0 = 6.
  const std::size_t side = names_.size() + 1;
  // pairBegin_ then stays empty, which segmentsOf takes to mean no table. Pair numbers are stored
  // in 16 bits there, so kMaxPairs must not exceed 65536.
  if (side * side > kMaxPairs) return;
  pairSide_ = side;
  pairBegin_.assign(1, 0);
  for (std::size_t source = 0; source < side; ++source) {
    for (std::size_t target = 0; target < side; ++target) {
      forLists(static_cast<std::int32_t>(source) - 1, static_cast<std::int32_t>(target) - 1,
               [&](std::int32_t l) { pairLists_.push_back(l); });
      pairBegin_.push_back(static_cast<std::uint32_t>(pairLists_.size()));
    }
  }
}

// A block's segments, one per list that counts an event of the block, with what the run's
// counts need.
struct DyadListSink::Prepared final : PreparedBlock {
  std::vector<EntrySegment> segments;  // per list; empty where no event of the block is in it
  std::vector<std::uint64_t> perCode;  // per code of the block: counted events some list counts
  std::uint64_t counted = 0;
  std::int32_t lo = INT32_MAX, hi = INT32_MIN;  // of the counted events
  ActorMatches actors;                          // the dyads' actors in the block
  // With the duplicate filter on: which events count of those the block's own duplicates leave.
  DuplicateFilter::Block firsts;
  std::vector<std::uint8_t> skip;    // per event: not counted
  std::vector<std::int32_t> dates;   // of the counted events, when days are tallied
  std::vector<std::int32_t> names;   // per actor of the block: its name's index, or -1
  std::vector<std::uint16_t> pairs;  // per counted event, with the filter on: its pair of names, where tabulated
};

std::vector<std::int32_t> DyadListSink::namesOf(const EventTable& block) const {
  std::vector<std::int32_t> names(static_cast<std::size_t>(block.actors.actorCount()));
  for (ActorId a = 0; a < block.actors.actorCount(); ++a) {
    const auto it = names_.find(std::string(block.actors.at(a)));
    names[static_cast<std::size_t>(a)] = it == names_.end() ? -1 : it->second;
  }
  return names;
}

// Works in two passes: the first counts the entries of each list, the second writes them into
// arrays of just that size through a moving pointer per list. Both passes must choose the same
// events by window and skip, or the pointers would run past the arrays.
std::unique_ptr<DyadListSink::Prepared> DyadListSink::segmentsOf(const EventTable& block,
                                                                 const std::uint8_t* skip) const {
  auto out = std::make_unique<Prepared>();
  const std::size_t n = block.eventDates.size();
  out->actors =
      check_.scan(block.actors, [this](std::size_t i) { return settled_[i].load(std::memory_order_relaxed) != 0; });
  out->perCode.assign(static_cast<std::size_t>(block.codes.size()), 0);
  out->names = namesOf(block);
  const std::vector<std::int32_t>& names = out->names;
  const DateWindow window = options_.window();
  const auto nameOf = [&](ActorId a) { return a == kNoActor ? -1 : names[static_cast<std::size_t>(a)]; };

  // Where the lists of every pair of names are tabulated, an event's lists are those of its
  // pair, found once.
  const bool tabled = !pairBegin_.empty();
  std::vector<std::uint16_t> pairOf(tabled ? n : 0);
  std::vector<std::size_t> perPair(tabled ? pairBegin_.size() - 1 : 0, 0);

  // First the counts: how many entries each list takes, and the days of those it takes.
  std::vector<std::size_t> sizes(listCount_, 0);
  std::int32_t listedLo = INT32_MAX, listedHi = INT32_MIN;
  for (std::size_t e = 0; e < n; ++e) {
    const std::int32_t date = block.eventDates[e];
    if (!window.holds(date) || (skip != nullptr && skip[e] != 0)) continue;
    ++out->counted;
    if (tallyDays_) out->dates.push_back(date);
    out->lo = std::min(out->lo, date);
    out->hi = std::max(out->hi, date);
    bool listed = false;
    if (tabled) {
      const std::size_t pair = static_cast<std::size_t>(nameOf(block.eventSources[e]) + 1) * pairSide_ +
                               static_cast<std::size_t>(nameOf(block.eventTargets[e]) + 1);
      pairOf[e] = static_cast<std::uint16_t>(pair);
      listed = pairBegin_[pair + 1] != pairBegin_[pair];
      // Counted per pair here and spread over the pair's lists after the loop, so an event in many
      // lists still costs one step.
      perPair[pair] += listed ? 1 : 0;
    } else {
      listed = forLists(nameOf(block.eventSources[e]), nameOf(block.eventTargets[e]),
                        [&](std::int32_t l) { ++sizes[static_cast<std::size_t>(l)]; });
    }
    if (listed) {
      listedLo = std::min(listedLo, date);
      listedHi = std::max(listedHi, date);
      ++out->perCode[static_cast<std::size_t>(block.eventCodes[e])];
    }
  }
  for (std::size_t pair = 0; pair < perPair.size(); ++pair) {
    for (std::uint32_t k = pairBegin_[pair]; k < pairBegin_[pair + 1]; ++k) {
      sizes[static_cast<std::size_t>(pairLists_[k])] += perPair[pair];
    }
  }
  out->segments.resize(listCount_);
  // No list takes an event of this block. pairs stays empty too, and dropEvents then goes through
  // forLists, with the same result.
  if (listedLo > listedHi) return out;

  // Then the entries, packed as the block's days and codes allow.
  const std::uint32_t codeBits = bitsFor(static_cast<std::uint64_t>(block.codes.size()));
  // An entry fits 32 bits when the span of days fits what the code leaves: 300 codes take 9 bits,
  // so 23 remain for the offset from listedLo. codeBits is tested first, to keep 32 - codeBits
  // from wrapping below zero.
  const bool wide =
      codeBits >= 32 || static_cast<std::uint64_t>(std::int64_t{listedHi} - listedLo) >> (32 - codeBits) != 0;
  std::vector<std::uint32_t*> narrowAt(listCount_, nullptr);
  std::vector<std::uint64_t*> wideAt(listCount_, nullptr);
  for (std::size_t l = 0; l < listCount_; ++l) {
    if (sizes[l] == 0) continue;
    EntrySegment& segment = out->segments[l];
    segment.wide = wide;
    segment.codeBits = codeBits;
    segment.base = listedLo;
    if (wide) {
      segment.wideEntries.resize(sizes[l]);
      wideAt[l] = segment.wideEntries.data();
    } else {
      segment.narrow.resize(sizes[l]);
      narrowAt[l] = segment.narrow.data();
    }
  }
  const auto eachList = [&](std::size_t e, auto&& list) { forEventLists(block, names, pairOf, e, list); };
  for (std::size_t e = 0; e < n; ++e) {
    const std::int32_t date = block.eventDates[e];
    if (!window.holds(date) || (skip != nullptr && skip[e] != 0)) continue;
    const auto code = static_cast<std::uint32_t>(block.eventCodes[e]);
    if (wide) {
      const std::uint64_t entry = (std::uint64_t{static_cast<std::uint32_t>(date)} << 32) | code;
      eachList(e, [&](std::int32_t l) { *wideAt[static_cast<std::size_t>(l)]++ = entry; });
    } else {
      // With listedLo 7300, 9 code bits, a date of 7310 and code 5, this is 10 * 512 + 5 = 5125.
      const std::uint32_t entry = (static_cast<std::uint32_t>(date - listedLo) << codeBits) | code;
      eachList(e, [&](std::int32_t l) { *narrowAt[static_cast<std::size_t>(l)]++ = entry; });
    }
  }
  if (filter_ && tabled) out->pairs = std::move(pairOf);
  return out;
}

// Adds a block's results to the run's totals, so blocks must come one at a time; the order of the
// calls is the order of the segments in each list. The segments are moved out of prepared.
void DyadListSink::adopt(const EventTable& block, Prepared& prepared) {
  out_.events += block.eventDates.size();
  out_.actors.merge(prepared.actors);
  for (std::size_t i = 0; i < check_.size(); ++i) {
    if (prepared.actors.found[i] != 0) settled_[i].store(1, std::memory_order_relaxed);
  }
  const std::vector<CodeId>& ids = codes_.merge(block.codes);
  out_.countedPerCode.resize(static_cast<std::size_t>(codes_.book().size()), 0);
  for (std::size_t c = 0; c < prepared.perCode.size(); ++c) {
    out_.countedPerCode[static_cast<std::size_t>(ids[c])] += prepared.perCode[c];
  }
  if (prepared.counted > 0) {
    // counted is raised last, as its being 0 is what tells that no first and last dates are held
    // yet.
    out_.countedFirst = out_.counted == 0 ? prepared.lo : std::min(out_.countedFirst, prepared.lo);
    out_.countedLast = out_.counted == 0 ? prepared.hi : std::max(out_.countedLast, prepared.hi);
    out_.counted += prepared.counted;
  }
  for (const std::int32_t date : prepared.dates) out_.perDay.add(date);
  std::shared_ptr<const std::vector<CodeId>> codes;
  for (std::size_t l = 0; l < prepared.segments.size(); ++l) {
    EntrySegment& segment = prepared.segments[l];
    if (segment.size() == 0) continue;
    // Entries keep the block's own code numbers, so each segment carries the map to the run's
    // codes. One copy, made at the first segment with entries, is shared by all of the block.
    if (!codes) codes = std::make_shared<const std::vector<CodeId>>(ids);
    segment.codes = codes;
    out_.lists[l].size += segment.size();
    out_.lists[l].segments.push_back(std::move(segment));
  }
}

std::unique_ptr<DyadListSink::Prepared> DyadListSink::prepareBlock(const EventTable& block) const {
  if (!filter_) return segmentsOf(block, nullptr);
  // Repeats inside the block are settled here; repeats of earlier blocks have to wait for
  // takePrepared, as they depend on the blocks taken before.
  DuplicateFilter::Block firsts = filter_->prepare(block, options_.window());
  std::vector<std::uint8_t> skip(firsts.counted.size());
  for (std::size_t e = 0; e < skip.size(); ++e) skip[e] = firsts.counted[e] == 0 ? 1 : 0;
  std::unique_ptr<Prepared> out = segmentsOf(block, skip.data());
  out->skip = std::move(skip);
  out->firsts = std::move(firsts);
  return out;
}

std::unique_ptr<PreparedBlock> DyadListSink::prepare(const EventTable& block) const { return prepareBlock(block); }

void DyadListSink::takePrepared(const EventTable& block, std::uint64_t bytes, PreparedBlock* prepared) {
  // A null or foreign block gives null here; take then prepares the block itself and comes back
  // with a Prepared, so the detour happens once at most.
  auto* ready = dynamic_cast<Prepared*>(prepared);
  if (ready == nullptr) return take(block, bytes);
  // Must come before adopt, which adds up the counts and moves the segments away.
  if (filter_) dropEarlierKeys(block, *ready);
  adopt(block, *ready);
}

void DyadListSink::take(const EventTable& block, std::uint64_t bytes) {
  const std::unique_ptr<Prepared> prepared = prepareBlock(block);
  takePrepared(block, bytes, prepared.get());
}

void DyadListSink::dropEarlierKeys(const EventTable& block, Prepared& prepared) {
  const std::vector<std::uint32_t> earlier = filter_->take(block, prepared.firsts);
  out_.duplicatesRemoved += prepared.firsts.duplicates + earlier.size();
  if (!earlier.empty()) dropEvents(block, prepared, earlier);
}

// Takes events out of a block that is already packed. The events must be in ascending order and
// still counted, because the loop looks for them one after another and ends only when the last is
// met.
void DyadListSink::dropEvents(const EventTable& block, Prepared& prepared,
                              const std::vector<std::uint32_t>& events) const {
  // Each dropped event's place in each of its lists: the counted events before it in that list.
  const auto eachList = [&](std::uint32_t e, auto&& list) {
    return forEventLists(block, prepared.names, prepared.pairs, e, list);
  };
  std::vector<std::uint32_t> at(listCount_, 0);
  std::vector<std::vector<std::uint32_t>> drop(listCount_);
  std::vector<std::uint32_t> dropDates;  // places in prepared.dates, which has a date per counted event
  std::uint32_t countedBefore = 0;
  std::size_t next = 0;
  for (std::uint32_t e = 0; next < events.size(); ++e) {
    // The date window is not tested here: skip must already cover the events outside it, or the
    // places worked out below would be off.
    if (prepared.skip[e] != 0) continue;
    const bool dropped = e == events[next];
    if (dropped && !prepared.dates.empty()) dropDates.push_back(countedBefore);
    ++countedBefore;
    const bool listed = eachList(e, [&](std::int32_t l) {
      const auto list = static_cast<std::size_t>(l);
      // Places are those before anything is removed: in a list holding events 2, 5 and 9, dropping
      // 5 and 9 gives places 1 and 2.
      if (dropped) drop[list].push_back(at[list]);
      ++at[list];
    });
    if (!dropped) continue;
    ++next;
    prepared.skip[e] = 1;
    --prepared.counted;
    if (listed) --prepared.perCode[static_cast<std::size_t>(block.eventCodes[e])];
  }
  // Closes the gaps in one pass: entries 10, 11, 12, 13 without places 1 and 2 become 10, 13. The
  // places must be ascending and not empty, hence the tests before the calls.
  const auto without = [](auto& entries, const std::vector<std::uint32_t>& places) {
    std::size_t out = places.front(), p = 0;
    for (std::size_t i = places.front(); i < entries.size(); ++i) {
      if (p < places.size() && places[p] == i) {
        ++p;
        continue;
      }
      entries[out++] = entries[i];
    }
    entries.resize(out);
  };
  if (!dropDates.empty()) without(prepared.dates, dropDates);
  for (std::size_t l = 0; l < listCount_; ++l) {
    if (drop[l].empty()) continue;
    EntrySegment& segment = prepared.segments[l];
    if (segment.wide) {
      without(segment.wideEntries, drop[l]);
    } else {
      without(segment.narrow, drop[l]);
    }
  }
}

StreamedEvents DyadListSink::finish() {
  out_.codes = std::move(codes_.book());
  // Gives each code of the book a count, even when no block was taken.
  out_.countedPerCode.resize(static_cast<std::size_t>(out_.codes.size()), 0);
  return std::move(out_);
}

}  // namespace tallymill
