#include "output/panel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "common/cores.h"
#include "common/parallel.h"
#include "common/text_pool.h"

namespace tallymill {
namespace {

//! A block's dyad with at least this many entries has a segment of its own.
constexpr std::uint32_t kOwnSegmentEntries = 64;

//! The dyads of blocks held at most (about 12 bytes each) before they go into their lists.
constexpr std::size_t kHeldDyads = std::size_t{1} << 21;

//! The held blocks' lists split into this many parts per thread when appended on several.
constexpr unsigned kPartsPerThread = 4;

//! The held blocks' entries (and dyads) appended on several threads from this many on.
constexpr std::size_t kEntriesAppendedInParts = std::size_t{1} << 16;

std::uint64_t pairKey(std::int32_t source, std::int32_t target) {
  return (std::uint64_t{static_cast<std::uint32_t>(source + 1)} << 32) | static_cast<std::uint32_t>(target + 1);
}

//! Per actor of `roster`: its rank in byte order, or -1 when it is spelled as the wildcard or
//! is blank (a classic file's empty field); and
//! per rank, the actor.
struct PanelActors {
  std::vector<std::int32_t> rank;
  std::vector<ActorId> byRank;
};
PanelActors panelActors(const ActorRoster& roster) {
  PanelActors out;
  const auto count = static_cast<std::size_t>(roster.actorCount());
  std::vector<ActorId> order(count);
  std::iota(order.begin(), order.end(), ActorId{0});
  std::sort(order.begin(), order.end(), [&](ActorId a, ActorId b) { return roster.at(a) < roster.at(b); });
  out.rank.assign(count, -1);
  for (const ActorId a : order) {
    if (roster.at(a) == kAll || roster.at(a).empty()) continue;
    out.rank[static_cast<std::size_t>(a)] = static_cast<std::int32_t>(out.byRank.size());
    out.byRank.push_back(a);
  }
  return out;
}

//! A hint to bring `p`'s cache line in ahead of its use; nothing where the compiler has none.
inline void prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace

int panelDyadsOfEvent(PanelKind kind, bool undirected, std::int32_t source, std::int32_t target,
                      std::pair<std::int32_t, std::int32_t> out[2]) {
  switch (kind) {
    case PanelKind::kNone:
      return 0;
    case PanelKind::kPairs:
      if (source < 0 || target < 0) return 0;
      out[0] = undirected && target < source ? std::pair{target, source} : std::pair{source, target};
      return 1;
    case PanelKind::kSources:
    case PanelKind::kTargets: {
      const bool sources = kind == PanelKind::kSources;
      const auto side = [sources](std::int32_t a) { return sources ? std::pair{a, -1} : std::pair{-1, a}; };
      int n = 0;
      const std::int32_t first = sources || undirected ? source : target;
      if (first >= 0) out[n++] = side(first);
      if (undirected && target >= 0 && target != source) out[n++] = side(target);
      return n;
    }
  }
  return 0;
}

std::vector<std::size_t> busiestColumns(const AggregateTable& cells, std::size_t columns, std::size_t most) {
  columns = std::min(columns, static_cast<std::size_t>(std::max(cells.dyadCount, 0)));
  // A table without counts (a plain wide table of sums) ranks its dyads in their order.
  std::vector<std::uint64_t> events(columns, 0);
  if (!cells.counts.empty()) {
    for (std::int32_t p = 0; p < cells.periodCount; ++p) {
      for (std::size_t d = 0; d < columns; ++d) events[d] += cells.counts[cells.index(p, static_cast<std::int32_t>(d))];
    }
  }
  std::vector<std::size_t> order(columns);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const std::size_t kept = std::min(most, columns);
  std::partial_sort(
      order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
      [&](std::size_t a, std::size_t b) { return events[a] != events[b] ? events[a] > events[b] : a < b; });
  order.resize(kept);
  std::sort(order.begin(), order.end());
  return order;
}

ComputedTable narrowedTable(const ComputedTable& table, const std::vector<std::size_t>& columns) {
  const AggregateTable& cells = table.table;
  ComputedTable out;
  out.path = table.path;
  out.days = table.days;
  out.calendar = table.calendar;
  out.lastEnd = table.lastEnd;
  out.totals = table.totals;
  AggregateTable& narrow = out.table;
  narrow.reset(cells.periodCount, static_cast<std::int32_t>(columns.size()), cells.content);
  for (std::int32_t p = 0; p < cells.periodCount; ++p) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const std::size_t from = cells.index(p, static_cast<std::int32_t>(columns[k]));
      const std::size_t to = narrow.index(p, static_cast<std::int32_t>(k));
      if (!cells.cells.empty()) narrow.cells[to] = cells.cells[from];
      if (!cells.exactSums.empty()) narrow.exactSums[to] = cells.exactSums[from];
      if (!cells.counts.empty()) narrow.counts[to] = cells.counts[from];
    }
  }
  return out;
}

DyadList narrowedDyads(const DyadList& dyads, const std::vector<std::size_t>& columns) {
  DyadList out;
  for (const std::size_t d : columns) {
    out.dyadSources.push_back(dyads.dyadSources[d]);
    out.dyadTargets.push_back(dyads.dyadTargets[d]);
    if (d < dyads.dyadClasses.size()) out.dyadClasses.push_back(dyads.dyadClasses[d]);
  }
  return out;
}

BusiestDyads busiestDyads(const ComputedTable& table, const DyadList& dyads, std::size_t most) {
  const std::vector<std::size_t> columns =
      busiestColumns(table.table, static_cast<std::size_t>(dyads.dyadCount()), most);
  BusiestDyads out;
  out.of = std::min(table.table.dyadCount, dyads.dyadCount());
  out.table = narrowedTable(table, columns);
  out.dyads = narrowedDyads(dyads, columns);
  return out;
}

std::optional<std::string> busiestDyadsLine(const BusiestDyads& shown) {
  if (shown.dyads.dyadCount() >= shown.of) return std::nullopt;
  return "Chart Shows the " + std::to_string(shown.dyads.dyadCount()) + " of " + std::to_string(shown.of) +
         " Dyads With the Most Events.";
}

PanelListSink::PanelListSink(const AnalysisOptions& options, std::uint64_t seed)
    : options_(options),
      codes_(seed),
      actors_(seed),
      listOf_(seed ^ std::random_device{}()),
      blockSeed_(seed ^ std::random_device{}()) {
  if (options_.oneADay) filter_ = std::make_unique<DuplicateFilter>(seed, options_.duplicateKey);
}

void PanelListSink::append(std::int32_t list, std::uint64_t entry) {
  EntryList& entries = out_.lists[static_cast<std::size_t>(list)];
  openSegment(entries, 1).push_back(entry);
  ++entries.size;
}

std::vector<std::uint64_t>& PanelListSink::openSegment(EntryList& list, std::size_t wanted) {
  // (A segment that is a range of a shared buffer is full.)
  const bool open = !list.segments.empty() && list.segments.back().codes == runCodes_ && !list.segments.back().shared;
  if (!open || list.segments.back().wideEntries.size() == list.segments.back().wideEntries.capacity()) {
    const std::size_t last = open ? list.segments.back().wideEntries.size() : 0;
    EntrySegment& segment = list.segments.emplace_back();
    segment.wide = true;
    segment.codes = runCodes_;
    segment.wideEntries.reserve(std::clamp<std::size_t>(std::max(last * 2, wanted), 4, std::size_t{1} << 16));
  }
  return list.segments.back().wideEntries;
}

std::int32_t PanelListSink::listOf(std::int32_t source, std::int32_t target) {
  const auto [list, fresh] = listOf_.findOrAdd(pairKey(source, target));
  if (fresh) {
    dyads_.emplace_back(source, target);
    out_.lists.emplace_back();
  }
  return list;
}

// A block's counted events, by the block's own dyads: each dyad's block actors (-1 for All),
// and in file order each entry (the date and the block's code) with its dyad, in two flat
// arrays, so that a block is a few allocations whatever its number of dyads.
//
// A dyad with many entries in the block has them instead in a segment of its own, made here on
// the block's thread, which its turn only moves to the end of the list; the turn copies only the
// entries of the dyads with few.
struct PanelListSink::Prepared final : PreparedBlock {
  std::vector<std::pair<ActorId, ActorId>> dyads;
  std::vector<std::uint32_t> dyadOf;   // per entry, until they are grouped
  std::vector<std::uint64_t> entries;  // then grouped by dyad: dyad d's are [begin[d], begin[d + 1])
  std::vector<std::uint32_t> begin;
  // Per dyad, the index of its segment of its own in `own`, or -1; those segments hold the
  // block's codes (the table of them given in the turn), and their dyads no entries in `entries`.
  std::vector<std::int32_t> ownOf;
  std::vector<EntrySegment> own;
  std::vector<std::uint64_t> perCode;  // per code of the block: counted events some dyad counts
  // The counted events' dates in file order, each run of one date as (date, events), so that
  // the turn tallies a run at once.
  std::vector<std::pair<std::int32_t, std::uint64_t>> dayRuns;
  std::uint64_t counted = 0;
  std::int32_t lo = INT32_MAX, hi = INT32_MIN;
};

std::unique_ptr<PreparedBlock> PanelListSink::prepare(const EventTable& block) const {
  if (options_.oneADay) return nullptr;  // which events count depends on the blocks before
  auto out = std::make_unique<Prepared>();
  const PanelActors actor = panelActors(block.actors);
  const DateWindow window = options_.window();
  const auto rankOf = [&](ActorId a) { return a == kNoActor ? -1 : actor.rank[static_cast<std::size_t>(a)]; };
  const auto actorOf = [&](std::int32_t rank) {
    return rank < 0 ? ActorId{-1} : actor.byRank[static_cast<std::size_t>(rank)];
  };
  out->perCode.assign(static_cast<std::size_t>(block.codes.size()), 0);
  PairIndex local(blockSeed_);
  out->entries.reserve(block.eventDates.size());
  out->dyadOf.reserve(block.eventDates.size());
  std::pair<std::int32_t, std::int32_t> keys[2];
  for (std::size_t e = 0; e < block.eventDates.size(); ++e) {
    const std::int32_t date = block.eventDates[e];
    if (!window.holds(date)) continue;
    ++out->counted;
    out->lo = std::min(out->lo, date);
    out->hi = std::max(out->hi, date);
    if (out->dayRuns.empty() || out->dayRuns.back().first != date) out->dayRuns.emplace_back(date, 0);
    ++out->dayRuns.back().second;
    const int n = panelDyadsOfEvent(options_.panel, options_.undirected, rankOf(block.eventSources[e]),
                                    rankOf(block.eventTargets[e]), keys);
    if (n == 0) continue;
    const auto code = static_cast<std::uint32_t>(block.eventCodes[e]);
    const std::uint64_t entry = (std::uint64_t{static_cast<std::uint32_t>(date)} << 32) | code;
    for (int k = 0; k < n; ++k) {
      const auto [dyad, fresh] = local.findOrAdd(pairKey(keys[k].first, keys[k].second));
      if (fresh) out->dyads.emplace_back(actorOf(keys[k].first), actorOf(keys[k].second));
      out->dyadOf.push_back(static_cast<std::uint32_t>(dyad));
      out->entries.push_back(entry);
    }
    ++out->perCode[code];
  }
  // The entries grouped by dyad, each dyad's in file order (a stable counting sort), so that
  // the turn of the block appends each dyad's entries at once.
  const std::size_t dyads = out->dyads.size();
  std::vector<std::uint32_t> count(dyads, 0);
  for (const std::uint32_t d : out->dyadOf) ++count[d];
  out->begin.assign(dyads + 1, 0);
  std::vector<std::uint64_t*> into(dyads, nullptr);
  out->ownOf.assign(dyads, -1);
  for (std::size_t d = 0; d < dyads; ++d) {
    const bool own = count[d] >= kOwnSegmentEntries;
    out->begin[d + 1] = out->begin[d] + (own ? 0 : count[d]);
    if (!own) continue;
    out->ownOf[d] = static_cast<std::int32_t>(out->own.size());
    EntrySegment& segment = out->own.emplace_back();
    segment.wide = true;
    segment.wideEntries.resize(count[d]);
    into[d] = segment.wideEntries.data();
  }
  std::vector<std::uint64_t> grouped(out->begin[dyads]);
  for (std::size_t d = 0; d < dyads; ++d) {
    if (into[d] == nullptr) into[d] = grouped.data() + out->begin[d];
  }
  for (std::size_t i = 0; i < out->entries.size(); ++i) *into[out->dyadOf[i]]++ = out->entries[i];
  out->entries = std::move(grouped);
  out->dyadOf = {};
  return out;
}

void PanelListSink::takePrepared(const EventTable& block, std::uint64_t bytes, PreparedBlock* prepared) {
  auto* ready = dynamic_cast<Prepared*>(prepared);
  if (ready == nullptr) return take(block, bytes);
  // The time the turns waited for their blocks, from the end of one to the start of the next.
  const auto start = std::chrono::steady_clock::now();
  if (turned_) idle_ += start - lastTurn_;
  struct TurnEnd {
    PanelListSink& sink;
    ~TurnEnd() {
      sink.lastTurn_ = std::chrono::steady_clock::now();
      sink.turned_ = true;
    }
  } turnEnd{*this};
  out_.events += block.eventDates.size();
  std::vector<CodeId> codeIds = codes_.merge(block.codes);
  out_.countedPerCode.resize(static_cast<std::size_t>(codes_.book().size()), 0);
  for (std::size_t c = 0; c < ready->perCode.size(); ++c)
    out_.countedPerCode[static_cast<std::size_t>(codeIds[c])] += ready->perCode[c];
  const std::vector<ActorId> runIds = actors_.merge(block.actors);
  if (ready->counted > 0) {
    out_.countedFirst = out_.counted == 0 ? ready->lo : std::min(out_.countedFirst, ready->lo);
    out_.countedLast = out_.counted == 0 ? ready->hi : std::max(out_.countedLast, ready->hi);
    out_.counted += ready->counted;
  }
  for (const auto& [date, events] : ready->dayRuns) out_.perDay.add(date, events);
  if (ready->dyads.empty()) return;
  // The block's dyads as the run's lists; the keys first, so that each one's slot in the index
  // is fetched some dyads ahead of its lookup.
  const auto runOf = [&](ActorId a) { return a < 0 ? -1 : runIds[static_cast<std::size_t>(a)]; };
  const std::size_t dyads = ready->dyads.size();
  std::vector<std::uint64_t> keys(dyads);
  for (std::size_t d = 0; d < dyads; ++d)
    keys[d] = pairKey(runOf(ready->dyads[d].first), runOf(ready->dyads[d].second));
  auto held = std::make_unique<Held>();
  held->lists.resize(dyads);
  constexpr std::size_t kAhead = 8;
  for (std::size_t d = 0; d < std::min(kAhead, dyads); ++d) listOf_.prefetch(keys[d]);
  for (std::size_t d = 0; d < dyads; ++d) {
    if (d + kAhead < dyads) listOf_.prefetch(keys[d + kAhead]);
    const auto [list, fresh] = listOf_.findOrAdd(keys[d]);
    if (fresh) {
      dyads_.emplace_back(runOf(ready->dyads[d].first), runOf(ready->dyads[d].second));
      out_.lists.emplace_back();
    }
    held->lists[d] = list;
  }
  // The entries wait in the block's own arrays until the read ends, when every core is free to
  // put them in their lists.
  held->entries = std::move(ready->entries);
  held->begin = std::move(ready->begin);
  held->ownOf = std::move(ready->ownOf);
  held->own = std::move(ready->own);
  if (!held->own.empty()) {
    auto blockCodes = std::make_shared<const std::vector<CodeId>>(codeIds);
    for (EntrySegment& segment : held->own) segment.codes = blockCodes;
  }
  held->codeIds = std::move(codeIds);
  held_.push_back(std::move(held));
  // What a held block's dyads take beside their entries stays within a bound: past it, the
  // blocks held so far go into their lists now.
  heldDyads_ += dyads;
  heldEntries_ += held_.back()->entries.size();
  if (heldDyads_ >= kHeldDyads) {
    appendHeldBlocks();
  } else if (!holdBlocks_ && idle_.count() >= static_cast<std::int64_t>(unitTime_ * static_cast<double>(heldUnits()))) {
    // The turns wait on the reading threads longer than these appends take: they cost the read
    // nothing here, where after it they would add to its time.
    appendHeldInTurn();
  }
}

void PanelListSink::appendHeldInTurn() {
  // What these appends take, per unit, is what the next ones are expected to take.
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t units = heldUnits();
  struct Measure {
    PanelListSink& sink;
    std::chrono::steady_clock::time_point start;
    std::int64_t units;
    ~Measure() {
      const auto took = std::chrono::steady_clock::now() - start;
      if (units > 0) sink.unitTime_ = static_cast<double>(took.count()) / static_cast<double>(units);
    }
  } measure{*this, start, units};
  for (const std::unique_ptr<Held>& held : held_) {
    Held& block = *held;
    const CodeId* run = block.codeIds.data();
    for (std::size_t d = 0; d < block.lists.size(); ++d) {
      if (d + 8 < block.lists.size()) prefetch(&out_.lists[static_cast<std::size_t>(block.lists[d + 8])]);
      EntryList& list = out_.lists[static_cast<std::size_t>(block.lists[d])];
      if (const std::int32_t own = block.ownOf[d]; own >= 0) {
        EntrySegment& segment = block.own[static_cast<std::size_t>(own)];
        list.size += segment.wideEntries.size();
        list.segments.push_back(std::move(segment));
        continue;
      }
      // Into the list's last segment while it has room, then segments each twice the last up
      // to 64 Ki entries, as the plain take() grows them.
      const std::uint64_t* entry = block.entries.data() + block.begin[d];
      std::size_t left = block.begin[d + 1] - block.begin[d];
      list.size += left;
      while (left > 0) {
        std::vector<std::uint64_t>& into = openSegment(list, left);
        const std::size_t n = std::min(left, into.capacity() - into.size());
        for (std::size_t i = 0; i < n; ++i) {
          const CodeId code = run[static_cast<std::uint32_t>(entry[i])];
          into.push_back((entry[i] & 0xFFFFFFFF00000000ULL) | static_cast<std::uint32_t>(code));
        }
        entry += n;
        left -= n;
      }
    }
  }
  held_.clear();
  heldDyads_ = 0;
  heldEntries_ = 0;
  idle_ = {};
}

void PanelListSink::appendHeldBlocks() {
  if (held_.empty()) return;
  std::size_t entries = 0;
  for (const std::unique_ptr<Held>& block : held_) entries += block->entries.size() + block->lists.size();
  // The lists split among threads by their number, each thread taking every block in file
  // order and in it only its own lists' dyads: a list grows on one thread only, and keeps its
  // blocks in file order.
  // A few parts a thread, so that a thread that is slow to start (on a busy machine) or has
  // more to copy holds up no other.
  const unsigned threads = entries < kEntriesAppendedInParts ? 1 : usableCores();
  const std::size_t parts = threads == 1 ? 1 : std::size_t{kPartsPerThread} * threads;
  // Each block's dyads grouped by the part of their list first, on every core, so that a part
  // visits only its own dyads of each block.
  forEachInParallel(held_.size(), threads, [&](std::size_t b) { groupByPart(*held_[b], parts); });
  std::vector<std::atomic<std::size_t>> done(held_.size());
  forEachInParallel(parts, threads, [&](std::size_t k) { appendPart(k, parts, done); });
  held_.clear();
  heldDyads_ = 0;
  heldEntries_ = 0;
  idle_ = {};
}

void PanelListSink::groupByPart(Held& block, std::size_t parts) {
  // A stable counting sort of the block's dyads by part, their entries moved with them: each
  // dyad keeps its entries in file order, and each part's dyads and entries are contiguous.
  const std::size_t dyads = block.lists.size();
  std::vector<std::uint32_t> partOf(dyads);
  block.partBegin.assign(parts + 1, 0);
  std::vector<std::uint32_t> entriesAt(parts + 1, 0);
  for (std::size_t d = 0; d < dyads; ++d) {
    const auto k = static_cast<std::uint32_t>(static_cast<std::size_t>(block.lists[d]) % parts);
    partOf[d] = k;
    ++block.partBegin[k + 1];
    entriesAt[k + 1] += block.begin[d + 1] - block.begin[d];
  }
  for (std::size_t k = 0; k < parts; ++k) {
    block.partBegin[k + 1] += block.partBegin[k];
    entriesAt[k + 1] += entriesAt[k];
  }
  std::vector<std::uint32_t> dyadAt(block.partBegin.begin(), block.partBegin.end() - 1);
  std::vector<std::int32_t> lists(dyads);
  std::vector<std::int32_t> ownOf(dyads);
  std::vector<std::uint32_t> begin(dyads + 1);
  std::vector<std::uint64_t> entries(block.entries.size());
  for (std::size_t d = 0; d < dyads; ++d) {
    const std::uint32_t k = partOf[d];
    const std::uint32_t i = dyadAt[k]++;
    lists[i] = block.lists[d];
    ownOf[i] = block.ownOf[d];
    begin[i] = entriesAt[k];
    const std::uint32_t n = block.begin[d + 1] - block.begin[d];
    std::copy_n(block.entries.data() + block.begin[d], n, entries.data() + entriesAt[k]);
    entriesAt[k] += n;
  }
  begin[dyads] = static_cast<std::uint32_t>(entries.size());
  block.lists = std::move(lists);
  block.ownOf = std::move(ownOf);
  block.begin = std::move(begin);
  block.entries = std::move(entries);
}

void PanelListSink::appendPart(std::size_t part, std::size_t parts, std::vector<std::atomic<std::size_t>>& done) {
  // The part's lists are part, part + parts, ...; `at` numbers them within the part.
  const std::size_t lists = out_.lists.size();
  const std::size_t perPart = lists > part ? (lists - part - 1) / parts + 1 : 0;
  const auto eachDyad = [&](const Held& block, auto visit) {
    for (std::uint32_t d = block.partBegin[part]; d < block.partBegin[part + 1]; ++d)
      visit(d, static_cast<std::size_t>(block.lists[d]) / parts);
  };
  // A list's new segments in file order: one per block's own segment, one per run of blocks
  // between two of those. Counted from the last block back, and then again, each run's entries
  // added to its segment, so that every run's entries have their place before any is copied.
  PartFill fill;
  std::vector<std::size_t>& count = fill.slot;
  std::vector<std::uint8_t> inRun(perPart, 0);
  count.assign(perPart, 0);
  for (std::size_t b = held_.size(); b-- > 0;) {
    const Held& block = *held_[b];
    eachDyad(block, [&](std::uint32_t d, std::size_t at) {
      const bool own = block.ownOf[d] >= 0;
      if (own || inRun[at] == 0) ++count[at];
      inRun[at] = own ? 0 : 1;
    });
  }
  fill.first.assign(perPart + 1, 0);
  for (std::size_t at = 0; at < perPart; ++at) fill.first[at + 1] = fill.first[at] + count[at];
  std::vector<std::uint64_t>& sizes = fill.offset;
  sizes.assign(fill.first[perPart], 0);
  std::fill(inRun.begin(), inRun.end(), std::uint8_t{0});
  for (std::size_t b = held_.size(); b-- > 0;) {
    const Held& block = *held_[b];
    eachDyad(block, [&](std::uint32_t d, std::size_t at) {
      const bool own = block.ownOf[d] >= 0;
      if (own || inRun[at] == 0) --count[at];
      inRun[at] = own ? 0 : 1;
      if (!own) sizes[fill.first[at] + count[at]] += block.begin[d + 1] - block.begin[d];
    });
  }
  inRun = {};
  // The runs' entries of every list of the part in one buffer, each run's segment a range of it:
  // one allocation for the part, where a segment of its own per run would be one per list, all
  // parts' threads waiting on the process's few malloc arenas.
  const std::uint64_t total = std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0});
  std::shared_ptr<std::uint64_t[]> buffer;
  if (total > 0) buffer.reset(new std::uint64_t[static_cast<std::size_t>(total)]);
  fill.buffer = buffer.get();
  std::uint64_t offset = 0;
  for (std::size_t at = 0; at < perPart; ++at) {
    if (fill.first[at] == fill.first[at + 1]) continue;
    EntryList& list = out_.lists[at * parts + part];
    list.segments.reserve(list.segments.size() + fill.first[at + 1] - fill.first[at]);
    for (std::size_t i = fill.first[at]; i < fill.first[at + 1]; ++i) {
      EntrySegment& segment = list.segments.emplace_back();
      if (sizes[i] == 0) continue;  // a block's own, moved in later
      segment.wide = true;
      segment.codes = runCodes_;
      segment.shared = std::shared_ptr<const std::uint64_t>(buffer, buffer.get() + offset);
      segment.sharedSize = static_cast<std::size_t>(sizes[i]);
      list.size += sizes[i];
      const std::uint64_t place = offset;
      offset += sizes[i];
      sizes[i] = place;
    }
  }
  // Then every block in file order, each run's entries copied to where its segment's next
  // entry goes.
  for (std::size_t at = 0; at < perPart; ++at) count[at] = fill.first[at];
  fill.cursor.assign(perPart, nullptr);
  for (std::size_t b = 0; b < held_.size(); ++b) {
    appendHeld(*held_[b], part, parts, fill);
    // A block is freed by the last part done with it.
    if (done[b].fetch_add(1, std::memory_order_acq_rel) + 1 == parts) held_[b].reset();
  }
}

void PanelListSink::appendHeld(Held& block, std::size_t part, std::size_t parts, PartFill& fill) {
  const std::vector<std::int32_t>& lists = block.lists;
  const CodeId* run = block.codeIds.data();
  const std::uint32_t from = block.partBegin[part];
  const std::uint32_t to = block.partBegin[part + 1];
  const std::uint64_t* entry = block.entries.data() + block.begin[from];
  for (std::uint32_t d = from; d < to; ++d) {
    // The lists that take a block's own segment lie anywhere in memory, and so do the places
    // the runs' entries go: each is fetched some dyads ahead.
    if (d + 16 < to && block.ownOf[d + 16] >= 0) prefetch(&out_.lists[static_cast<std::size_t>(lists[d + 16])]);
    if (d + 8 < to) {
      const auto list = static_cast<std::size_t>(lists[d + 8]);
      if (block.ownOf[d + 8] >= 0) {
        prefetch(out_.lists[list].segments.data() + out_.lists[list].segments.size() - 1);
      } else if (const std::uint64_t* into = fill.cursor[list / parts]; into != nullptr) {
        prefetch(into);
      }
    }
    const auto list = static_cast<std::size_t>(lists[d]);
    const std::size_t at = list / parts;
    if (const std::int32_t own = block.ownOf[d]; own >= 0) {
      // The block's segment of this dyad, made on the block's thread, moved in whole.
      EntryList& into = out_.lists[list];
      EntrySegment& segment = block.own[static_cast<std::size_t>(own)];
      into.size += segment.wideEntries.size();
      into.segments[into.segments.size() - (fill.first[at + 1] - fill.slot[at]++)] = std::move(segment);
      fill.cursor[at] = nullptr;
      continue;
    }
    // A run of blocks between two of those fills one range of the part's buffer.
    std::uint64_t*& into = fill.cursor[at];
    if (into == nullptr) into = fill.buffer + fill.offset[fill.slot[at]++];
    const std::size_t n = block.begin[d + 1] - block.begin[d];
    for (std::size_t e = 0; e < n; ++e) {
      const CodeId code = run[static_cast<std::uint32_t>(entry[e])];
      into[e] = (entry[e] & 0xFFFFFFFF00000000ULL) | static_cast<std::uint32_t>(code);
    }
    into += n;
    entry += n;
  }
}

void PanelListSink::take(const EventTable& block, std::uint64_t) {
  // The blocks held before this one go into their lists first (an empty block adds to none).
  if (!block.eventDates.empty()) appendHeldBlocks();
  out_.events += block.eventDates.size();
  const std::vector<CodeId> codeIds = codes_.merge(block.codes);
  out_.countedPerCode.resize(static_cast<std::size_t>(codes_.book().size()), 0);
  const std::vector<ActorId> runIds = actors_.merge(block.actors);
  const PanelActors actor = panelActors(block.actors);
  const DateWindow window = options_.window();
  const auto blockOf = [&](ActorId a) { return a == kNoActor ? -1 : actor.rank[static_cast<std::size_t>(a)]; };
  const auto runOfRank = [&](std::int32_t rank) {
    return rank < 0 ? -1 : runIds[static_cast<std::size_t>(actor.byRank[static_cast<std::size_t>(rank)])];
  };
  // With the duplicate filter: per event, whether it counts (in the window, and the first of its
  // key in the run).
  std::vector<std::uint8_t> counted;
  if (filter_) {
    DuplicateFilter::Block firsts = filter_->prepare(block, options_.window());
    const std::vector<std::uint32_t> earlier = filter_->take(block, firsts);
    for (const std::uint32_t e : earlier) firsts.counted[e] = 0;
    out_.duplicatesRemoved += firsts.duplicates + earlier.size();
    counted = std::move(firsts.counted);
  }
  std::pair<std::int32_t, std::int32_t> keys[2];
  for (std::size_t e = 0; e < block.eventDates.size(); ++e) {
    const std::int32_t date = block.eventDates[e];
    if (!window.holds(date) || (filter_ && counted[e] == 0)) continue;
    const CodeId code = codeIds[static_cast<std::size_t>(block.eventCodes[e])];
    out_.countedFirst = out_.counted == 0 ? date : std::min(out_.countedFirst, date);
    out_.countedLast = out_.counted == 0 ? date : std::max(out_.countedLast, date);
    ++out_.counted;
    out_.perDay.add(date);
    // Ranks compare as the texts do; the lists are keyed by the run's ids.
    const int n = panelDyadsOfEvent(options_.panel, options_.undirected, blockOf(block.eventSources[e]),
                                    blockOf(block.eventTargets[e]), keys);
    if (n == 0) continue;
    const std::uint64_t entry =
        (std::uint64_t{static_cast<std::uint32_t>(date)} << 32) | static_cast<std::uint32_t>(code);
    for (int k = 0; k < n; ++k) {
      const std::int32_t s = runOfRank(keys[k].first);
      const std::int32_t t = runOfRank(keys[k].second);
      append(listOf(s, t), entry);
    }
    ++out_.countedPerCode[static_cast<std::size_t>(code)];
  }
}

StreamedEvents PanelListSink::finish() {
  appendHeldBlocks();
  out_.codes = std::move(codes_.book());
  out_.countedPerCode.resize(static_cast<std::size_t>(out_.codes.size()), 0);
  // The segments appended here hold the run's own codes: the table they share maps each to itself.
  runCodes_->resize(static_cast<std::size_t>(out_.codes.size()));
  std::iota(runCodes_->begin(), runCodes_->end(), CodeId{0});
  const auto text = [&](std::int32_t a) { return a < 0 ? std::string_view(kAll) : actors_.pool().at(a); };
  // The actors the dyads name (All as one more, after the run's ids) ranked by their texts
  // once, so that the dyads sort by two numbers that compare as their texts do.
  const auto all = static_cast<std::size_t>(actors_.pool().size());
  const auto slotOf = [all](std::int32_t a) { return a < 0 ? all : static_cast<std::size_t>(a); };
  std::vector<std::int32_t> rank(all + 1, -1);
  std::vector<std::size_t> named;
  for (const auto& [s, t] : dyads_) {
    for (const std::size_t a : {slotOf(s), slotOf(t)}) {
      if (rank[a] < 0) {
        rank[a] = 0;
        named.push_back(a);
      }
    }
  }
  const auto textOfSlot = [&](std::size_t a) {
    return a == all ? std::string_view(kAll) : actors_.pool().at(static_cast<std::int32_t>(a));
  };
  std::sort(named.begin(), named.end(), [&](std::size_t a, std::size_t b) { return textOfSlot(a) < textOfSlot(b); });
  for (std::size_t r = 0; r < named.size(); ++r) rank[named[r]] = static_cast<std::int32_t>(r);
  // The dyads by their actors' ranks: a counting sort by target, then a stable one by source,
  // each in time linear in the dyads and the actors.
  const std::size_t dyads = dyads_.size();
  const auto sortedBy = [&](const std::vector<std::uint32_t>& from, auto rankOf) {
    std::vector<std::uint32_t> at(named.size() + 1, 0);
    for (const std::uint32_t d : from) ++at[static_cast<std::size_t>(rankOf(d)) + 1];
    for (std::size_t r = 0; r < named.size(); ++r) at[r + 1] += at[r];
    std::vector<std::uint32_t> out(from.size());
    for (const std::uint32_t d : from) out[at[static_cast<std::size_t>(rankOf(d))]++] = d;
    return out;
  };
  std::vector<std::uint32_t> order(dyads);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  order = sortedBy(order, [&](std::uint32_t d) { return rank[slotOf(dyads_[d].second)]; });
  order = sortedBy(order, [&](std::uint32_t d) { return rank[slotOf(dyads_[d].first)]; });
  // Then the lists in that order and the dyads' texts, on every core.
  std::vector<EntryList> lists(dyads);
  out_.columnList.resize(dyads);
  out_.panelDyads.dyadSources.resize(dyads);
  out_.panelDyads.dyadTargets.resize(dyads);
  constexpr std::size_t kDyadsAPiece = 4096;
  const std::size_t pieces = (dyads + kDyadsAPiece - 1) / kDyadsAPiece;
  forEachInParallel(pieces, usableCores(), [&](std::size_t piece) {
    const std::size_t to = std::min(dyads, (piece + 1) * kDyadsAPiece);
    for (std::size_t i = piece * kDyadsAPiece; i < to; ++i) {
      const std::pair<std::int32_t, std::int32_t>& dyad = dyads_[order[i]];
      lists[i] = std::move(out_.lists[order[i]]);
      out_.columnList[i] = static_cast<std::int32_t>(i);
      out_.panelDyads.dyadSources[i] = text(dyad.first);
      out_.panelDyads.dyadTargets[i] = text(dyad.second);
    }
  });
  out_.lists = std::move(lists);
  return std::move(out_);
}

}  // namespace tallymill
