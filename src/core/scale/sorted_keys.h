#pragma once
// Looking a text up among the ascending texts of a table (scale spellings, class codes).

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallymill {

//! The entry of `key` in the ascending `keys`, if listed.
inline std::optional<std::size_t> entryOfKey(const std::vector<std::string>& keys, std::string_view key) {
  const auto it = std::lower_bound(keys.begin(), keys.end(), key,
                                   [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  if (it == keys.end() || std::string_view(*it) != key) return std::nullopt;
  return static_cast<std::size_t>(it - keys.begin());
}

}  // namespace tallymill
