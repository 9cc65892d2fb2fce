#include "output/aggregate.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <thread>
#include <utility>

#include "common/cores.h"
#include "common/parallel.h"
#include "common/refusal.h"

namespace tallymill {

void AggregateTable::reset(std::int32_t periods, std::int32_t dyads) {
  periodCount = periods;
  dyadCount = dyads;
  cells.assign(static_cast<std::size_t>(periods) * static_cast<std::size_t>(dyads), 0.0f);
}

AccumulationPlan::AccumulationPlan(const EventTable& events, const ScaleTable& scale, const DyadList& dyads)
    : events_(&events), byValue_(!scale.matchBySpelling) {
  resolveScaleValues(scale);
  findDateSpan();
  const ListRequests wanted = resolveDyads(dyads);
  choosePacking();
  buildLists(wanted);
}

void AccumulationPlan::resolveScaleValues(const ScaleTable& scale) {
  const std::int32_t codeCount = events_->codes.size();
  codeValues_.assign(static_cast<std::size_t>(codeCount), 0.0f);
  codeScaled_.assign(static_cast<std::size_t>(codeCount), 0);
  if (events_->codes.weighted()) {
    // Events that carry their own weights: each code id is one pair of code and weight.
    for (CodeId c = 0; c < codeCount; ++c) {
      codeValues_[static_cast<std::size_t>(c)] = events_->codes.weight(c);
      codeScaled_[static_cast<std::size_t>(c)] = 1;
    }
    return;
  }
  for (CodeId c = 0; c < codeCount; ++c) {
    if (const auto v = scale.valueOf(events_->codes.spelling(c), events_->codes.value(c))) {
      codeValues_[static_cast<std::size_t>(c)] = *v;
      codeScaled_[static_cast<std::size_t>(c)] = 1;
    } else {
      anyUnscaled_ = true;
    }
  }
}

void AccumulationPlan::findDateSpan() {
  const auto& dates = events_->eventDates;
  if (dates.empty()) return;
  const auto [lo, hi] = std::minmax_element(dates.begin(), dates.end());
  firstSerial_ = *lo;
  lastSerial_ = *hi;
}

AccumulationPlan::ListRequests AccumulationPlan::resolveDyads(const DyadList& dyads) {
  // Which actor lists the dyads need. Identical requests share one list.
  const auto actorCount = static_cast<std::size_t>(events_->actors.actorCount());
  ListRequests wanted;
  wanted.bySource.assign(actorCount, -1);
  wanted.byTarget.assign(actorCount, -1);
  std::map<std::pair<ActorId, ActorId>, std::int32_t> pairLists;
  columns_.resize(static_cast<std::size_t>(dyads.dyadCount()));
  for (std::size_t d = 0; d < columns_.size(); ++d) {
    const std::string& src = dyads.dyadSources[d];
    const std::string& tgt = dyads.dyadTargets[d];
    const bool anySource = src == kAll;
    const bool anyTarget = tgt == kAll;
    Column& column = columns_[d];
    if (anySource && anyTarget) {
      column.walk = Walk::kEveryEvent;
      wanted.everyEvent = true;
      continue;
    }
    const ActorId s = anySource ? -1 : events_->actors.find(src);
    const ActorId t = anyTarget ? -1 : events_->actors.find(tgt);
    if ((!anySource && s < 0) || (!anyTarget && t < 0)) continue;  // an actor no event names
    std::int32_t* slot = nullptr;
    if (anyTarget)
      slot = &wanted.bySource[static_cast<std::size_t>(s)];
    else if (anySource)
      slot = &wanted.byTarget[static_cast<std::size_t>(t)];
    else
      slot = &pairLists.try_emplace({s, t}, -1).first->second;
    if (*slot < 0) *slot = wanted.listCount++;
    column.walk = Walk::kList;
    column.list = *slot;
  }

  // Pairs grouped by source, so that an event looks only at the pairs of its own source.
  wanted.pairBegin.assign(actorCount + 1, 0);
  for (const auto& [key, list] : pairLists) ++wanted.pairBegin[static_cast<std::size_t>(key.first) + 1];
  for (std::size_t a = 0; a < actorCount; ++a) wanted.pairBegin[a + 1] += wanted.pairBegin[a];
  for (const auto& [key, list] : pairLists) {  // the map is ordered by source, then target
    wanted.pairTarget.push_back(key.second);
    wanted.pairList.push_back(list);
  }
  return wanted;
}

void AccumulationPlan::choosePacking() {
  // A list entry is the event's day (counted from the earliest) and its code packed into 32
  // bits where both fit, so that a walk reads its list in order and nothing else; otherwise it
  // is the event's index.
  const auto bitsFor = [](std::uint64_t n) {
    std::uint32_t bits = 0;
    while (bits < 64 && (std::uint64_t{1} << bits) < n) ++bits;
    return bits;
  };
  codeBits_ = bitsFor(static_cast<std::uint64_t>(events_->codes.size()));
  const std::uint64_t days = static_cast<std::uint64_t>(std::int64_t{lastSerial_} - firstSerial_) + 1;
  packed_ = codeBits_ < 32 && bitsFor(days) + codeBits_ <= 32;
}

void AccumulationPlan::buildLists(const ListRequests& wanted) {
  // Two passes over the events, each split into consecutive chunks run at once: count, then
  // fill lists allocated at their final size, every chunk at its own offset, so that each list
  // stays in table order. The fill pass also counts the events without a scale value that some
  // dyad counts, each event once however many dyads count it.
  const std::size_t n = events_->eventDates.size();
  const auto lists = static_cast<std::size_t>(wanted.listCount);
  const auto codeCount = static_cast<std::size_t>(events_->codes.size());
  const std::size_t chunks = std::clamp<std::size_t>(n / (1u << 18), 1, usableCores());
  std::vector<std::vector<std::size_t>> offsets(chunks, std::vector<std::size_t>(lists + 1, 0));
  std::vector<std::vector<std::uint64_t>> unscaled(chunks, std::vector<std::uint64_t>(codeCount, 0));
  const auto chunkBegin = [&](std::size_t c) { return n * c / chunks; };

  const auto pass = [&](std::size_t c, bool fill) {
    const ActorId* sources = events_->eventSources.data();
    const ActorId* targets = events_->eventTargets.data();
    const std::int32_t* dates = events_->eventDates.data();
    const CodeId* codes = events_->eventCodes.data();
    const std::uint8_t* scaled = codeScaled_.data();
    const std::int32_t* bySourceList = wanted.bySource.data();
    const std::int32_t* byTargetList = wanted.byTarget.data();
    const std::int32_t* pairBegin = wanted.pairBegin.data();
    const ActorId* pairTarget = wanted.pairTarget.data();
    const std::int32_t* pairList = wanted.pairList.data();
    const bool everyEvent = wanted.everyEvent;
    std::vector<std::size_t>& at = offsets[c];
    std::uint64_t* missing = unscaled[c].data();
    std::vector<std::uint32_t*> out(lists, nullptr);
    if (fill) {
      for (std::size_t l = 0; l < lists; ++l) out[l] = lists_[l].data();
    }
    const std::int32_t first = firstSerial_;
    const std::uint32_t codeBits = codeBits_;
    const bool packed = packed_;
    for (std::size_t e = chunkBegin(c), end = chunkBegin(c + 1); e < end; ++e) {
      // A missing source or target (kNoActor) is matched by All only.
      const ActorId sourceId = sources[e];
      const ActorId targetId = targets[e];
      const auto s = static_cast<std::size_t>(sourceId);
      const std::int32_t bySource = sourceId != kNoActor ? bySourceList[s] : -1;
      const std::int32_t byTarget = targetId != kNoActor ? byTargetList[static_cast<std::size_t>(targetId)] : -1;
      const auto pairsBegin = sourceId != kNoActor ? static_cast<std::size_t>(pairBegin[s]) : 0;
      const auto pairsEnd = sourceId != kNoActor ? static_cast<std::size_t>(pairBegin[s + 1]) : 0;
      if (bySource < 0 && byTarget < 0 && pairsBegin == pairsEnd) {
        if (fill && everyEvent && scaled[codes[e]] == 0) ++missing[codes[e]];
        continue;
      }
      const std::uint32_t entry =
          packed ? (static_cast<std::uint32_t>(dates[e] - first) << codeBits) | static_cast<std::uint32_t>(codes[e])
                 : static_cast<std::uint32_t>(e);
      bool counted = false;
      const auto add = [&](std::int32_t list) {
        const auto l = static_cast<std::size_t>(list);
        if (fill) out[l][at[l]] = entry;
        ++at[l];
        counted = true;
      };
      if (bySource >= 0) add(bySource);
      if (byTarget >= 0) add(byTarget);
      for (std::size_t k = pairsBegin; k < pairsEnd; ++k) {
        if (pairTarget[k] == targets[e]) add(pairList[k]);
      }
      if (fill && (counted || everyEvent) && scaled[codes[e]] == 0) ++missing[codes[e]];
    }
  };
  const auto runChunks = [&](bool fill) {
    forEachInParallel(chunks, static_cast<unsigned>(chunks), [&](std::size_t c) { pass(c, fill); });
  };

  lists_.resize(lists);
  if (lists > 0) {
    runChunks(false);
    // Each chunk's counts become its starting offsets.
    for (std::size_t l = 0; l < lists; ++l) {
      std::size_t total = 0;
      for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t count = offsets[c][l];
        offsets[c][l] = total;
        total += count;
      }
      lists_[l].resize(total);
    }
  }
  if (lists > 0 || wanted.everyEvent) runChunks(true);
  unscaledPerCode_.assign(codeCount, 0);
  for (const auto& chunk : unscaled) {
    for (std::size_t code = 0; code < chunk.size(); ++code) unscaledPerCode_[code] += chunk[code];
  }
}

template <class Add>
void AccumulationPlan::forEachEntry(std::size_t d, Add add) const {
  const std::int32_t* dates = events_->eventDates.data();
  const CodeId* codes = events_->eventCodes.data();
  const float* values = codeValues_.data();
  const std::int32_t first = firstSerial_;
  const Column& column = columns_[d];
  if (column.walk == Walk::kEveryEvent) {
    const std::size_t n = events_->eventDates.size();
    for (std::size_t e = 0; e < n; ++e) add(static_cast<std::uint32_t>(dates[e] - first), values[codes[e]]);
  } else if (column.walk == Walk::kList) {
    const std::vector<std::uint32_t>& list = lists_[static_cast<std::size_t>(column.list)];
    if (packed_) {
      const std::uint32_t codeBits = codeBits_;
      const std::uint32_t codeMask = codeBits == 0 ? 0u : (~std::uint32_t{0} >> (32 - codeBits));
      for (const std::uint32_t entry : list) add(entry >> codeBits, values[entry & codeMask]);
    } else {
      for (const std::uint32_t e : list) add(static_cast<std::uint32_t>(dates[e] - first), values[codes[e]]);
    }
  }
}

template <class Place>
void AccumulationPlan::walkColumns(Place place, AggregateTable& table) const {
  const auto stride = static_cast<std::size_t>(table.dyadCount);
  for (std::size_t d = 0; d < columns_.size(); ++d) {
    float* column0 = table.cells.data() + d;
    forEachEntry(d, [&](std::uint32_t day, float value) { column0[place(day) * stride] += value; });
  }
}

template <std::size_t K>
void AccumulationPlan::walkColumnsGrouped(const std::int32_t* periodsOfDay, AggregateTable* tables) const {
  // Each entry is read once and added to K tables; each table's additions keep table order.
  const auto stride = static_cast<std::size_t>(tables[0].dyadCount);
  for (std::size_t d = 0; d < columns_.size(); ++d) {
    float* column0[K];
    for (std::size_t k = 0; k < K; ++k) column0[k] = tables[k].cells.data() + d;
    forEachEntry(d, [&](std::uint32_t day, float value) {
      const std::int32_t* periods = periodsOfDay + static_cast<std::size_t>(day) * K;
      for (std::size_t k = 0; k < K; ++k) column0[k][static_cast<std::size_t>(periods[k]) * stride] += value;
    });
  }
}

namespace {

//! For every day from the earliest to the latest event date, the period that holds it.
void fillDayTable(const PeriodCalendar& calendar, std::int32_t firstSerial, std::int32_t lastSerial,
                  std::vector<std::int32_t>& table) {
  const auto span = static_cast<std::size_t>(std::int64_t{lastSerial} - firstSerial + 1);
  table.resize(span);
  const std::int32_t count = calendar.periodCount();
  std::int32_t p = 0;
  for (std::size_t i = 0; i < span; ++i) {
    const std::int64_t serial = std::int64_t{firstSerial} + static_cast<std::int64_t>(i);
    while (p + 1 < count && calendar.periodStarts[static_cast<std::size_t>(p) + 1].serial() <= serial) ++p;
    table[i] = p;
  }
}

// Spans up to this many days are placed through a table; longer ones by division (N-day).
constexpr std::int64_t kDayTableLimit = std::int64_t{1} << 20;

}  // namespace

void AccumulationPlan::accumulate(const PeriodCalendar& calendar, AggregateTable& table,
                                  std::vector<std::int32_t>& placeBuffer) const {
  assert(calendar.periodCount() >= 1);
  table.reset(calendar.periodCount(), dyadCount());
  if (events_->eventDates.empty()) return;
  fillDayTable(calendar, firstSerial_, lastSerial_, placeBuffer);
  const std::int32_t* days = placeBuffer.data();
  walkColumns([days](std::uint32_t day) { return static_cast<std::size_t>(days[day]); }, table);
}

void AccumulationPlan::accumulateNDays(std::int64_t periodDays, AggregateTable& table,
                                       std::vector<std::int32_t>& placeBuffer) const {
  accumulateNDays(&periodDays, 1, &table, placeBuffer);
}

void AccumulationPlan::accumulateNDays(const std::int64_t* periodDays, std::size_t count, AggregateTable* tables,
                                       std::vector<std::int32_t>& placeBuffer) const {
  assert(count >= 1 && count <= kMaxGroup);
  const std::int64_t span = std::int64_t{lastSerial_} - firstSerial_;
  for (std::size_t k = 0; k < count; ++k) {
    assert(periodDays[k] >= 1);
    tables[k].reset(static_cast<std::int32_t>(span / periodDays[k] + 1), dyadCount());
  }
  if (events_->eventDates.empty()) return;
  if (span >= kDayTableLimit) {
    // Every date lies between first and last, so the quotient never passes the last period.
    for (std::size_t k = 0; k < count; ++k) {
      const auto n = static_cast<std::uint64_t>(periodDays[k]);
      walkColumns([n](std::uint32_t day) { return static_cast<std::size_t>(day / n); }, tables[k]);
    }
    return;
  }
  // The periods of every day for all lengths of the group, side by side.
  const auto days = static_cast<std::size_t>(span) + 1;
  placeBuffer.resize(days * count);
  for (std::size_t i = 0; i < days; ++i) {
    for (std::size_t k = 0; k < count; ++k) {
      placeBuffer[i * count + k] = static_cast<std::int32_t>(static_cast<std::int64_t>(i) / periodDays[k]);
    }
  }
  const std::int32_t* p = placeBuffer.data();
  switch (count) {
    case 1:
      walkColumnsGrouped<1>(p, tables);
      break;
    case 2:
      walkColumnsGrouped<2>(p, tables);
      break;
    case 3:
      walkColumnsGrouped<3>(p, tables);
      break;
    case 4:
      walkColumnsGrouped<4>(p, tables);
      break;
    case 5:
      walkColumnsGrouped<5>(p, tables);
      break;
    case 6:
      walkColumnsGrouped<6>(p, tables);
      break;
    case 7:
      walkColumnsGrouped<7>(p, tables);
      break;
    default:
      walkColumnsGrouped<8>(p, tables);
      break;
  }
}

std::optional<std::string> AccumulationPlan::unscaledNote() const {
  if (!anyUnscaled_) return std::nullopt;
  const std::vector<std::uint64_t>& perCode = unscaledPerCode_;

  // Codes of equal value are one code when codes are matched by value; the spelling shown is
  // the one seen first in the file.
  struct Group {
    bool hasValue = false;
    std::int32_t value = 0;
    std::string_view spelling;
    std::uint64_t count = 0;
  };
  std::vector<Group> groups;
  std::map<std::int32_t, std::size_t> byValue;
  std::map<std::string_view, std::size_t> bySpelling;
  std::uint64_t total = 0;
  for (std::size_t c = 0; c < perCode.size(); ++c) {
    if (perCode[c] == 0) continue;
    total += perCode[c];
    const auto id = static_cast<CodeId>(c);
    const std::optional<std::int32_t> value = byValue_ ? events_->codes.value(id) : std::nullopt;
    const std::string_view spelling = events_->codes.spelling(id);
    const std::size_t fresh = groups.size();
    const std::size_t g = value ? byValue.try_emplace(*value, fresh).first->second
                                : bySpelling.try_emplace(spelling, fresh).first->second;
    if (g == fresh) groups.push_back(Group{value.has_value(), value.value_or(0), spelling, 0});
    groups[g].count += perCode[c];
  }
  if (total == 0) return std::nullopt;
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.hasValue != b.hasValue) return a.hasValue;
    if (a.hasValue) return a.value < b.value;
    return a.spelling < b.spelling;
  });

  constexpr std::size_t kShown = 10;
  std::string line = std::to_string(total);
  line += " Counted Events Have No Scale Value and Add 0.  Codes: ";
  for (std::size_t g = 0; g < groups.size() && g < kShown; ++g) {
    if (g > 0) line += ", ";
    line += messageText(groups[g].spelling);
    line += " (";
    line += std::to_string(groups[g].count);
    line += ')';
  }
  if (groups.size() > kShown) {
    line += " and ";
    line += std::to_string(groups.size() - kShown);
    line += " Other Codes";
  }
  line += '.';
  return line;
}

AggregateTable accumulateDyads(const EventTable& events, const ScaleTable& scale, const DyadList& dyads,
                               const PeriodCalendar& calendar) {
  const AccumulationPlan plan(events, scale, dyads);
  AggregateTable table;
  std::vector<std::int32_t> buffer;
  plan.accumulate(calendar, table, buffer);
  return table;
}

Status overflowRefusal(const std::string& path, const AggregateTable& table, const PeriodCalendar& calendar,
                       const DyadList& dyads) {
  const auto it = std::find_if(table.cells.begin(), table.cells.end(), [](float v) { return !std::isfinite(v); });
  if (it == table.cells.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(it - table.cells.begin());
  const auto dyadCount = static_cast<std::size_t>(table.dyadCount);
  const std::size_t p = index / dyadCount;
  const std::size_t d = index % dyadCount;
  return Refusal{RefusalKind::kSumOutOfRange,
                 InputFile::kNone,
                 path,
                 0,
                 columnLabel(dyads.dyadSources[d], dyads.dyadTargets[d]),
                 shortDateText(calendar.periodStarts[p])};
}

}  // namespace tallymill
