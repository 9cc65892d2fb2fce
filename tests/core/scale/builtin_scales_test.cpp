// The built-in scale tables: found by name in a list of folders, never outside them, and the
// tables in the repository load as the tables they are.

#include "scale/builtin_scales.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "real_data.h"
#include "scale/scale_file.h"
#include "test_files.h"

namespace tallymill {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

const std::string kSourceScales = TALLYMILL_SOURCE_SCALES;

//! Two folders of tables: `first` holds x, y and a folder named d.csv; `second` holds x and z.
struct Folders {
  ScratchDir dir;
  std::string first = dir.file("first");
  std::string second = dir.file("second");
  std::string outside = dir.file("secret.csv");
  Folders() {
    fs::create_directories(first);
    fs::create_directories(second);
    fs::create_directories(first + "/d.csv");
    writeBytes(first + "/x.csv", "1,1\n");
    writeBytes(first + "/y.csv", "1,2\n");
    writeBytes(second + "/x.csv", "1,3\n");
    writeBytes(second + "/z.csv", "1,4\n");
    writeBytes(outside, "1,5\n");
    fs::create_symlink(second + "/z.csv", first + "/linked.csv");
  }
};

TEST(BuiltinScales, NamesFindTheFirstFolderThatHoldsTheTable) {
  Folders f;
  const std::vector<std::string> folders = {"", f.dir.file("missing"), f.first, f.second};
  struct Row {
    const char* name;
    std::optional<std::string> found;
  };
  const Row rows[] = {
      {"x", f.first + "/x.csv"},  // the first folder wins
      {"x.csv", f.first + "/x.csv"}, {"y", f.first + "/y.csv"},
      {"z", f.second + "/z.csv"},    {"linked", f.first + "/linked.csv"},  // a link to a table is a table
      {"d", std::nullopt},                                                 // a folder is not a table
      {"nothing", std::nullopt},     {"X", std::nullopt},                  // names are exact
      {"x.CSV", std::nullopt},       {"", std::nullopt},
      {"csv", std::nullopt},         {".csv", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(findBuiltinScale(r.name, folders), r.found);
  }
  EXPECT_EQ(findBuiltinScale("x", {}), std::nullopt);
}

TEST(BuiltinScales, ANameCannotReachOutsideTheFolders) {
  Folders f;
  // secret.csv lies one level above the folders: no name may lead there, nor anywhere else.
  for (const char* name : {"../secret", "../secret.csv", "..", ".", "..csv", "...", ".secret", "first/../secret",
                           "/etc/passwd", "x\n", "x y", "x\\y", "~", "$HOME", "x*", "%2e%2e"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(findBuiltinScale(name, {f.first, f.second}), std::nullopt);
  }
}

TEST(BuiltinScales, AScaleArgumentIsANameOnlyWhenItNamesNoFile) {
  Folders f;
  const std::vector<std::string> folders = {f.first};
  const fs::path before = fs::current_path();
  fs::current_path(f.second);  // holds x.csv and z.csv, but no file named x or y
  struct Row {
    std::string value;
    std::string path;
  };
  const Row rows[] = {
      {"x", f.first + "/x.csv"},         // no file x here: the built-in table
      {"y.csv", f.first + "/y.csv"},     // no file y.csv here either
      {"x.csv", "x.csv"},                // the file in the current folder comes first
      {"nothing", "nothing"},            // no table of that name: left for the reader to refuse
      {"./x", "./x"},                    // a path is a path, even where nothing is
      {f.first + "/y", f.first + "/y"},  // likewise an absolute one
      {"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(scaleArgumentPath(r.value, folders), r.path);
  }
  fs::create_directory("y");  // anything at the path, a folder too, is the user's
  EXPECT_EQ(scaleArgumentPath("y", folders), "y");
  fs::create_symlink("dangling-target", "x");
  EXPECT_EQ(scaleArgumentPath("x", folders), "x");
  fs::current_path(before);
}

TEST(BuiltinScales, AProgramInTheBuildTreeAlsoSearchesTheSourceTree) {
  // This test runs from the build tree: first the folder beside an installed program, then the
  // source tree's tables, which is the one that exists.
  const std::vector<std::string> folders = builtinScaleFolders();
  ASSERT_EQ(folders.size(), 2u);
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(folders[0], (exe.parent_path().parent_path() / "share/tallymill/scales").string());
  EXPECT_EQ(folders[1], kSourceScales);
  EXPECT_EQ(builtinScaleFolder(), kSourceScales);
  EXPECT_EQ(findBuiltinScale("weis-goldstein", folders), kSourceScales + "/weis-goldstein.csv");
}

TEST(BuiltinScales, TheTablesLoadAsWhatTheyAre) {
  struct Row {
    const char* name;
    std::size_t codes;
    bool bySpelling;
    const char* code;
    float value;
  };
  const Row rows[] = {
      {"weis-goldstein", 109, false, "223", -10.0f},
      {"cameo-goldstein-keds", 276, true, "016", 3.4f},
      {"cameo-goldstein-icews", 312, true, "016", -5.0f},  // the two CAMEO versions differ here
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto path = findBuiltinScale(r.name, {kSourceScales});
    ASSERT_TRUE(path);
    const Result<ScaleTable> load = loadScaleFile(*path);
    ASSERT_TRUE(load) << statusLine(load.refusal());
    const ScaleTable& t = *load;
    EXPECT_EQ(t.matchBySpelling, r.bySpelling);
    EXPECT_EQ(r.bySpelling ? t.spellings.size() : t.codes.size(), r.codes);
    EXPECT_EQ(t.valueOf(r.code, std::stoi(r.code)), r.value);
    EXPECT_EQ(t.spellingNote.has_value(), r.bySpelling);
  }
}

TEST(BuiltinScales, TheTablesAreTheRealDataBytes) {
  const char* pairs[][2] = {{"weis-goldstein.csv", "weis.goldstein.csv"},
                            {"cameo-goldstein-keds.csv", "cameo.goldstein.keds.csv"},
                            {"cameo-goldstein-icews.csv", "cameo.goldstein.icews.csv"}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(p[0]);
    const std::string ours = readBytes(kSourceScales + "/" + p[0]);
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, readBytes(testing::realData(p[1])));
  }
}

}  // namespace
}  // namespace tallymill
