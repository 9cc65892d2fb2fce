#pragma once
// Interned texts: each distinct text is stored once and named by a dense 32-bit id.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tallymill {

//! A hash of bytes, good enough for short codes and fast on them.
inline std::uint64_t hashBytes(std::string_view s) noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ (s.size() * 0xFF51AFD7ED558CCDULL);
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 29;
  }
  if (i < s.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ULL;
  }
  h ^= h >> 32;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 29;
  return h;
}

//! Texts stored end to end, id i running from offset(i) to offset(i + 1).
class TextPool {
 public:
  TextPool() { offsets_.push_back(0); }

  std::int32_t size() const noexcept { return static_cast<std::int32_t>(offsets_.size() - 1); }
  std::string_view at(std::int32_t id) const noexcept {
    const auto i = static_cast<std::size_t>(id);
    return std::string_view(bytes_).substr(offsets_[i], offsets_[i + 1] - offsets_[i]);
  }
  //! Appends a text (not checking whether it is there already) and returns its id.
  std::int32_t append(std::string_view text) {
    bytes_.append(text);
    offsets_.push_back(bytes_.size());
    return size() - 1;
  }
  void reserve(std::size_t texts, std::size_t bytes) {
    offsets_.reserve(texts + 1);
    bytes_.reserve(bytes);
  }
  std::size_t byteCount() const noexcept { return bytes_.size(); }

 private:
  std::string bytes_;
  std::vector<std::size_t> offsets_;
};

//! Maps texts to ids in first-seen order; an open-addressing table over a TextPool.
class Interner {
 public:
  Interner() { slots_.assign(64, kEmpty); }

  //! The id of `text`, added to the pool when new.
  std::int32_t intern(std::string_view text) {
    const std::uint64_t h = hashBytes(text);
    std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(h) & mask;
    for (;;) {
      const std::int32_t id = slots_[i];
      if (id == kEmpty) break;
      if (pool_.at(id) == text) return id;
      i = (i + 1) & mask;
    }
    const std::int32_t id = pool_.append(text);
    slots_[i] = id;
    if (static_cast<std::size_t>(pool_.size()) * 2 > slots_.size()) grow();
    return id;
  }

  //! The id of `text`, or -1 when it has not been interned.
  std::int32_t find(std::string_view text) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hashBytes(text)) & mask;
    for (;;) {
      const std::int32_t id = slots_[i];
      if (id == kEmpty) return -1;
      if (pool_.at(id) == text) return id;
      i = (i + 1) & mask;
    }
  }

  const TextPool& pool() const noexcept { return pool_; }

 private:
  static constexpr std::int32_t kEmpty = -1;
  void grow() {
    std::vector<std::int32_t> bigger(slots_.size() * 2, kEmpty);
    const std::size_t mask = bigger.size() - 1;
    for (std::int32_t id = 0; id < pool_.size(); ++id) {
      std::size_t i = static_cast<std::size_t>(hashBytes(pool_.at(id))) & mask;
      while (bigger[i] != kEmpty) i = (i + 1) & mask;
      bigger[i] = id;
    }
    slots_.swap(bigger);
  }
  TextPool pool_;
  std::vector<std::int32_t> slots_;
};

}  // namespace tallymill
