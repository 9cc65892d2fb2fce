#include "output/duplicate_filter.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/cores.h"
#include "common/parallel.h"
#include "common/text_pool.h"
#include "events/block_merge.h"
#include "events/chunk_interner.h"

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

namespace {

std::uint64_t markCounted(const EventTable& events, const std::vector<CodeId>& codeKeys,
                          std::vector<std::uint8_t>& counted, FirstEvents& firsts, const std::int32_t* written,
                          std::uint64_t seed) {
  const std::size_t n = events.eventDates.size();
  firsts = FirstEvents{};
  std::vector<std::uint32_t> order;
  for (std::size_t e = 0; e < n; ++e) {
    if (counted[e] != 0) order.push_back(static_cast<std::uint32_t>(e));
  }
  return markAmong(events, codeKeys, written, std::move(order), counted, firsts, seed);
}

}  // namespace

std::uint64_t markDuplicateEvents(const EventTable& events, const std::vector<CodeId>& codeKeys,
                                  std::vector<std::uint8_t>& counted, FirstEvents& firsts,
                                  const std::int32_t* written) {
  const std::uint64_t seed = (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  return markCounted(events, codeKeys, counted, firsts, written, seed);
}

namespace {

using Key = DuplicateFilter::Key;

// The run's id of a side as written, as a source or target of a key: below every actor id and
// kNoActor, so that no key of the actors as written is a key of actors.
std::int32_t sideKey(std::int32_t side) { return -2 - side; }

// The two sides of a written pair's text (writtenKey(): the written source, the written target,
// then the source and the target at the level of the dyads, each length-prefixed), as the texts
// of the written source with its level and of the written target with its level. Two pairs are
// one text exactly when both their sides are. A text not of four fields is a side of its own
// with an empty side (which no pair has) beside it.
void splitWrittenPair(std::string_view pair, std::string& source, std::string& target) {
  std::array<std::string_view, 4> fields;
  std::size_t at = 0;
  bool whole = true;
  for (std::string_view& field : fields) {
    if (at >= pair.size()) {
      whole = false;
      break;
    }
    const auto head = static_cast<unsigned char>(pair[at]);
    std::size_t length = head == 0 ? 0 : head - 1U, prefix = 1;
    if (head == 255) {
      if (pair.size() - at < 5) {
        whole = false;
        break;
      }
      length = 0;
      for (std::size_t b = 0; b < 4; ++b)
        length |= std::size_t{static_cast<unsigned char>(pair[at + 1 + b])} << (8 * b);
      prefix = 5;
    }
    if (pair.size() - at - prefix < length) {
      whole = false;
      break;
    }
    field = pair.substr(at, prefix + length);
    at += prefix + length;
  }
  if (!whole || at != pair.size()) {
    source.assign(pair);
    target.clear();
    return;
  }
  source.assign(fields[0]).append(fields[2]);
  target.assign(fields[1]).append(fields[3]);
}

// The keys of one day that more than one block holds, exactly.
class DayKeys {
 public:
  //! Room for about `keys` keys without growing.
  DayKeys(std::uint64_t seed, std::size_t keys) : seed_(seed) {
    std::size_t size = 16;
    while (size * 2 < keys * 3 + 3) size *= 2;
    slots_.assign(size, Key{0, 0, -1});
  }
  // Adds keyOf(0) to keyOf(n - 1) in turn, calling repeated(i) for each that was there
  // already. The slots of a few keys are fetched together, so that their cache misses overlap.
  template <class KeyOf, class Repeated>
  void insertAll(std::size_t n, KeyOf&& keyOf, Repeated&& repeated) {
    constexpr std::size_t kAhead = 16;
    std::array<Key, kAhead> keys;
    std::array<std::size_t, kAhead> at;
    for (std::size_t begin = 0; begin < n; begin += kAhead) {
      const std::size_t m = std::min(kAhead, n - begin);
      while ((count_ + m) * 3 > slots_.size() * 2) grow();
      for (std::size_t j = 0; j < m; ++j) {
        keys[j] = keyOf(begin + j);
        at[j] = slotOf(keys[j]);
        __builtin_prefetch(&slots_[at[j]]);
      }
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t j = 0; j < m; ++j) {
        for (std::size_t i = at[j];; i = (i + 1) & mask) {
          if (slots_[i].code < 0) {
            slots_[i] = keys[j];
            ++count_;
            break;
          }
          if (slots_[i] == keys[j]) {
            repeated(begin + j);
            break;
          }
        }
      }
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
// A key of the actors as written has the block's ids of its sides as its source and target.
struct Stored {
  std::vector<Key> keys;            // by the block's actor (or side) ids and code ids
  std::vector<ActorId> actors;      // the block's actor id -> the run's
  std::vector<std::int32_t> codes;  // the block's code id -> the run's spelling
  std::vector<std::int32_t> sides;  // the block's side id -> sideKey() of the run's
  bool written = false;             // keyed by the sides as written
  Key global(const Key& k) const {
    const std::int32_t code = codes[static_cast<std::size_t>(k.code)];
    if (written) return Key{sides[static_cast<std::size_t>(k.source)], sides[static_cast<std::size_t>(k.target)], code};
    const auto actor = [&](ActorId a) { return a == kNoActor ? kNoActor : actors[static_cast<std::size_t>(a)]; };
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

// The part of the filter that keeps a day.
std::uint32_t partOfDay(std::int32_t day) { return static_cast<std::uint32_t>(day) % DuplicateFilter::kParts; }

// A block's turn takes a thread for every this many of its keys, up to the cores: a turn of a
// few thousand keys is over before many threads would have woken.
constexpr std::size_t kKeysPerThread = 2048;

}  // namespace

// The keys are kept in kParts parts: the days of part p are those whose serial is p modulo
// kParts. A block's turn works each part on one thread, so that a file whose blocks all share
// their days (a feed, whose rows report events of the whole past year) is not looked up on one
// thread.
struct DuplicateFilter::State {
  explicit State(std::uint64_t runSeed)
      : actors(runSeed), spellings(runSeed), sides(runSeed), seed(runSeed ^ std::random_device{}()) {}
  ActorMerger actors;  // the run's actor ids
  Interner spellings;  // every code spelling met
  Interner sides;      // every side of a pair of actors as written met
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
  out.spellings = codeSpellingKeys(block.codes);
  out.duplicates = markCounted(block, out.spellings, out.counted, out.first, written, state_->seed);
  out.keys.resize(out.first.events.size());
  if (written == nullptr) {
    for (std::size_t k = 0; k < out.first.events.size(); ++k) {
      const std::uint32_t e = out.first.events[k];
      out.keys[k] = Key{block.eventSources[e], block.eventTargets[e], block.eventCodes[e]};
    }
    return out;
  }
  // The sides of the pairs the first events write, numbered by the block: a block holds many
  // pairs of few sides, and only the sides are numbered by the run in its turn.
  std::vector<std::int32_t> sourceSide(static_cast<std::size_t>(block.writtenPairs.size()), -1);
  std::vector<std::int32_t> targetSide(sourceSide.size(), -1);
  ChunkInterner sides(state_->seed);
  std::string source, target;
  char buffer[64];
  // A side is short: compared as two words where it fits in the buffer with 16 bytes to spare.
  const auto side = [&](const std::string& text) {
    if (text.size() + 16 > sizeof buffer) return sides.intern(text.data(), text.size(), text.data() + text.size());
    std::memcpy(buffer, text.data(), text.size());
    return text.size() <= 16 ? sides.internShort(buffer, text.size(), buffer + sizeof buffer)
                             : sides.intern(buffer, text.size(), buffer + sizeof buffer);
  };
  for (std::size_t k = 0; k < out.first.events.size(); ++k) {
    const std::uint32_t e = out.first.events[k];
    const auto w = static_cast<std::size_t>(written[e]);
    if (sourceSide[w] < 0) {
      splitWrittenPair(block.writtenPairs.at(written[e]), source, target);
      sourceSide[w] = side(source);
      targetSide[w] = side(target);
    }
    out.keys[k] = Key{sourceSide[w], targetSide[w], block.eventCodes[e]};
  }
  out.sides = sides.texts();
  return out;
}

std::vector<std::uint32_t> DuplicateFilter::take(const EventTable& block, Block& prepared) {
  State& f = *state_;
  Stored mine;
  mine.actors = f.actors.merge(block.actors);
  // A block of weighted codes holds each spelling with many weights: each spelling is looked up
  // once.
  const bool spelled = prepared.spellings.size() == static_cast<std::size_t>(block.codes.size());
  mine.codes.resize(static_cast<std::size_t>(block.codes.size()));
  for (CodeId c = 0; c < block.codes.size(); ++c) {
    const auto first = spelled ? static_cast<std::size_t>(prepared.spellings[static_cast<std::size_t>(c)])
                               : static_cast<std::size_t>(c);
    mine.codes[static_cast<std::size_t>(c)] =
        first < static_cast<std::size_t>(c) ? mine.codes[first] : f.spellings.intern(block.codes.spelling(c));
  }
  mine.keys = std::move(prepared.keys);
  mine.written = byWritten(key_, block);
  if (mine.written) {
    mine.sides.resize(static_cast<std::size_t>(prepared.sides.size()));
    for (std::int32_t side = 0; side < prepared.sides.size(); ++side) {
      mine.sides[static_cast<std::size_t>(side)] = sideKey(f.sides.intern(prepared.sides.at(side)));
    }
  }
  const auto self = static_cast<std::uint32_t>(f.stored.size());
  const FirstEvents& first = prepared.first;
  const auto threads =
      static_cast<unsigned>(std::clamp<std::size_t>(mine.keys.size() / kKeysPerThread, 1, std::size_t{usableCores()}));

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
        day.keys->insertAll(
            day.end - day.begin, [&](std::size_t k) { return other.global(other.keys[day.begin + k]); },
            [](std::size_t) {});
      }
      day.keys->insertAll(
          end - begin, [&](std::size_t k) { return mine.global(mine.keys[begin + k]); },
          [&](std::size_t k) { earlierOf[p].push_back(first.events[begin + k]); });
    }
  });
  f.stored.push_back(std::move(mine));
  std::vector<std::uint32_t> earlier;
  for (const std::vector<std::uint32_t>& part : earlierOf) earlier.insert(earlier.end(), part.begin(), part.end());
  std::sort(earlier.begin(), earlier.end());
  return earlier;
}

}  // namespace tallymill
