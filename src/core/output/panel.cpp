#include "output/panel.h"

#include <algorithm>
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

//! A block's entries appended on several threads from this many on.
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
  // Segments of their own per list, each twice the last up to 64 Ki entries, so that a dyad of
  // few events stays small and nothing is copied to grow.
  EntryList& entries = out_.lists[static_cast<std::size_t>(list)];
  if (entries.segments.empty() ||
      entries.segments.back().wideEntries.size() == entries.segments.back().wideEntries.capacity()) {
    const std::size_t last = entries.segments.empty() ? 0 : entries.segments.back().wideEntries.size();
    EntrySegment& segment = entries.segments.emplace_back();
    segment.wide = true;
    segment.wideEntries.reserve(std::clamp<std::size_t>(last * 2, 4, std::size_t{1} << 16));
  }
  entries.segments.back().wideEntries.push_back(entry);
  ++entries.size;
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
struct PanelListSink::Prepared final : PreparedBlock {
  std::vector<std::pair<ActorId, ActorId>> dyads;
  std::vector<std::uint32_t> dyadOf;   // per entry, until they are grouped
  std::vector<std::uint64_t> entries;  // then grouped by dyad: dyad d's are [begin[d], begin[d + 1])
  std::vector<std::uint32_t> begin;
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
  out->begin.assign(dyads + 1, 0);
  for (const std::uint32_t d : out->dyadOf) ++out->begin[d + 1];
  for (std::size_t d = 0; d < dyads; ++d) out->begin[d + 1] += out->begin[d];
  std::vector<std::uint64_t> grouped(out->entries.size());
  std::vector<std::uint32_t> at(out->begin.begin(), out->begin.end() - 1);
  for (std::size_t i = 0; i < out->entries.size(); ++i) grouped[at[out->dyadOf[i]]++] = out->entries[i];
  out->entries = std::move(grouped);
  out->dyadOf = {};
  return out;
}

void PanelListSink::takePrepared(const EventTable& block, std::uint64_t bytes, PreparedBlock* prepared) {
  auto* ready = dynamic_cast<Prepared*>(prepared);
  if (ready == nullptr) return take(block, bytes);
  out_.events += block.eventDates.size();
  const std::vector<CodeId> codeIds = codes_.merge(block.codes);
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
  const auto runOf = [&](ActorId a) { return a < 0 ? -1 : runIds[static_cast<std::size_t>(a)]; };
  std::vector<std::int32_t> lists(ready->dyads.size());
  for (std::size_t d = 0; d < lists.size(); ++d) {
    lists[d] = listOf(runOf(ready->dyads[d].first), runOf(ready->dyads[d].second));
  }
  // The lists a block appends to lie anywhere in memory: each one's place, its last segment and
  // that segment's end are fetched some dyads ahead, so that the appends do not wait on them.
  const auto listAt = [&](std::size_t d) -> const EntryList& { return out_.lists[static_cast<std::size_t>(lists[d])]; };
  const CodeId* run = codeIds.data();
  const auto append = [&](std::size_t from, std::size_t to) {
    for (std::size_t d = from; d < to; ++d) {
      if (d + 16 < to) prefetch(&listAt(d + 16));
      if (d + 8 < to && !listAt(d + 8).segments.empty()) prefetch(&listAt(d + 8).segments.back());
      if (d + 4 < to && !listAt(d + 4).segments.empty()) {
        const std::vector<std::uint64_t>& last = listAt(d + 4).segments.back().wideEntries;
        prefetch(last.data() + last.size());
      }
      // A dyad's entries of the block at once, into its last segment and the next ones.
      EntryList& list = out_.lists[static_cast<std::size_t>(lists[d])];
      const std::uint64_t* entry = ready->entries.data() + ready->begin[d];
      std::size_t left = ready->begin[d + 1] - ready->begin[d];
      list.size += left;
      while (left > 0) {
        if (list.segments.empty() ||
            list.segments.back().wideEntries.size() == list.segments.back().wideEntries.capacity()) {
          const std::size_t last = list.segments.empty() ? 0 : list.segments.back().wideEntries.size();
          EntrySegment& segment = list.segments.emplace_back();
          segment.wide = true;
          segment.wideEntries.reserve(std::clamp<std::size_t>(std::max(last * 2, left), 4, std::size_t{1} << 16));
        }
        std::vector<std::uint64_t>& into = list.segments.back().wideEntries;
        const std::size_t n = std::min(left, into.capacity() - into.size());
        for (std::size_t i = 0; i < n; ++i) {
          const CodeId code = run[static_cast<std::uint32_t>(entry[i])];
          into.push_back((entry[i] & 0xFFFFFFFF00000000ULL) | static_cast<std::uint32_t>(code));
        }
        entry += n;
        left -= n;
      }
    }
  };
  // Every dyad of a block has a list of its own, so the dyads' appends go on any threads free;
  // each list still takes its blocks in file order. Parts of about equal entries.
  const std::size_t entries = ready->entries.size();
  if (entries < kEntriesAppendedInParts || lists.size() < 2) {
    append(0, lists.size());
    return;
  }
  const std::size_t parts = std::min<std::size_t>(usableCores(), lists.size());
  forEachInParallel(parts, usableCores(), [&](std::size_t k) {
    const auto firstOf = [&](std::size_t part) {
      if (part == parts) return lists.size();
      const auto at = std::lower_bound(ready->begin.begin(), ready->begin.end() - 1,
                                       static_cast<std::uint32_t>(entries * part / parts));
      return static_cast<std::size_t>(at - ready->begin.begin());
    };
    append(firstOf(k), firstOf(k + 1));
  });
}

void PanelListSink::take(const EventTable& block, std::uint64_t) {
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
  out_.codes = std::move(codes_.book());
  out_.countedPerCode.resize(static_cast<std::size_t>(out_.codes.size()), 0);
  // Every entry holds the run's own code: one table of codes for every segment.
  auto identity = std::make_shared<std::vector<CodeId>>(static_cast<std::size_t>(out_.codes.size()));
  std::iota(identity->begin(), identity->end(), CodeId{0});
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
  std::vector<std::uint64_t> keyed(dyads_.size());
  for (std::size_t d = 0; d < dyads_.size(); ++d) {
    keyed[d] = (std::uint64_t{static_cast<std::uint32_t>(rank[slotOf(dyads_[d].first)])} << 32) |
               static_cast<std::uint32_t>(rank[slotOf(dyads_[d].second)]);
  }
  std::vector<std::size_t> order(dyads_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keyed[a] < keyed[b]; });
  std::vector<EntryList> lists(order.size());
  out_.columnList.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    lists[i] = std::move(out_.lists[order[i]]);
    for (EntrySegment& segment : lists[i].segments) segment.codes = identity;
    out_.columnList[i] = static_cast<std::int32_t>(i);
    out_.panelDyads.dyadSources.emplace_back(text(dyads_[order[i]].first));
    out_.panelDyads.dyadTargets.emplace_back(text(dyads_[order[i]].second));
  }
  out_.lists = std::move(lists);
  return std::move(out_);
}

}  // namespace tallymill
