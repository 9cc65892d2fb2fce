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

std::uint32_t bitsFor(std::uint64_t n) {
  std::uint32_t bits = 0;
  while (bits < 64 && (std::uint64_t{1} << bits) < n) ++bits;
  return bits;
}

}  // namespace

// The target of a duplicate key made of the actors as written, which no actor has.
constexpr std::int32_t kWrittenTarget = -2;

// What the duplicate filter keeps of the blocks taken.
struct DyadListSink::Filter {
  // A key in the run's numbering; an empty slot has code -1.
  struct Key {
    std::int32_t source, target, code;
    bool operator==(const Key&) const = default;
  };
  // The keys of one day that more than one block holds, exactly.
  class DayKeys {
   public:
    //! Room for about `keys` keys without growing.
    DayKeys(std::uint64_t seed, std::size_t keys) : seed_(seed) {
      std::size_t size = 16;
      while (size * 2 < keys * 3 + 3) size *= 2;
      slots_.assign(size, Key{0, 0, -1});
    }
    // False when the key was there already; otherwise it is added.
    bool insert(const Key& k) {
      if ((count_ + 1) * 3 > slots_.size() * 2) grow();
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t i = slotOf(k);; i = (i + 1) & mask) {
        if (slots_[i].code < 0) {
          slots_[i] = k;
          ++count_;
          return true;
        }
        if (slots_[i] == k) return false;
      }
    }

   private:
    std::size_t slotOf(const Key& k) const {
      const std::uint64_t st =
          (std::uint64_t{static_cast<std::uint32_t>(k.source)} << 32) | static_cast<std::uint32_t>(k.target);
      return static_cast<std::size_t>(mixBits(mixBits(st ^ seed_) ^ static_cast<std::uint32_t>(k.code))) &
             (slots_.size() - 1);
    }
    void grow() {
      std::vector<Key> old(slots_.size() * 2, Key{0, 0, -1});
      old.swap(slots_);
      const std::size_t mask = slots_.size() - 1;
      for (const Key& k : old) {
        if (k.code < 0) continue;
        std::size_t i = slotOf(k);
        while (slots_[i].code >= 0) i = (i + 1) & mask;
        slots_[i] = k;
      }
    }
    std::uint64_t seed_;
    std::vector<Key> slots_;
    std::size_t count_ = 0;
  };
  // The first events of a block taken, by its own ids, with those ids in the run's numbering.
  // A key of the actors as written has the block's id of the written pair as its source and
  // kWrittenTarget, which no actor has, as its target.
  struct Stored {
    std::vector<Key> keys;              // by the block's actor ids and code ids
    std::vector<ActorId> actors;        // the block's actor id -> the run's
    std::vector<std::int32_t> codes;    // the block's code id -> the run's spelling
    std::vector<std::int32_t> written;  // the block's written-pair id -> the run's
    Key global(const Key& k) const {
      const auto actor = [&](ActorId a) { return a == kNoActor ? kNoActor : actors[static_cast<std::size_t>(a)]; };
      const std::int32_t code = codes[static_cast<std::size_t>(k.code)];
      if (k.target == kWrittenTarget) return Key{written[static_cast<std::size_t>(k.source)], kWrittenTarget, code};
      return Key{actor(k.source), actor(k.target), code};
    }
  };
  // A day of the window: the keys of the one block that held it, or once a second block holds it
  // too, a table of its keys.
  struct Day {
    std::uint32_t block = 0, begin = 0, end = 0;  // stored[block].keys[begin, end)
    std::unique_ptr<DayKeys> keys;
  };

  explicit Filter(std::uint64_t runSeed)
      : spellings(runSeed), written(runSeed), seed(runSeed ^ std::random_device{}()) {}

  Interner spellings;  // every code spelling met
  Interner written;    // every pair of actors as written met, for the key of the actors as written
  std::uint64_t seed;
  std::vector<Stored> stored;
  std::unordered_map<std::int32_t, Day> days;
};

DyadListSink::DyadListSink(const DyadList& dyads, const AnalysisOptions& options, std::uint64_t seed)
    : options_(options), codes_(seed), actors_(seed), check_(dyads) {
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
      slot = tgt == kAll ? &bySource_[a] : &byTarget_[a];
      if (options.undirected) mirror = tgt == kAll ? &byTarget_[a] : &bySource_[a];
    } else {
      const std::int32_t s = nameOf(src);
      const std::int32_t t = nameOf(tgt);
      auto [it, fresh] = pairLists.try_emplace({s, t}, -1);
      if (fresh && options.undirected && s != t) {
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
    if (*slot < 0) *slot = mirror != nullptr && *mirror >= 0 ? *mirror : lists++;
    if (mirror != nullptr) *mirror = *slot;
    out_.columnList[d] = *slot;
  }
  out_.lists.resize(static_cast<std::size_t>(lists));
  listCount_ = static_cast<std::size_t>(lists);
  if (options_.oneADay) filter_ = std::make_unique<Filter>(seed);
  tabulateLists();
}

DyadListSink::~DyadListSink() = default;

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

void DyadListSink::tabulateLists() {
  const std::size_t side = names_.size() + 1;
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
  // With the duplicate filter on: the duplicates inside the block, and its first events with
  // their keys (the block's ids, in the order of first.events).
  std::uint64_t duplicates = 0;
  std::vector<std::uint8_t> skip;  // per event: not counted
  FirstEvents first;
  std::vector<Filter::Key> keys;
  std::vector<std::int32_t> dates;  // of the counted events, when days are tallied
};

std::vector<std::int32_t> DyadListSink::namesOf(const EventTable& block) const {
  std::vector<std::int32_t> names(static_cast<std::size_t>(block.actors.actorCount()));
  for (ActorId a = 0; a < block.actors.actorCount(); ++a) {
    const auto it = names_.find(std::string(block.actors.at(a)));
    names[static_cast<std::size_t>(a)] = it == names_.end() ? -1 : it->second;
  }
  return names;
}

std::unique_ptr<DyadListSink::Prepared> DyadListSink::segmentsOf(const EventTable& block,
                                                                 const std::uint8_t* skip) const {
  auto out = std::make_unique<Prepared>();
  const std::size_t n = block.eventDates.size();
  out->actors =
      check_.scan(block.actors, [this](std::size_t i) { return settled_[i].load(std::memory_order_relaxed) != 0; });
  out->perCode.assign(static_cast<std::size_t>(block.codes.size()), 0);
  const std::vector<std::int32_t> names = namesOf(block);
  const std::int32_t from = options_.from ? options_.from->serial() : INT32_MIN;
  const std::int32_t to = options_.to ? options_.to->serial() : INT32_MAX;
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
    if (date < from || date > to || (skip != nullptr && skip[e] != 0)) continue;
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
  if (listedLo > listedHi) return out;

  // Then the entries, packed as the block's days and codes allow.
  const std::uint32_t codeBits = bitsFor(static_cast<std::uint64_t>(block.codes.size()));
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
  const auto eachList = [&](std::size_t e, auto&& list) {
    if (!tabled) {
      forLists(nameOf(block.eventSources[e]), nameOf(block.eventTargets[e]), list);
      return;
    }
    const std::size_t pair = pairOf[e];
    for (std::uint32_t k = pairBegin_[pair]; k < pairBegin_[pair + 1]; ++k) list(pairLists_[k]);
  };
  for (std::size_t e = 0; e < n; ++e) {
    const std::int32_t date = block.eventDates[e];
    if (date < from || date > to || (skip != nullptr && skip[e] != 0)) continue;
    const auto code = static_cast<std::uint32_t>(block.eventCodes[e]);
    if (wide) {
      const std::uint64_t entry = (std::uint64_t{static_cast<std::uint32_t>(date)} << 32) | code;
      eachList(e, [&](std::int32_t l) { *wideAt[static_cast<std::size_t>(l)]++ = entry; });
    } else {
      const std::uint32_t entry = (static_cast<std::uint32_t>(date - listedLo) << codeBits) | code;
      eachList(e, [&](std::int32_t l) { *narrowAt[static_cast<std::size_t>(l)]++ = entry; });
    }
  }
  return out;
}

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
    out_.countedFirst = out_.counted == 0 ? prepared.lo : std::min(out_.countedFirst, prepared.lo);
    out_.countedLast = out_.counted == 0 ? prepared.hi : std::max(out_.countedLast, prepared.hi);
    out_.counted += prepared.counted;
  }
  for (const std::int32_t date : prepared.dates) out_.perDay.add(date);
  std::shared_ptr<const std::vector<CodeId>> codes;
  for (std::size_t l = 0; l < prepared.segments.size(); ++l) {
    EntrySegment& segment = prepared.segments[l];
    if (segment.size() == 0) continue;
    if (!codes) codes = std::make_shared<const std::vector<CodeId>>(ids);
    segment.codes = codes;
    out_.lists[l].size += segment.size();
    out_.lists[l].segments.push_back(std::move(segment));
  }
}

std::unique_ptr<DyadListSink::Prepared> DyadListSink::prepareBlock(const EventTable& block) const {
  if (!filter_) return segmentsOf(block, nullptr);
  // The duplicates inside the block: the first of each key in the window counts.
  const std::size_t n = block.eventDates.size();
  const std::int32_t from = options_.from ? options_.from->serial() : INT32_MIN;
  const std::int32_t to = options_.to ? options_.to->serial() : INT32_MAX;
  std::vector<std::uint8_t> counted(n);
  for (std::size_t e = 0; e < n; ++e) counted[e] = block.eventDates[e] >= from && block.eventDates[e] <= to ? 1 : 0;
  FirstEvents first;
  // The key of the actors as written, where the read kept them: the id of the written pair stands
  // for the actors as written and at their level together.
  const bool byWritten = options_.duplicateKey == DuplicateKey::kWritten && block.eventWritten.size() == n;
  const std::int32_t* written = byWritten ? block.eventWritten.data() : nullptr;
  const std::uint64_t duplicates = markDuplicateEvents(block, codeSpellingKeys(block.codes), counted, first, written);
  for (std::uint8_t& c : counted) c = c == 0 ? 1 : 0;
  std::unique_ptr<Prepared> out = segmentsOf(block, counted.data());
  out->duplicates = duplicates;
  out->skip = std::move(counted);
  out->keys.resize(first.events.size());
  for (std::size_t k = 0; k < first.events.size(); ++k) {
    const std::uint32_t e = first.events[k];
    out->keys[k] = written != nullptr ? Filter::Key{written[e], kWrittenTarget, block.eventCodes[e]}
                                      : Filter::Key{block.eventSources[e], block.eventTargets[e], block.eventCodes[e]};
  }
  out->first = std::move(first);
  return out;
}

std::unique_ptr<PreparedBlock> DyadListSink::prepare(const EventTable& block) const { return prepareBlock(block); }

void DyadListSink::takePrepared(const EventTable& block, std::uint64_t bytes, PreparedBlock* prepared) {
  auto* ready = dynamic_cast<Prepared*>(prepared);
  if (ready == nullptr) return take(block, bytes);
  if (filter_) dropEarlierKeys(block, *ready);
  adopt(block, *ready);
}

void DyadListSink::take(const EventTable& block, std::uint64_t bytes) {
  const std::unique_ptr<Prepared> prepared = prepareBlock(block);
  takePrepared(block, bytes, prepared.get());
}

void DyadListSink::dropEarlierKeys(const EventTable& block, Prepared& prepared) {
  Filter& f = *filter_;
  Filter::Stored mine;
  mine.actors = actors_.merge(block.actors);
  mine.codes.resize(static_cast<std::size_t>(block.codes.size()));
  for (CodeId c = 0; c < block.codes.size(); ++c) {
    mine.codes[static_cast<std::size_t>(c)] = f.spellings.intern(block.codes.spelling(c));
  }
  mine.keys = std::move(prepared.keys);
  if (options_.duplicateKey == DuplicateKey::kWritten && block.eventWritten.size() == block.eventDates.size()) {
    mine.written.resize(static_cast<std::size_t>(block.writtenPairs.size()));
    for (std::int32_t w = 0; w < block.writtenPairs.size(); ++w) {
      mine.written[static_cast<std::size_t>(w)] = f.written.intern(block.writtenPairs.at(w));
    }
  }
  const auto self = static_cast<std::uint32_t>(f.stored.size());
  // Only a day that a block before this one holds can hold an earlier key.
  std::vector<std::uint32_t> earlier;
  const FirstEvents& first = prepared.first;
  for (std::size_t i = 0; i < first.days.size(); ++i) {
    const std::uint32_t begin = first.dayBegin[i], end = first.dayBegin[i + 1];
    const auto [it, fresh] = f.days.try_emplace(first.days[i]);
    Filter::Day& day = it->second;
    if (fresh) {
      day.block = self, day.begin = begin, day.end = end;
      continue;
    }
    if (!day.keys) {
      day.keys = std::make_unique<Filter::DayKeys>(f.seed, std::size_t{day.end - day.begin} + (end - begin));
      const Filter::Stored& other = f.stored[day.block];
      for (std::uint32_t k = day.begin; k < day.end; ++k) day.keys->insert(other.global(other.keys[k]));
    }
    for (std::uint32_t k = begin; k < end; ++k) {
      if (!day.keys->insert(mine.global(mine.keys[k]))) earlier.push_back(first.events[k]);
    }
  }
  f.stored.push_back(std::move(mine));
  out_.duplicatesRemoved += prepared.duplicates + earlier.size();
  if (earlier.empty()) return;
  std::sort(earlier.begin(), earlier.end());
  dropEvents(block, prepared, earlier);
}

void DyadListSink::dropEvents(const EventTable& block, Prepared& prepared,
                              const std::vector<std::uint32_t>& events) const {
  // Each dropped event's place in each of its lists: the counted events before it in that list.
  const std::vector<std::int32_t> names = namesOf(block);
  const auto nameOf = [&](ActorId a) { return a == kNoActor ? -1 : names[static_cast<std::size_t>(a)]; };
  std::vector<std::uint32_t> at(listCount_, 0);
  std::vector<std::vector<std::uint32_t>> drop(listCount_);
  std::vector<std::uint32_t> dropDates;  // places in prepared.dates, which has a date per counted event
  std::uint32_t countedBefore = 0;
  std::size_t next = 0;
  for (std::uint32_t e = 0; next < events.size(); ++e) {
    if (prepared.skip[e] != 0) continue;
    const bool dropped = e == events[next];
    if (dropped && !prepared.dates.empty()) dropDates.push_back(countedBefore);
    ++countedBefore;
    const bool listed = forLists(nameOf(block.eventSources[e]), nameOf(block.eventTargets[e]), [&](std::int32_t l) {
      const auto list = static_cast<std::size_t>(l);
      if (dropped) drop[list].push_back(at[list]);
      ++at[list];
    });
    if (!dropped) continue;
    ++next;
    prepared.skip[e] = 1;
    --prepared.counted;
    if (listed) --prepared.perCode[static_cast<std::size_t>(block.eventCodes[e])];
  }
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
  out_.countedPerCode.resize(static_cast<std::size_t>(out_.codes.size()), 0);
  return std::move(out_);
}

}  // namespace tallymill
