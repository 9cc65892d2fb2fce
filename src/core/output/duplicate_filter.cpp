#include "output/duplicate_filter.h"

#include <algorithm>
#include <climits>
#include <random>
#include <string_view>
#include <unordered_map>

#include "common/text_pool.h"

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

}  // namespace tallymill
