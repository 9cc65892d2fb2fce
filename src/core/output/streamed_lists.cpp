#include "output/streamed_lists.h"

#include <algorithm>
#include <climits>
#include <map>
#include <new>
#include <random>

#include "common/cores.h"
#include "common/parallel.h"

namespace tallymill {
namespace {

std::uint64_t mixBits(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::uint32_t bitsFor(std::uint64_t n) {
  std::uint32_t bits = 0;
  while (bits < 64 && (std::uint64_t{1} << bits) < n) ++bits;
  return bits;
}

}  // namespace

// Every (date, source, target, code) of the window seen so far, exactly.
struct DyadListSink::DuplicateKeys {
  struct Key {
    std::int32_t date, source, target, code;
    bool operator==(const Key&) const = default;
  };
  explicit DuplicateKeys(std::uint64_t seed) : seed_(seed), slots_(1024), used_(1024, 0) {}

  // True when the key was seen before; otherwise it is added.
  bool seen(const Key& k) {
    if ((count_ + 1) * 3 > slots_.size() * 2) grow();
    std::size_t i = slotOf(k);
    const std::size_t mask = slots_.size() - 1;
    for (;; i = (i + 1) & mask) {
      if (used_[i] == 0) {
        used_[i] = 1;
        slots_[i] = k;
        ++count_;
        return false;
      }
      if (slots_[i] == k) return true;
    }
  }

 private:
  std::size_t slotOf(const Key& k) const {
    const std::uint64_t a =
        (std::uint64_t{static_cast<std::uint32_t>(k.date)} << 32) | static_cast<std::uint32_t>(k.code);
    const std::uint64_t b =
        (std::uint64_t{static_cast<std::uint32_t>(k.source)} << 32) | static_cast<std::uint32_t>(k.target);
    return static_cast<std::size_t>(mixBits(mixBits(a ^ seed_) ^ b)) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<Key> old(slots_.size() * 2);
    std::vector<std::uint8_t> oldUsed(old.size(), 0);
    old.swap(slots_);
    oldUsed.swap(used_);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t j = 0; j < old.size(); ++j) {
      if (oldUsed[j] == 0) continue;
      std::size_t i = slotOf(old[j]);
      while (used_[i] != 0) i = (i + 1) & mask;
      used_[i] = 1;
      slots_[i] = old[j];
    }
  }

  std::uint64_t seed_;
  std::vector<Key> slots_;
  std::vector<std::uint8_t> used_;
  std::size_t count_ = 0;
};

DyadListSink::DyadListSink(const DyadList& dyads, const AnalysisOptions& options, std::uint64_t seed)
    : options_(options), codes_(seed), actors_(seed) {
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
    std::int32_t* slot = nullptr;
    if (src == kAll && tgt == kAll) {
      slot = &everyList_;
    } else if (tgt == kAll) {
      slot = &bySource_[static_cast<std::size_t>(nameOf(src))];
    } else if (src == kAll) {
      slot = &byTarget_[static_cast<std::size_t>(nameOf(tgt))];
    } else {
      const std::int32_t s = nameOf(src);
      const std::int32_t t = nameOf(tgt);
      const auto [it, fresh] = pairLists.try_emplace({s, t}, -1);
      if (fresh) it->second = lists++, pairs_[static_cast<std::size_t>(s)].emplace_back(t, it->second);
      out_.columnList[d] = it->second;
      continue;
    }
    if (*slot < 0) *slot = lists++;
    out_.columnList[d] = *slot;
  }
  out_.lists.resize(static_cast<std::size_t>(lists));
  if (options_.oneADay) duplicates_ = std::make_unique<DuplicateKeys>(seed ^ std::random_device{}());
}

DyadListSink::~DyadListSink() = default;

void DyadListSink::repack(std::int64_t lo, std::int64_t hi) {
  // A packing of 32 bits for every code met (with one bit to spare) and the days lo..hi, the
  // base in the middle of the room left; otherwise 64-bit entries.
  const EntryPacking before = out_.packing;
  EntryPacking after;
  after.codeBits = std::max<std::uint32_t>(10, bitsFor(static_cast<std::uint64_t>(codes_.book().size())) + 1);
  const std::uint32_t dayBits = after.codeBits < 32 ? 32 - after.codeBits : 0;
  const std::int64_t room = std::int64_t{1} << dayBits;
  const std::int64_t span = hi - lo + 1;
  if (after.codeBits >= 31 || span > room) {
    after.wide = true;
  } else {
    after.base = lo - (room - span) / 2;
  }
  if (!packed_) {
    out_.packing = after;
    if (after.wide) out_.wideLists.resize(out_.lists.size()), out_.lists.clear();
    packed_ = true;
    return;
  }
  const auto decode = [&](std::uint32_t e, std::int64_t& serial, std::uint32_t& code) {
    serial = before.base + (e >> before.codeBits);
    code = e & ((std::uint32_t{1} << before.codeBits) - 1);
  };
  if (!after.wide) {
    for (auto& list : out_.lists) {
      for (auto& segment : list.segments) {
        for (std::uint32_t& e : segment) {
          std::int64_t serial = 0;
          std::uint32_t code = 0;
          decode(e, serial, code);
          e = (static_cast<std::uint32_t>(serial - after.base) << after.codeBits) | code;
        }
      }
    }
  } else {
    out_.wideLists.resize(out_.lists.size());
    for (std::size_t l = 0; l < out_.lists.size(); ++l) {
      for (auto& segment : out_.lists[l].segments) {
        for (const std::uint32_t e : segment) {
          std::int64_t serial = 0;
          std::uint32_t code = 0;
          decode(e, serial, code);
          out_.wideLists[l].push((std::uint64_t{static_cast<std::uint32_t>(serial)} << 32) | code);
        }
        std::vector<std::uint32_t>().swap(segment);
      }
    }
    out_.lists.clear();
  }
  out_.packing = after;
}

void DyadListSink::take(const EventTable& block, std::uint64_t) {
  const std::size_t n = block.eventDates.size();
  out_.events += n;
  const std::vector<CodeId>& codeIds = codes_.merge(block.codes);
  const auto codeCount = static_cast<std::size_t>(codes_.book().size());
  out_.countedPerCode.resize(codeCount, 0);
  blockNames_.resize(static_cast<std::size_t>(block.actors.actorCount()));
  for (ActorId a = 0; a < block.actors.actorCount(); ++a) {
    const auto it = names_.find(std::string(block.actors.at(a)));
    blockNames_[static_cast<std::size_t>(a)] = it == names_.end() ? -1 : it->second;
  }
  const std::int32_t lo = options_.from ? options_.from->serial() : INT32_MIN;
  const std::int32_t hi = options_.to ? options_.to->serial() : INT32_MAX;
  const std::int32_t* dates = block.eventDates.data();
  const ActorId* sources = block.eventSources.data();
  const ActorId* targets = block.eventTargets.data();
  const CodeId* codes = block.eventCodes.data();

  // The duplicate filter, in file order: the first of each key counts.
  const std::uint8_t* duplicate = nullptr;
  if (duplicates_) {
    const std::vector<ActorId>& actorIds = actors_.merge(block.actors);
    const auto global = [&](ActorId a) { return a == kNoActor ? kNoActor : actorIds[static_cast<std::size_t>(a)]; };
    duplicate_.assign(n, 0);
    for (std::size_t e = 0; e < n; ++e) {
      if (dates[e] < lo || dates[e] > hi) continue;
      const DuplicateKeys::Key key{dates[e], global(sources[e]), global(targets[e]),
                                   codeIds[static_cast<std::size_t>(codes[e])]};
      if (duplicates_->seen(key)) {
        duplicate_[e] = 1;
        ++out_.duplicatesRemoved;
      }
    }
    duplicate = duplicate_.data();
  }

  // Calls list(l) for every list that counts event e; false when it is not counted at all.
  const std::int32_t* names = blockNames_.data();
  const std::int32_t every = everyList_;
  const auto forLists = [&](std::size_t e, auto&& list) {
    const ActorId source = sources[e];
    const ActorId target = targets[e];
    const std::int32_t s = source == kNoActor ? -1 : names[source];
    const std::int32_t t = target == kNoActor ? -1 : names[target];
    bool listed = false;
    if (every >= 0) list(every), listed = true;
    if (s >= 0) {
      const auto us = static_cast<std::size_t>(s);
      if (bySource_[us] >= 0) list(bySource_[us]), listed = true;
      if (t >= 0) {
        for (const auto& [pairTarget, l] : pairs_[us]) {
          if (pairTarget == t) list(l), listed = true;
        }
      }
    }
    if (t >= 0 && byTarget_[static_cast<std::size_t>(t)] >= 0)
      list(byTarget_[static_cast<std::size_t>(t)]), listed = true;
    return listed;
  };
  const auto counted = [&](std::size_t e) {
    return dates[e] >= lo && dates[e] <= hi && (duplicate == nullptr || duplicate[e] == 0);
  };

  // Count, chunk by chunk on all cores.
  const std::size_t lists = std::max(out_.lists.size(), out_.wideLists.size());
  const std::size_t chunks = std::clamp<std::size_t>(n / (std::size_t{1} << 16), 1, usableCores());
  struct ChunkCounts {
    std::uint64_t counted = 0;
    std::int32_t lo = INT32_MAX, hi = INT32_MIN;              // of the counted events
    std::int32_t listedLo = INT32_MAX, listedHi = INT32_MIN;  // of those some list counts
    std::vector<std::uint64_t> perList, perCode;
  };
  std::vector<ChunkCounts> counts(chunks);
  const auto chunkBegin = [&](std::size_t c) { return n * c / chunks; };
  forEachInParallel(chunks, static_cast<unsigned>(chunks), [&](std::size_t c) {
    // Counted in this thread's own memory, so that no two threads write one cache line.
    ChunkCounts k;
    k.perList.assign(lists, 0);
    k.perCode.assign(codeCount, 0);
    std::uint64_t* perList = k.perList.data();
    std::uint64_t* perCode = k.perCode.data();
    for (std::size_t e = chunkBegin(c), end = chunkBegin(c + 1); e < end; ++e) {
      if (!counted(e)) continue;
      ++k.counted;
      k.lo = std::min(k.lo, dates[e]);
      k.hi = std::max(k.hi, dates[e]);
      if (forLists(e, [&](std::int32_t l) { ++perList[static_cast<std::size_t>(l)]; })) {
        k.listedLo = std::min(k.listedLo, dates[e]);
        k.listedHi = std::max(k.listedHi, dates[e]);
        ++perCode[static_cast<std::size_t>(codeIds[static_cast<std::size_t>(codes[e])])];
      }
    }
    counts[c] = std::move(k);
  });
  std::int32_t listedLo = INT32_MAX, listedHi = INT32_MIN;
  for (const ChunkCounts& k : counts) {
    if (k.counted > 0) {
      out_.countedFirst = out_.counted == 0 ? k.lo : std::min(out_.countedFirst, k.lo);
      out_.countedLast = out_.counted == 0 ? k.hi : std::max(out_.countedLast, k.hi);
      out_.counted += k.counted;
    }
    listedLo = std::min(listedLo, k.listedLo);
    listedHi = std::max(listedHi, k.listedHi);
    for (std::size_t c = 0; c < codeCount; ++c) out_.countedPerCode[c] += k.perCode[c];
  }
  if (listedLo > listedHi) return;  // no list counts an event of the block

  // Pack anew first when a day or a code of the block does not fit.
  {
    const std::int64_t newLo = packed_ ? std::min<std::int64_t>(entryLo_, listedLo) : listedLo;
    const std::int64_t newHi = packed_ ? std::max<std::int64_t>(entryHi_, listedHi) : listedHi;
    const EntryPacking& p = out_.packing;
    const bool fits = packed_ && (p.wide || (newLo - p.base >= 0 && ((newHi - p.base) >> (32 - p.codeBits)) == 0 &&
                                             ((codeCount - 1) >> p.codeBits) == 0));
    if (!fits) repack(newLo, newHi);
    entryLo_ = newLo;
    entryHi_ = newHi;
  }
  const EntryPacking p = out_.packing;

  // Each list's segment for the block, and each chunk's place in it.
  std::vector<std::uint32_t*> at32(p.wide ? 0 : lists, nullptr);
  std::vector<std::uint64_t*> at64(p.wide ? lists : 0, nullptr);
  std::vector<std::vector<std::size_t>> offsets(chunks, std::vector<std::size_t>(lists, 0));
  for (std::size_t l = 0; l < lists; ++l) {
    std::size_t total = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
      offsets[c][l] = total;
      total += counts[c].perList[l];
    }
    if (total == 0) continue;
    if (p.wide) {
      at64[l] = out_.wideLists[l].extend(total);
    } else {
      at32[l] = out_.lists[l].extend(total);
    }
  }
  forEachInParallel(chunks, static_cast<unsigned>(chunks), [&](std::size_t c) {
    std::vector<std::size_t> own = offsets[c];
    std::size_t* place = own.data();
    for (std::size_t e = chunkBegin(c), end = chunkBegin(c + 1); e < end; ++e) {
      if (!counted(e)) continue;
      const auto code = static_cast<std::uint32_t>(codeIds[static_cast<std::size_t>(codes[e])]);
      if (p.wide) {
        const std::uint64_t entry = (std::uint64_t{static_cast<std::uint32_t>(dates[e])} << 32) | code;
        forLists(e, [&](std::int32_t l) {
          at64[static_cast<std::size_t>(l)][place[static_cast<std::size_t>(l)]++] = entry;
        });
      } else {
        const std::uint32_t entry = (static_cast<std::uint32_t>(std::int64_t{dates[e]} - p.base) << p.codeBits) | code;
        forLists(e, [&](std::int32_t l) {
          at32[static_cast<std::size_t>(l)][place[static_cast<std::size_t>(l)]++] = entry;
        });
      }
    }
  });
}

StreamedEvents DyadListSink::finish() {
  out_.codes = std::move(codes_.book());
  out_.countedPerCode.resize(static_cast<std::size_t>(out_.codes.size()), 0);
  return std::move(out_);
}

}  // namespace tallymill
