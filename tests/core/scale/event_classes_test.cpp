// The classes of event codes: the built-in quad and penta tables at their boundaries, a code's
// own root, and the longest prefix of a table.

#include "scale/event_classes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tallymill {
namespace {

const std::vector<std::string> kFolders = {TALLYMILL_SOURCE_SCALES};

//! The class text of `code` in `table`, or "-" for none.
std::string classOf(const EventClasses& table, std::string_view code) {
  const auto c = table.tableClassOf(code);
  return c ? table.classes[static_cast<std::size_t>(*c)] : "-";
}

TEST(EventClasses, TheBuiltInTablesAtTheirBoundaries) {
  const auto quad = classesNamed("quad", kFolders);
  const auto penta = classesNamed("penta", kFolders);
  ASSERT_TRUE(quad) << statusLine(quad.refusal());
  ASSERT_TRUE(penta) << statusLine(penta.refusal());
  EXPECT_EQ(quad->name, "Quad Class");
  EXPECT_EQ(quad->classes, (std::vector<std::string>{"verbal-cooperation", "material-cooperation", "verbal-conflict",
                                                     "material-conflict"}));
  EXPECT_EQ(penta->classes, (std::vector<std::string>{"neutral", "verbal-cooperation", "material-cooperation",
                                                      "verbal-conflict", "material-conflict"}));
  struct Row {
    const char* code;
    const char* quad;
    const char* penta;
  };
  const Row rows[] = {
      {"01", "verbal-cooperation", "neutral"},
      {"0211", "verbal-cooperation", "neutral"},
      {"03", "verbal-cooperation", "verbal-cooperation"},
      {"057", "verbal-cooperation", "verbal-cooperation"},
      {"06", "material-cooperation", "material-cooperation"},
      {"0874", "material-cooperation", "material-cooperation"},
      {"09", "material-cooperation", "verbal-conflict"},
      {"10", "verbal-conflict", "verbal-conflict"},
      {"138", "verbal-conflict", "verbal-conflict"},
      {"145", "verbal-conflict", "material-conflict"},
      {"15", "material-conflict", "material-conflict"},
      {"204", "material-conflict", "material-conflict"},
      // No CAMEO root: counted in no class.
      {"00", "-", "-"},
      {"21", "-", "-"},
      {"1", "-", "-"},
      {"", "-", "-"},
      {"x01", "-", "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(classOf(*quad, row.code), row.quad);
    EXPECT_EQ(classOf(*penta, row.code), row.penta);
  }
}

TEST(EventClasses, ACodesOwnClass) {
  EXPECT_EQ(ownClassOf(ClassKind::kRoot, "0111"), "01");
  EXPECT_EQ(ownClassOf(ClassKind::kRoot, "223"), "22");  // a WEIS cue category
  EXPECT_EQ(ownClassOf(ClassKind::kRoot, "7"), std::nullopt);
  EXPECT_EQ(ownClassOf(ClassKind::kCode, "7"), "7");
  EXPECT_EQ(ownClassOf(ClassKind::kTable, "7"), std::nullopt);
  const auto root = classesNamed("root", {});
  ASSERT_TRUE(root);
  EXPECT_EQ(root->kind, ClassKind::kRoot);
  EXPECT_TRUE(root->source.empty());
}

TEST(EventClasses, TheExactCodeThenTheLongestPrefixWins) {
  const auto table = parseClassBytes("1*,one\n*,any\n12*,twelve\n123,exact\n12,short\n", "t.csv");
  ASSERT_TRUE(table) << statusLine(table.refusal());
  EXPECT_EQ(table->classes, (std::vector<std::string>{"one", "any", "twelve", "exact", "short"}));
  struct Row {
    const char* code;
    const char* cls;
  };
  const Row rows[] = {{"123", "exact"}, {"1234", "twelve"}, {"12", "short"}, {"124", "twelve"},
                      {"13", "one"},    {"1", "one"},       {"2", "any"},    {"", "any"}};
  for (const Row& row : rows) EXPECT_EQ(classOf(*table, row.code), row.cls) << row.code;
}

}  // namespace
}  // namespace tallymill
