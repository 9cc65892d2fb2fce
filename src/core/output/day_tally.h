#pragma once
// The number of counted events of each day, kept as the events come in any order of dates: a
// run of counts from the earliest day met, grown at either end by at least its own length, so
// that a file read in descending dates still adds each event in constant time on average.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tallymill {

struct DayTally {
  std::int32_t base = 0;              //!< the day of counts[0]
  std::vector<std::uint64_t> counts;  //!< counts[i]: events of day base + i

  void add(std::int32_t day, std::uint64_t n = 1) {
    if (counts.empty()) {
      base = day;
      counts.assign(1, 0);
    }
    if (day < base) {
      const auto need = static_cast<std::size_t>(std::int64_t{base} - day);
      const std::size_t grow = std::max(need, counts.size());
      counts.insert(counts.begin(), grow, 0);
      base = static_cast<std::int32_t>(std::int64_t{base} - static_cast<std::int64_t>(grow));
    }
    const auto at = static_cast<std::size_t>(std::int64_t{day} - base);
    if (at >= counts.size()) counts.resize(std::max(at + 1, counts.size() * 2), 0);
    counts[at] += n;
  }
};

}  // namespace tallymill
