// Interning stays fast on codes crafted to fall into one slot: the tables switch to the strong
// hash, and what a file loads as never depends on the seed.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/chunk_interner.h"
#include "events/event_file.h"

namespace tallymill {
namespace {

constexpr std::uint64_t kSeed = 0x5EED5EED12345678ULL;

//! `count` distinct eight-letter codes whose hash under kSeed has the same bits under `mask`,
//! found by trying codes in turn; `hash` gives the hash a table uses.
template <class Hash>
std::vector<std::string> craftedCodes(std::size_t count, std::uint64_t mask, Hash hash) {
  std::vector<std::string> codes;
  std::uint64_t want = 0;
  bool haveWant = false;
  for (std::uint64_t n = 0; codes.size() < count; ++n) {
    std::string code(8, 'A');
    for (std::size_t i = 0, x = n; i < 8; ++i, x /= 26) code[i] = static_cast<char>('A' + x % 26);
    const std::uint64_t bits = hash(code) & mask;
    if (!haveWant) {
      want = bits;
      haveWant = true;
    }
    if (bits == want) codes.push_back(code);
  }
  return codes;
}

std::vector<std::string> codesCollidingInTheInterner() {
  // The same low twelve bits: one slot for every table of up to 4096 slots.
  return craftedCodes(200, 0xFFF, [](const std::string& c) { return hashBytes(c, kSeed); });
}

std::vector<std::string> codesCollidingInAChunk() {
  // The same top eight bits: one first slot in a chunk's table of 256 slots.
  return craftedCodes(200, std::uint64_t{0xFF} << 56, [](const std::string& c) {
    std::uint64_t low = 0;
    std::memcpy(&low, c.data(), 8);
    return ChunkInterner::fastHash(low, 0, 8, kSeed);
  });
}

TEST(Interning, CraftedCodesSwitchTheTableToTheStrongHashAndKeepTheirIds) {
  const std::vector<std::string> codes = codesCollidingInTheInterner();
  Interner crafted(kSeed), other(kSeed + 1);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    ASSERT_EQ(crafted.intern(codes[i]), static_cast<std::int32_t>(i));
    ASSERT_EQ(other.intern(codes[i]), static_cast<std::int32_t>(i));
  }
  EXPECT_TRUE(crafted.strong());
  EXPECT_FALSE(other.strong());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(crafted.find(codes[i]), static_cast<std::int32_t>(i));
    EXPECT_EQ(crafted.intern(codes[i]), static_cast<std::int32_t>(i));  // found again, not added
  }
  EXPECT_EQ(crafted.find("ZZZZZZZZZ"), -1);
  EXPECT_EQ(crafted.pool().size(), static_cast<std::int32_t>(codes.size()));
}

TEST(Interning, CraftedCodesSwitchAChunksTableToTheStrongHashToo) {
  const std::vector<std::string> codes = codesCollidingInAChunk();
  ChunkInterner crafted(kSeed), other(kSeed + 1);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const char* p = codes[i].data();
      ASSERT_EQ(crafted.intern(p, codes[i].size(), p + codes[i].size()), static_cast<std::int32_t>(i));
      ASSERT_EQ(other.intern(p, codes[i].size(), p + codes[i].size()), static_cast<std::int32_t>(i));
    }
  }
  EXPECT_TRUE(crafted.strong());
  EXPECT_FALSE(other.strong());
}

TEST(Interning, TheLoadedTableDoesNotDependOnTheSeed) {
  // Both layouts: one record a line (read in chunks) and a quoted one (read record by record).
  std::vector<std::string> actors = codesCollidingInTheInterner();
  const std::vector<std::string> chunkActors = codesCollidingInAChunk();
  actors.insert(actors.end(), chunkActors.begin(), chunkActors.end());
  std::string lines, quoted;
  for (std::size_t i = 0; i < 4000; ++i) {
    const std::string& source = actors[(i * 7) % actors.size()];
    const std::string& target = actors[(i * 13 + 5) % actors.size()];
    const std::string code = actors[(i * 3) % actors.size()];
    lines += "9601" + std::to_string(10 + i % 19) + "," + source + "," + target + "," + code + "\n";
    quoted += "\"9601" + std::to_string(10 + i % 19) + "\",\"" + source + "\"," + target + "," + code + "\n";
  }
  for (const std::string* bytes : {&lines, &quoted}) {
    EventReadOptions crafted, other;
    crafted.hashSeed = kSeed;
    other.hashSeed = 0x0123456789ABCDEFULL;
    const auto a = parseEventBytes(*bytes, "events.csv", crafted);
    const auto b = parseEventBytes(*bytes, "events.csv", other);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->eventDates, b->eventDates);
    EXPECT_EQ(a->eventSources, b->eventSources);
    EXPECT_EQ(a->eventTargets, b->eventTargets);
    EXPECT_EQ(a->eventCodes, b->eventCodes);
    ASSERT_EQ(a->actors.actorCount(), b->actors.actorCount());
    for (std::int32_t i = 0; i < a->actors.actorCount(); ++i) EXPECT_EQ(a->actors.at(i), b->actors.at(i));
    ASSERT_EQ(a->codes.size(), b->codes.size());
    for (std::int32_t i = 0; i < a->codes.size(); ++i) EXPECT_EQ(a->codes.spelling(i), b->codes.spelling(i));
  }
}

}  // namespace
}  // namespace tallymill
