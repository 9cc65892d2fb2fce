// The flat index of pairs: numbers in the order keys are first met, the same number for a key
// met again, through the table's growth and for keys whose hashes collide in a small table.

#include "output/pair_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace tallymill {
namespace {

TEST(PairIndex, NumbersKeysInTheOrderFirstMet) {
  PairIndex index(42);
  EXPECT_EQ(index.findOrAdd(7), (std::pair<std::int32_t, bool>{0, true}));
  EXPECT_EQ(index.findOrAdd(0), (std::pair<std::int32_t, bool>{1, true}));
  EXPECT_EQ(index.findOrAdd(7), (std::pair<std::int32_t, bool>{0, false}));
  EXPECT_EQ(index.findOrAdd(0), (std::pair<std::int32_t, bool>{1, false}));
  EXPECT_EQ(index.size(), 2u);
}

TEST(PairIndex, KeepsEveryNumberThroughGrowth) {
  for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{0x9E3779B97F4A7C15ULL}}) {
    PairIndex index(seed);
    constexpr std::int32_t kKeys = 5000;
    const auto keyOf = [](std::int32_t i) {
      return (std::uint64_t{static_cast<std::uint32_t>(i % 71)} << 32) | static_cast<std::uint32_t>(i / 71);
    };
    for (std::int32_t i = 0; i < kKeys; ++i) {
      ASSERT_EQ(index.findOrAdd(keyOf(i)), (std::pair<std::int32_t, bool>{i, true})) << i;
    }
    for (std::int32_t i = kKeys - 1; i >= 0; --i) {
      ASSERT_EQ(index.findOrAdd(keyOf(i)), (std::pair<std::int32_t, bool>{i, false})) << i;
    }
    EXPECT_EQ(index.size(), static_cast<std::size_t>(kKeys));
  }
}

}  // namespace
}  // namespace tallymill
