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
    // An undirected dyad is one list under both directions, as in AccumulationPlan.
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
  if (options_.oneADay) duplicates_ = std::make_unique<DuplicateKeys>(seed ^ std::random_device{}());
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

// A block's segments, one per list that counts an event of the block, with what the run's
// counts need.
struct DyadListSink::Prepared final : PreparedBlock {
  std::vector<EntrySegment> segments;  // per list; empty where no event of the block is in it
  std::vector<std::uint64_t> perCode;  // per code of the block: counted events some list counts
  std::uint64_t counted = 0;
  std::int32_t lo = INT32_MAX, hi = INT32_MIN;  // of the counted events
  std::vector<std::int32_t> dates;              // of the counted events, when days are tallied
};

std::unique_ptr<DyadListSink::Prepared> DyadListSink::segmentsOf(const EventTable& block,
                                                                 const std::uint8_t* skip) const {
  auto out = std::make_unique<Prepared>();
  const std::size_t n = block.eventDates.size();
  out->perCode.assign(static_cast<std::size_t>(block.codes.size()), 0);
  std::vector<std::int32_t> names(static_cast<std::size_t>(block.actors.actorCount()));
  for (ActorId a = 0; a < block.actors.actorCount(); ++a) {
    const auto it = names_.find(std::string(block.actors.at(a)));
    names[static_cast<std::size_t>(a)] = it == names_.end() ? -1 : it->second;
  }
  const std::int32_t from = options_.from ? options_.from->serial() : INT32_MIN;
  const std::int32_t to = options_.to ? options_.to->serial() : INT32_MAX;
  const auto nameOf = [&](ActorId a) { return a == kNoActor ? -1 : names[static_cast<std::size_t>(a)]; };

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
    if (forLists(nameOf(block.eventSources[e]), nameOf(block.eventTargets[e]),
                 [&](std::int32_t l) { ++sizes[static_cast<std::size_t>(l)]; })) {
      listedLo = std::min(listedLo, date);
      listedHi = std::max(listedHi, date);
      ++out->perCode[static_cast<std::size_t>(block.eventCodes[e])];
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
  for (std::size_t e = 0; e < n; ++e) {
    const std::int32_t date = block.eventDates[e];
    if (date < from || date > to || (skip != nullptr && skip[e] != 0)) continue;
    const auto code = static_cast<std::uint32_t>(block.eventCodes[e]);
    if (wide) {
      const std::uint64_t entry = (std::uint64_t{static_cast<std::uint32_t>(date)} << 32) | code;
      forLists(nameOf(block.eventSources[e]), nameOf(block.eventTargets[e]),
               [&](std::int32_t l) { *wideAt[static_cast<std::size_t>(l)]++ = entry; });
    } else {
      const std::uint32_t entry = (static_cast<std::uint32_t>(date - listedLo) << codeBits) | code;
      forLists(nameOf(block.eventSources[e]), nameOf(block.eventTargets[e]),
               [&](std::int32_t l) { *narrowAt[static_cast<std::size_t>(l)]++ = entry; });
    }
  }
  return out;
}

void DyadListSink::adopt(const EventTable& block, Prepared& prepared) {
  out_.events += block.eventDates.size();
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

std::unique_ptr<PreparedBlock> DyadListSink::prepare(const EventTable& block) const {
  if (duplicates_) return nullptr;  // the filter needs every block before: in the block's turn
  return segmentsOf(block, nullptr);
}

void DyadListSink::takePrepared(const EventTable& block, std::uint64_t bytes, PreparedBlock* prepared) {
  auto* ready = dynamic_cast<Prepared*>(prepared);
  if (ready == nullptr) return take(block, bytes);
  adopt(block, *ready);
}

void DyadListSink::take(const EventTable& block, std::uint64_t) {
  // The duplicate filter, in file order: the first of each key in the window counts.
  const std::uint8_t* skip = nullptr;
  if (duplicates_) {
    const std::size_t n = block.eventDates.size();
    const std::vector<CodeId>& codeIds = codes_.merge(block.codes);
    const std::vector<ActorId>& actorIds = actors_.merge(block.actors);
    const auto global = [&](ActorId a) { return a == kNoActor ? kNoActor : actorIds[static_cast<std::size_t>(a)]; };
    const std::int32_t from = options_.from ? options_.from->serial() : INT32_MIN;
    const std::int32_t to = options_.to ? options_.to->serial() : INT32_MAX;
    duplicate_.assign(n, 0);
    for (std::size_t e = 0; e < n; ++e) {
      const std::int32_t date = block.eventDates[e];
      if (date < from || date > to) continue;
      const DuplicateKeys::Key key{date, global(block.eventSources[e]), global(block.eventTargets[e]),
                                   codeIds[static_cast<std::size_t>(block.eventCodes[e])]};
      if (duplicates_->seen(key)) {
        duplicate_[e] = 1;
        ++out_.duplicatesRemoved;
      }
    }
    skip = duplicate_.data();
  }
  const std::unique_ptr<Prepared> prepared = segmentsOf(block, skip);
  adopt(block, *prepared);
}

StreamedEvents DyadListSink::finish() {
  out_.codes = std::move(codes_.book());
  out_.countedPerCode.resize(static_cast<std::size_t>(out_.codes.size()), 0);
  return std::move(out_);
}

}  // namespace tallymill
