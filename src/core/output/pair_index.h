#pragma once
// A map of 64-bit keys to dense numbers 0, 1, 2, ... in the order the keys are first met, in
// two flat arrays (open addressing, linear probing), so that finding or adding a key allocates
// nothing but when the table grows. The hash is seeded, so that no file can choose its
// collisions.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/text_pool.h"

namespace tallymill {

class PairIndex {
 public:
  explicit PairIndex(std::uint64_t seed, std::size_t expected = 0) : seed_(seed) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    keys_.assign(capacity, 0);
    numbers_.assign(capacity, -1);
  }

  //! The number of `key`, and whether it is new (then it is the count of keys before it).
  std::pair<std::int32_t, bool> findOrAdd(std::uint64_t key) {
    std::size_t mask = keys_.size() - 1;
    std::size_t at = slot(key) & mask;
    while (numbers_[at] >= 0) {
      if (keys_[at] == key) return {numbers_[at], false};
      at = (at + 1) & mask;
    }
    const auto number = static_cast<std::int32_t>(size_);
    ++size_;
    if (size_ * 2 > keys_.size()) {
      grow();
      mask = keys_.size() - 1;
      at = slot(key) & mask;
      while (numbers_[at] >= 0) at = (at + 1) & mask;
    }
    keys_[at] = key;
    numbers_[at] = number;
    return {number, true};
  }

  //! A hint to bring the slot of `key` into the cache ahead of its findOrAdd.
  void prefetch(std::uint64_t key) const {
#if defined(__GNUC__)
    const std::size_t at = slot(key) & (keys_.size() - 1);
    __builtin_prefetch(keys_.data() + at);
    __builtin_prefetch(numbers_.data() + at);
#else
    (void)key;
#endif
  }

  std::size_t size() const { return size_; }

 private:
  std::size_t slot(std::uint64_t x) const { return static_cast<std::size_t>(mixBits(x ^ seed_)); }

  void grow() {
    std::vector<std::uint64_t> keys(keys_.size() * 2, 0);
    std::vector<std::int32_t> numbers(numbers_.size() * 2, -1);
    const std::size_t mask = keys.size() - 1;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (numbers_[i] < 0) continue;
      std::size_t at = slot(keys_[i]) & mask;
      while (numbers[at] >= 0) at = (at + 1) & mask;
      keys[at] = keys_[i];
      numbers[at] = numbers_[i];
    }
    keys_ = std::move(keys);
    numbers_ = std::move(numbers);
  }

  std::uint64_t seed_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::int32_t> numbers_;
  std::size_t size_ = 0;
};

}  // namespace tallymill
