#include <algorithm>
#include <numeric>

#include "events/event_table.h"

namespace tallymill {

ActorId ActorRoster::find(std::string_view code) const noexcept {
  std::int32_t lo = 0, hi = codes_.size();
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    // string_view compares with char_traits<char>, which orders bytes as unsigned values.
    if (codes_.at(mid) < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < codes_.size() && codes_.at(lo) == code ? lo : -1;
}

ActorRoster sortActorRoster(const TextPool& firstSeen, std::vector<ActorId>& rank) {
  const auto n = static_cast<std::size_t>(firstSeen.size());
  std::vector<ActorId> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](ActorId a, ActorId b) { return firstSeen.at(a) < firstSeen.at(b); });
  rank.resize(n);
  TextPool sorted;
  sorted.reserve(n, firstSeen.byteCount());
  for (std::size_t r = 0; r < n; ++r) {
    rank[static_cast<std::size_t>(order[r])] = static_cast<ActorId>(r);
    sorted.append(firstSeen.at(order[r]));
  }
  return ActorRoster(std::move(sorted));
}

ActorRoster buildActorRoster(const TextPool& firstSeen, std::vector<ActorId>& sources, std::vector<ActorId>& targets) {
  std::vector<ActorId> rank;
  ActorRoster roster = sortActorRoster(firstSeen, rank);
  for (auto& id : sources) id = id == kNoActor ? kNoActor : rank[static_cast<std::size_t>(id)];
  for (auto& id : targets) id = id == kNoActor ? kNoActor : rank[static_cast<std::size_t>(id)];
  return roster;
}

}  // namespace tallymill
