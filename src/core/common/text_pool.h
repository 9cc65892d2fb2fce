#pragma once
// Interned texts: each distinct text is stored once and named by a dense 32-bit id.
//
// The hash tables that map texts to ids must stay fast on any input, also on codes crafted to
// fall into one slot. Every table hashes under a seed drawn at random once per process, and a
// table that meets a long run of taken slots all the same (the mark of crafted input, or of
// very bad luck) rehashes everything with SipHash-1-3 under that seed, which nobody can make
// collide without knowing it. Ids never depend on the hash: they are given in first-seen order.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tallymill {

//! The process's hash seed: random, drawn once, the same for every table of the process.
std::uint64_t processHashSeed();

//! Mixes the bits of a 64-bit key (a finaliser of the splitmix kind), for tables keyed by ids
//! under a seed: mixBits(key ^ seed).
inline std::uint64_t mixBits(std::uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

//! A fast hash of bytes under `seed`, good for short codes.
inline std::uint64_t hashBytes(std::string_view s, std::uint64_t seed) noexcept {
  std::uint64_t h = seed ^ 0x9E3779B97F4A7C15ULL ^ (s.size() * 0xFF51AFD7ED558CCDULL);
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

//! SipHash-1-3 of bytes under the key (k0, k1).
std::uint64_t strongHash(std::string_view s, std::uint64_t k0, std::uint64_t k1) noexcept;
//! SipHash-1-3 of three 64-bit words under the key (k0, k1).
std::uint64_t strongHashWords(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t k0,
                              std::uint64_t k1) noexcept;

//! A probe run this long in an open-addressing table makes it switch to the strong hash.
inline constexpr std::size_t kLongProbeRun = 64;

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
  explicit Interner(std::uint64_t seed = processHashSeed()) : seed_(seed) { slots_.assign(64, kEmpty); }

  //! The id of `text`, added to the pool when new.
  std::int32_t intern(std::string_view text) {
    for (;;) {
      const std::size_t mask = slots_.size() - 1;
      std::size_t i = static_cast<std::size_t>(hashOf(text)) & mask;
      std::size_t run = 0;
      for (;;) {
        const std::int32_t id = slots_[i];
        if (id == kEmpty) break;
        if (pool_.at(id) == text) return id;
        i = (i + 1) & mask;
        ++run;
      }
      if (run >= kLongProbeRun && !strong_) {
        strong_ = true;
        rehash(slots_.size());
        continue;
      }
      const std::int32_t id = pool_.append(text);
      slots_[i] = id;
      if (static_cast<std::size_t>(pool_.size()) * 2 > slots_.size()) rehash(slots_.size() * 2);
      return id;
    }
  }

  //! The id of `text`, or -1 when it has not been interned.
  std::int32_t find(std::string_view text) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hashOf(text)) & mask;
    for (;;) {
      const std::int32_t id = slots_[i];
      if (id == kEmpty) return -1;
      if (pool_.at(id) == text) return id;
      i = (i + 1) & mask;
    }
  }

  const TextPool& pool() const noexcept { return pool_; }
  //! Whether the table has switched to the strong hash.
  bool strong() const noexcept { return strong_; }

 private:
  static constexpr std::int32_t kEmpty = -1;
  std::uint64_t hashOf(std::string_view text) const noexcept {
    return strong_ ? strongHash(text, seed_, ~seed_) : hashBytes(text, seed_);
  }
  void rehash(std::size_t slotCount) {
    std::vector<std::int32_t> bigger(slotCount, kEmpty);
    const std::size_t mask = bigger.size() - 1;
    for (std::int32_t id = 0; id < pool_.size(); ++id) {
      std::size_t i = static_cast<std::size_t>(hashOf(pool_.at(id))) & mask;
      while (bigger[i] != kEmpty) i = (i + 1) & mask;
      bigger[i] = id;
    }
    slots_.swap(bigger);
  }
  TextPool pool_;
  std::vector<std::int32_t> slots_;
  std::uint64_t seed_;
  bool strong_ = false;
};

}  // namespace tallymill
