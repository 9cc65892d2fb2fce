#include "dyads/dyad_file.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace tallymill {
namespace {

using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

DyadList listOf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  DyadList list;
  for (const auto& [s, t] : pairs) {
    list.dyadSources.emplace_back(s);
    list.dyadTargets.emplace_back(t);
  }
  return list;
}

TEST(DyadFile, SavedListReadsBackByteForByte) {
  ScratchDir dir;
  const DyadList list = listOf({{"USA", "ISR"}, {"All", "IRQ"}, {" a, b ", ""}});
  ASSERT_EQ(saveDyadFile(dir.file("d.txt"), list), std::nullopt);
  const std::string bytes = readBytes(dir.file("d.txt"));
  EXPECT_EQ(bytes, "\"USA\",\"ISR\"\r\n\"All\",\"IRQ\"\r\n\" a, b \",\"\"\r\n");
  const auto back = loadDyadFile(dir.file("d.txt"));
  ASSERT_TRUE(back) << statusLine(back.refusal());
  EXPECT_EQ(*back, list);
  // Saving what was read writes the same bytes again.
  ASSERT_EQ(saveDyadFile(dir.file("again.txt"), *back), std::nullopt);
  EXPECT_EQ(readBytes(dir.file("again.txt")), bytes);
}

TEST(DyadFile, HandWrittenListsAndEmptyFiles) {
  const auto hand = parseDyadBytes("  USA ,  ISR\nAll,\tIRQ \n\"USA\",\"All\"\nUSA,ISR\n\n", "d.txt");
  ASSERT_TRUE(hand);
  EXPECT_EQ(*hand, listOf({{"USA", "ISR"}, {"All", "IRQ"}, {"USA", "All"}, {"USA", "ISR"}}));

  const auto empty = parseDyadBytes("", "d.txt");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  const auto blank = parseDyadBytes("\r\n\r\n", "d.txt");
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());

  ScratchDir dir;
  ASSERT_EQ(saveDyadFile(dir.file("none.txt"), DyadList{}), std::nullopt);
  EXPECT_EQ(readBytes(dir.file("none.txt")), "");
}

TEST(DyadFile, RefusedFilesAndDyads) {
  const auto odd = parseDyadBytes("USA,ISR\nIRQ\n", "d.txt");
  ASSERT_FALSE(odd);
  EXPECT_EQ(statusLine(odd.refusal()), "Dyad List Input Cancelled.  d.txt, Record 2: Record Cut Short by End of File.");
  const auto spread = parseDyadBytes("USA\nISR\nIRQ\n", "d.txt");
  ASSERT_FALSE(spread);
  EXPECT_EQ(statusLine(spread.refusal()),
            "Dyad List Input Cancelled.  d.txt, Record 2, Line 3: Record Cut Short by End of File.");
  const auto quote = parseDyadBytes("\"USA,ISR\n", "d.txt");
  ASSERT_FALSE(quote);
  EXPECT_EQ(statusLine(quote.refusal()), "Dyad List Input Cancelled.  d.txt, Record 1: Quote Not Closed.");

  // A code with a double quote could not be read back the same: nothing is written.
  ScratchDir dir;
  writeBytes(dir.file("old.txt"), "keep me");
  const auto refused = saveDyadFile(dir.file("old.txt"), listOf({{"USA", "ISR"}, {"US\"A", "All"}}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(statusLine(*refused),
            dir.file("old.txt") + " Not Created.  Dyad 2 (US\"A -- All) Contains a Double Quote.");
  EXPECT_EQ(readBytes(dir.file("old.txt")), "keep me");
}

TEST(DyadList, EditingKeepsSourcesAndTargetsPaired) {
  DyadList list;
  EXPECT_TRUE(addDyad(list, "A", "B"));
  EXPECT_TRUE(addDyad(list, "B", "A"));
  EXPECT_FALSE(addDyad(list, "A", "B"));
  EXPECT_TRUE(addDyad(list, "a", "B"));
  EXPECT_TRUE(addDyad(list, "", ""));
  EXPECT_EQ(list.dyadCount(), 4);
  EXPECT_TRUE(removeDyadAt(list, 0));
  EXPECT_EQ(list, listOf({{"B", "A"}, {"a", "B"}, {"", ""}}));
  EXPECT_FALSE(removeDyadAt(list, 3));
  EXPECT_FALSE(removeDyadAt(list, -1));
  EXPECT_EQ(list.dyadCount(), 3);
  clearDyads(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(dyadLabel("", ""), " -- ");
  EXPECT_EQ(dyadLabel("USA", "All"), "USA -- All");
  EXPECT_EQ(columnLabel("USA", "All"), "USA--All");
}

}  // namespace
}  // namespace tallymill
