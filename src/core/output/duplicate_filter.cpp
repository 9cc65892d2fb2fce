#include "output/duplicate_filter.h"

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <unordered_map>

#include "common/cores.h"
#include "common/parallel.h"
#include "common/text_pool.h"
#include "events/block_merge.h"

namespace tallymill {

std::vector<CodeId> codeSpellingKeys(const CodeBook& codes) {
  std::vector<CodeId> keys(static_cast<std::size_t>(codes.size()));
  if (!codes.weighted() && !codes.classed()) {
    for (CodeId c = 0; c < codes.size(); ++c) keys[static_cast<std::size_t>(c)] = c;
    return keys;
  }
  std::unordered_map<std::string_view, CodeId> first;
  first.reserve(keys.size());
  for (CodeId c = 0; c < codes.size(); ++c) {
    keys[static_cast<std::size_t>(c)] = first.try_emplace(codes.spelling(c), c).first->second;
  }
  return keys;
}

namespace {

// The duplicates among `order`, counted events in table order: sets counted[e] to 0 for each.
std::uint64_t markAmong(const EventTable& events, const std::vector<CodeId>& codeKeys, const std::int32_t* written,
                        std::vector<std::uint32_t> order, std::vector<std::uint8_t>& counted, FirstEvents& firsts,
                        std::uint64_t seed) {
  const std::size_t kept = order.size();
  if (kept == 0) return 0;
  const std::int32_t* dates = events.eventDates.data();
  std::int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (const std::uint32_t e : order) {
    lo = std::min(lo, dates[e]);
    hi = std::max(hi, dates[e]);
  }
  // In day order, each day's in table order: a counting sort where the days span not much more
  // than the events, else a stable sort.
  const std::uint64_t span = static_cast<std::uint64_t>(std::int64_t{hi} - lo) + 1;
  if (span <= 4 * std::uint64_t{kept} + 4096) {
    const auto days = static_cast<std::size_t>(span);
    std::vector<std::uint32_t> at(days + 1, 0);
    for (const std::uint32_t e : order) ++at[static_cast<std::size_t>(dates[e] - lo) + 1];
    for (std::size_t d = 0; d < days; ++d) at[d + 1] += at[d];
    std::vector<std::uint32_t> sorted(kept);
    for (const std::uint32_t e : order) sorted[at[static_cast<std::size_t>(dates[e] - lo)]++] = e;
    order.swap(sorted);
  } else {
    std::stable_sort(order.begin(), order.end(),
                     [dates](std::uint32_t a, std::uint32_t b) { return dates[a] < dates[b]; });
  }

  const ActorId* sources = events.eventSources.data();
  const ActorId* targets = events.eventTargets.data();
  const CodeId* codes = events.eventCodes.data();
  const auto keyOf = [&](std::uint32_t e) { return codeKeys[static_cast<std::size_t>(codes[e])]; };
  // A slot holds its key beside it, so that a probe reads one slot, not three columns.
  struct Slot {
    std::uint64_t sourceTarget;
    std::int32_t code;  // -1 for a free slot
  };
  std::vector<Slot> slots;
  std::uint64_t removed = 0;
  for (std::size_t begin = 0; begin < kept;) {
    const std::int32_t day = dates[order[begin]];
    std::size_t end = begin + 1;
    while (end < kept && dates[order[end]] == day) ++end;
    firsts.days.push_back(day);
    firsts.dayBegin.push_back(static_cast<std::uint32_t>(firsts.events.size()));
    if (end - begin == 1) {
      firsts.events.push_back(order[begin]);
      begin = end;
      continue;
    }
    std::size_t size = 4;
    while (size < 2 * (end - begin)) size *= 2;
    slots.assign(size, Slot{0, -1});
    const std::size_t mask = size - 1;
    for (std::size_t k = begin; k < end; ++k) {
      const std::uint32_t e = order[k];
      // A pair as written has no target of its own: a target no actor has keeps it apart.
      const std::uint64_t key =
          written != nullptr
              ? (std::uint64_t{static_cast<std::uint32_t>(written[e])} << 32) | 0xFFFFFFFEU
              : (std::uint64_t{static_cast<std::uint32_t>(sources[e])} << 32) | static_cast<std::uint32_t>(targets[e]);
      const std::int32_t code = keyOf(e);
      std::size_t slot =
          static_cast<std::size_t>(mixBits(mixBits(key ^ seed) ^ static_cast<std::uint32_t>(code))) & mask;
      for (;; slot = (slot + 1) & mask) {
        Slot& at = slots[slot];
        if (at.code < 0) {
          at = Slot{key, code};
          firsts.events.push_back(e);
          break;
        }
        if (at.sourceTarget == key && at.code == code) {
          counted[e] = 0;
          ++removed;
          break;
        }
      }
    }
    begin = end;
  }
  firsts.dayBegin.push_back(static_cast<std::uint32_t>(firsts.events.size()));
  return removed;
}

}  // namespace

std::uint64_t markDuplicateEvents(const EventTable& events, const std::vector<CodeId>& codeKeys,
                                  std::vector<std::uint8_t>& counted, FirstEvents& firsts,
                                  const std::int32_t* written) {
  const std::size_t n = events.eventDates.size();
  firsts = FirstEvents{};
  const std::uint64_t seed = (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  std::vector<std::uint32_t> order;
  for (std::size_t e = 0; e < n; ++e) {
    if (counted[e] != 0) order.push_back(static_cast<std::uint32_t>(e));
  }
  return markAmong(events, codeKeys, written, std::move(order), counted, firsts, seed);
}

namespace {

// The target of a duplicate key made of the actors as written, which no actor has.
constexpr std::int32_t kWrittenTarget = -2;

using Key = DuplicateFilter::Key;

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

// Whether the filter keys `block`'s events by their actors as written (where the read kept them).
bool byWritten(DuplicateKey key, const EventTable& block) {
  return key == DuplicateKey::kWritten && block.eventWritten.size() == block.eventDates.size();
}

// The part of the filter that keeps a day, or numbers a written pair.
std::uint32_t partOfDay(std::int32_t day) { return static_cast<std::uint32_t>(day) % DuplicateFilter::kParts; }
std::uint32_t partOfText(std::string_view text) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text) % DuplicateFilter::kParts);
}

// From this many keys a block's turn looks them up on several threads.
constexpr std::size_t kParallelKeys = 4096;

}  // namespace

// The keys are kept in kParts parts: the days of part p are those whose serial is p modulo
// kParts, and a written pair is numbered by the part its text falls in, as id * kParts + p. A
// block's turn works each part on one thread, so that a file whose blocks all share their days
// (a feed, whose rows report events of the whole past year) is not looked up on one thread.
struct DuplicateFilter::State {
  explicit State(std::uint64_t runSeed) : actors(runSeed), spellings(runSeed), seed(runSeed ^ std::random_device{}()) {
    for (std::uint32_t p = 0; p < kParts; ++p) written.emplace_back(runSeed);
  }
  ActorMerger actors;  // the run's actor ids
  Interner spellings;  // every code spelling met
  // Every pair of actors as written met, for the key of the actors as written, in its part.
  std::vector<Interner> written;
  std::uint64_t seed;
  std::vector<Stored> stored;
  std::array<std::unordered_map<std::int32_t, Day>, kParts> days;
};

DuplicateFilter::DuplicateFilter(std::uint64_t seed, DuplicateKey key)
    : key_(key), state_(std::make_unique<State>(seed)) {}

DuplicateFilter::~DuplicateFilter() = default;

DuplicateFilter::Block DuplicateFilter::prepare(const EventTable& block, const DateWindow& window) const {
  // The duplicates inside the block: the first of each key in the window counts.
  Block out;
  const std::size_t n = block.eventDates.size();
  out.counted.resize(n);
  for (std::size_t e = 0; e < n; ++e) out.counted[e] = window.holds(block.eventDates[e]) ? 1 : 0;
  // The key of the actors as written, where the read kept them: the id of the written pair stands
  // for the actors as written and at their level together.
  const std::int32_t* written = byWritten(key_, block) ? block.eventWritten.data() : nullptr;
  out.duplicates = markDuplicateEvents(block, codeSpellingKeys(block.codes), out.counted, out.first, written);
  if (written != nullptr) {
    const auto pairs = static_cast<std::uint32_t>(block.writtenPairs.size());
    std::vector<std::uint32_t> parts(pairs);
    out.writtenBegin.assign(kParts + 1, 0);
    for (std::uint32_t w = 0; w < pairs; ++w)
      ++out.writtenBegin[(parts[w] = partOfText(block.writtenPairs.at(static_cast<std::int32_t>(w)))) + 1];
    for (std::uint32_t p = 0; p < kParts; ++p) out.writtenBegin[p + 1] += out.writtenBegin[p];
    out.writtenOrder.resize(pairs);
    std::vector<std::uint32_t> at(out.writtenBegin.begin(), out.writtenBegin.end() - 1);
    for (std::uint32_t w = 0; w < pairs; ++w) out.writtenOrder[at[parts[w]]++] = w;
  }
  out.keys.resize(out.first.events.size());
  for (std::size_t k = 0; k < out.first.events.size(); ++k) {
    const std::uint32_t e = out.first.events[k];
    out.keys[k] = written != nullptr ? Key{written[e], kWrittenTarget, block.eventCodes[e]}
                                     : Key{block.eventSources[e], block.eventTargets[e], block.eventCodes[e]};
  }
  return out;
}

std::vector<std::uint32_t> DuplicateFilter::take(const EventTable& block, Block& prepared) {
  State& f = *state_;
  Stored mine;
  mine.actors = f.actors.merge(block.actors);
  mine.codes.resize(static_cast<std::size_t>(block.codes.size()));
  for (CodeId c = 0; c < block.codes.size(); ++c) {
    mine.codes[static_cast<std::size_t>(c)] = f.spellings.intern(block.codes.spelling(c));
  }
  mine.keys = std::move(prepared.keys);
  const bool byPair = byWritten(key_, block) && prepared.writtenBegin.size() == kParts + 1;
  if (byPair) mine.written.resize(static_cast<std::size_t>(block.writtenPairs.size()));
  const auto self = static_cast<std::uint32_t>(f.stored.size());
  const FirstEvents& first = prepared.first;
  const unsigned threads = mine.keys.size() + mine.written.size() >= kParallelKeys ? usableCores() : 1;

  // The written pairs in the run's numbering, each part on one thread.
  if (byPair) {
    forEachInParallel(kParts, threads, [&](std::size_t p) {
      for (std::uint32_t i = prepared.writtenBegin[p]; i < prepared.writtenBegin[p + 1]; ++i) {
        const std::uint32_t w = prepared.writtenOrder[i];
        const std::int32_t id = f.written[p].intern(block.writtenPairs.at(static_cast<std::int32_t>(w)));
        mine.written[w] = id * static_cast<std::int32_t>(kParts) + static_cast<std::int32_t>(p);
      }
    });
  }
  // Only a day that a block before this one holds can hold an earlier key; each part's days on
  // one thread.
  std::array<std::vector<std::uint32_t>, kParts> earlierOf;
  forEachInParallel(kParts, threads, [&](std::size_t p) {
    for (std::size_t i = 0; i < first.days.size(); ++i) {
      if (partOfDay(first.days[i]) != p) continue;
      const std::uint32_t begin = first.dayBegin[i], end = first.dayBegin[i + 1];
      const auto [it, fresh] = f.days[p].try_emplace(first.days[i]);
      Day& day = it->second;
      if (fresh) {
        day.block = self, day.begin = begin, day.end = end;
        continue;
      }
      if (!day.keys) {
        day.keys = std::make_unique<DayKeys>(f.seed, std::size_t{day.end - day.begin} + (end - begin));
        const Stored& other = f.stored[day.block];
        for (std::uint32_t k = day.begin; k < day.end; ++k) day.keys->insert(other.global(other.keys[k]));
      }
      for (std::uint32_t k = begin; k < end; ++k) {
        if (!day.keys->insert(mine.global(mine.keys[k]))) earlierOf[p].push_back(first.events[k]);
      }
    }
  });
  f.stored.push_back(std::move(mine));
  std::vector<std::uint32_t> earlier;
  for (const std::vector<std::uint32_t>& part : earlierOf) earlier.insert(earlier.end(), part.begin(), part.end());
  std::sort(earlier.begin(), earlier.end());
  return earlier;
}

}  // namespace tallymill
