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

TEST(Interning, ShortTextsGetOneIdWhicheverWayTheyAreLookedUp) {
  // Texts that differ only in their length, their last byte or a byte past sixteen, each held
  // with other bytes after it (which the first-slot look-up reads and must not count), looked
  // up by either way in turn, before and after the table switched to the strong hash.
  const std::string texts[] = {"",
                               "A",
                               std::string("A\0", 2),
                               "AB",
                               "ABC",
                               "ABCDEFGH",
                               "ABCDEFGI",
                               "ABCDEFGHI",
                               "ABCDEFGHIJKLMNOP",
                               "ABCDEFGHIJKLMNOQ",
                               "ABCDEFGHIJKLMNOPQ",
                               "ABCDEFGHIJKLMNOPR"};
  const std::vector<std::string> crafted = codesCollidingInAChunk();
  ChunkInterner table(kSeed);
  std::vector<std::string> held;  // each text followed by sixteen bytes of its own
  for (const std::string& text : texts) held.push_back(text + "ZYXWVUTSRQPONMLK");
  std::int32_t next = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    if (round == 2) {
      // Then the crafted codes, which switch the table.
      for (const std::string& code : crafted) {
        ASSERT_EQ(table.intern(code.data(), code.size(), code.data() + code.size()), next++);
      }
      ASSERT_TRUE(table.strong());
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
      const char* p = held[i].data();
      const std::size_t n = texts[i].size();
      const std::int32_t want = round == 0 ? next : static_cast<std::int32_t>(i);
      const bool shortWay = n <= 16 && (static_cast<std::size_t>(round) + i) % 2 == 0;
      EXPECT_EQ(shortWay ? table.internShort(p, n, p + held[i].size()) : table.intern(p, n, p + held[i].size()), want)
          << i;
      if (round == 0) ++next;
    }
  }
  ASSERT_EQ(table.texts().size(), next);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(table.texts().at(static_cast<std::int32_t>(i)), texts[i]);
  }

  // Texts whose bytes are alike but whose lengths differ, under a seed that gives them one
  // first slot: the short way tells them apart too.
  std::uint64_t seed = kSeed;
  while (ChunkInterner::fastHash('A', 0, 1, seed) >> 56 != ChunkInterner::fastHash('A', 0, 2, seed) >> 56) ++seed;
  ChunkInterner twins(seed);
  const std::string a = held[1], aNul = held[2];
  EXPECT_EQ(twins.internShort(a.data(), 1, a.data() + a.size()), 0);
  EXPECT_EQ(twins.internShort(aNul.data(), 2, aNul.data() + aNul.size()), 1);
  EXPECT_EQ(twins.internShort(a.data(), 1, a.data() + a.size()), 0);
  EXPECT_EQ(twins.internShort(aNul.data(), 2, aNul.data() + aNul.size()), 1);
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
