// A long session through the window's handlers, and output faults as the window reports them.
// Every file a session writes must equal, byte for byte, what the first run wrote; a write that
// fails gives one line naming the path and the reason, no success line, and loses nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <QStringList>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/controls.h"
#include "app/handlers.h"
#include "output/request.h"
#include "scratch.h"
#include "scripted_platform.h"

namespace tallymill {
namespace {

using testing::readBytes;
using testing::Scratch;
using testing::writeBytes;

// Controls that keep what the handlers show.
class RecordedControls final : public Controls {
 public:
  std::map<TextBoxId, QString> texts;
  std::map<ListBoxId, QStringList> lists;
  QStringList status;

  void setText(TextBoxId box, const QString& text) override { texts[box] = text; }
  void clearList(ListBoxId list) override { lists[list].clear(); }
  void appendEntries(ListBoxId list, const QStringList& entries) override { lists[list].append(entries); }
  void removeEntry(ListBoxId list, int position) override { lists[list].removeAt(position); }
  void appendStatus(const QString& line) override { status.append(line); }
};

using Lines = std::vector<std::string>;

Lines linesOf(const QStringList& list) {
  Lines out;
  for (const QString& line : list) out.push_back(line.toStdString());
  return out;
}

// Three years of events among a few actors, with codes the scale lists and some it does not.
std::string sessionEvents() {
  const char* actors[] = {"USA", "ISR", "PAL", "EGY", "JOR", "SYR"};
  const char* codes[] = {"010", "042", "111", "223", "999", "063"};
  std::string out;
  char line[64];
  unsigned seed = 7;
  for (int day = 0; day < 1100; ++day) {
    const int y = 93 + day / 365, doy = day % 365;
    const int month = doy / 31 + 1 > 12 ? 12 : doy / 31 + 1, dom = doy % 28 + 1;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245u + 12345u;
      const unsigned r = seed >> 8;
      std::snprintf(line, sizeof line, "%02d%02d%02d,%s,%s,%s\r\n", y % 100, month, dom, actors[r % 6],
                    actors[(r / 6) % 6], codes[(r / 36) % 6]);
      out += line;
    }
  }
  return out;
}

class WindowSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    writeBytes(dir.file("events.csv"), sessionEvents());
    writeBytes(dir.file("scale.csv"), "010,1.5\r\n042,-2.25\r\n111,0.1\r\n223,-10\r\n063,3.4\r\n");
    fillPeriodList(controls);
  }

  QString path(const char* name) const { return QString::fromStdString(dir.file(name)); }

  void load() {
    platform.paths = {path("events.csv"), path("scale.csv")};
    openEventDataFile(state, platform, controls);
    openScaleFile(state, platform, controls);
    ASSERT_TRUE(state.eventsLoaded && state.scaleLoaded) << controls.status.join("\n").toStdString();
  }

  // Adds the dyad of roster rows `source` and `target` (0 is All).
  void addDyad(int source, int target) {
    chooseSource(state, source);
    chooseTarget(state, target);
    addSelectedDyad(state, controls);
  }

  // One Create Output for period row `row`; returns the status lines it appended.
  QStringList run(int row, const QString& target, const QStringList& answers = {}) {
    platform.answers = answers;
    choosePeriod(state, platform, controls, row);
    const qsizetype before = controls.status.size();
    platform.paths = {target};
    createOutput(state, platform, controls);
    return controls.status.mid(before);
  }

  Scratch dir;
  AppState state;
  ScriptedPlatform platform;
  RecordedControls controls;
};

TEST_F(WindowSession, HundredOutputsAndRangesWriteTheSameBytesEveryTime) {
  load();
  addDyad(0, 0);
  addDyad(1, 2);
  addDyad(2, 0);
  addDyad(0, 3);
  ASSERT_EQ(state.dyads.dyadCount(), 4);

  std::map<std::string, std::string> first;  // file name -> the bytes of its first run
  int written = 0;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Between runs: reload both files, and edit the dyads and put them back as they were.
    if (round % 10 == 5) {
      load();
      platform.paths = {path("dyads.txt")};
      saveDyadList(state, platform, controls);
      clearAllDyads(state, controls);
      platform.paths = {path("dyads.txt")};
      openDyadList(state, platform, controls);
      ASSERT_EQ(state.dyads.dyadCount(), 4);
      addDyad(3, 1);
      chooseDyadPosition(state, 4);
      removeSelectedDyad(state, controls);
      ASSERT_EQ(state.dyads.dyadCount(), 4);
    }
    QStringList lines;
    std::vector<std::string> files;
    if (round % 10 == 9) {
      lines = run(9, path("range"), {"5", "9"});
      for (int days = 5; days <= 9; ++days) files.push_back(rangeFileName("range", days));
    } else if (round % 10 == 8) {
      lines = run(8, path("custom.csv"), {"10"});
      files.push_back("custom.csv");
    } else {
      const int row = round % 8;
      const std::string name = "period-" + std::to_string(row) + ".csv";
      lines = run(row, path(name.c_str()));
      files.push_back(name);
    }
    for (const QString& line : lines) EXPECT_FALSE(line.contains("Not Created")) << line.toStdString();
    for (const std::string& name : files) {
      const auto bytes = readBytes(dir.file(name));
      ASSERT_TRUE(bytes) << name;
      ++written;
      const auto [it, isFirst] = first.emplace(name, *bytes);
      if (!isFirst) {
        EXPECT_EQ(*bytes, it->second) << name << " differs from its first run";
      }
      EXPECT_TRUE(lines.contains(QString::fromStdString(dir.file(name)) + " Successfully Created")) << name;
    }
  }
  EXPECT_EQ(written, 80 + 10 + 10 * 5);
  EXPECT_EQ(first.size(), 8u + 1u + 5u);
}

TEST_F(WindowSession, OutputThatCannotBeWrittenLosesNothing) {
  load();
  addDyad(1, 2);
  writeBytes(dir.file("kept.csv"), "kept\r\n");
  writeBytes(dir.file("locked.csv"), "locked\r\n");
  ::chmod(dir.file("locked.csv").c_str(), 0444);
  ::mkdir(dir.file("folder").c_str(), 0755);
  ::symlink(dir.file("nowhere/out.csv").c_str(), dir.file("link.csv").c_str());

  struct Row {
    const char* name;
    std::string reason;
  };
  const Row rows[] = {
      {"missing/out.csv", "Folder Does Not Exist"},
      {"locked.csv", "Read-Only File"},
      {"folder", "Not a Regular File"},
      {"link.csv", "Folder Does Not Exist"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const QStringList lines = run(2, path(r.name));
    EXPECT_EQ(linesOf(lines), Lines{dir.file(r.name) + " Not Created.  " + r.reason + "."});
  }
  EXPECT_EQ(readBytes(dir.file("locked.csv")), "locked\r\n");
  EXPECT_TRUE(::access(dir.file("nowhere").c_str(), F_OK) != 0);

  // A Range that fails at a later length keeps the earlier files and their lines.
  ::mkdir(dir.file(rangeFileName("range", 3)).c_str(), 0755);  // in the way of length 3
  const QStringList lines = run(9, path("range"), {"1", "5"});
  const auto file = [&](int days) { return dir.file(rangeFileName("range", days)); };
  // The note on codes without a scale value follows the last success line.
  EXPECT_EQ(linesOf(lines), (Lines{file(1) + " Successfully Created", file(2) + " Successfully Created",
                                   "25 Counted Events Have No Scale Value and Add 0.  Codes: 999 (25).",
                                   file(3) + " Not Created.  Not a Regular File."}));
  EXPECT_TRUE(readBytes(dir.file(rangeFileName("range", 2))).has_value());
  EXPECT_FALSE(readBytes(dir.file(rangeFileName("range", 4))).has_value());
  EXPECT_EQ(readBytes(dir.file("kept.csv")), "kept\r\n");
}

TEST_F(WindowSession, AnInputFileIsNeverReplacedByATable) {
  load();
  addDyad(1, 2);
  const auto events = readBytes(dir.file("events.csv"));
  ::symlink(dir.file("scale.csv").c_str(), dir.file("link.csv").c_str());
  for (const char* name : {"events.csv", "scale.csv", "link.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(linesOf(run(2, path(name))), Lines{dir.file(name) + " Not Created.  It Is an Input File."});
  }
  EXPECT_EQ(readBytes(dir.file("events.csv")), events);
  // A Range refuses before its first file when a later length would be named like an input.
  ::rename(dir.file("events.csv").c_str(), dir.file(rangeFileName("r", 4)).c_str());
  platform.paths = {QString::fromStdString(dir.file(rangeFileName("r", 4)))};
  openEventDataFile(state, platform, controls);
  EXPECT_EQ(linesOf(run(9, path("r"), {"1", "5"})),
            Lines{dir.file(rangeFileName("r", 4)) + " Not Created.  It Is an Input File."});
  EXPECT_FALSE(readBytes(dir.file(rangeFileName("r", 1))).has_value());
}

TEST_F(WindowSession, InputThatVanishesLeavesTheStateAsItWas) {
  load();
  addDyad(1, 2);
  const auto events = state.events.eventCount();
  const auto text1 = controls.texts[TextBoxId::kText1];
  struct Row {
    const char* name;
    const char* line;
  };
  const Row rows[] = {
      {"gone.csv", " Could Not Be Read: File Does Not Exist."},
      {"", " Could Not Be Read: Not a Regular File."},  // the folder itself
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const QString p = *r.name ? path(r.name) : QString::fromStdString(dir.path().string());
    platform.paths = {p, p, p};
    openEventDataFile(state, platform, controls);
    EXPECT_EQ(controls.status.last(), "Data Input Cancelled.  " + p + r.line);
    openScaleFile(state, platform, controls);
    EXPECT_EQ(controls.status.last(), "Scale Value Input Cancelled.  " + p + r.line);
    openDyadList(state, platform, controls);
    EXPECT_EQ(controls.status.last(), "Dyad List Input Cancelled.  " + p + r.line);
  }
  EXPECT_EQ(state.events.eventCount(), events);
  EXPECT_EQ(state.dyads.dyadCount(), 1);
  EXPECT_TRUE(state.eventsLoaded && state.scaleLoaded && !state.dyads.empty());
  EXPECT_EQ(controls.texts[TextBoxId::kText1], text1);
}

}  // namespace
TEST_F(WindowSession, ACancelledCreateOutputWritesNothingAndKeepsTheLastChart) {
  load();
  addDyad(1, 2);
  ASSERT_EQ(linesOf(run(2, path("weekly.csv"))).front(), dir.file("weekly.csv") + " Successfully Created");
  const auto chart = state.chartTables;
  platform.cancelWork = true;
  EXPECT_EQ(linesOf(run(2, path("stopped.csv"))), Lines{dir.file("stopped.csv") + " Not Created.  Creation Stopped."});
  EXPECT_EQ(linesOf(run(9, path("range"), {"1", "5"})),
            Lines{dir.file(rangeFileName("range", 1)) + " Not Created.  Creation Stopped."});
  EXPECT_EQ(state.chartTables, chart);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);  // the inputs and weekly.csv
  platform.cancelWork = false;
  EXPECT_EQ(linesOf(run(2, path("stopped.csv"))).front(), dir.file("stopped.csv") + " Successfully Created");
}

TEST_F(WindowSession, ACancelledLoadStopsAndLeavesTheStateAsItWas) {
  load();
  addDyad(1, 2);
  const auto events = state.events.eventCount();
  const auto text1 = controls.texts[TextBoxId::kText1];
  const QString other = path("other.csv");
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += "960315,AAA,BBB,042\n";
  testing::writeBytes(other.toStdString(), bytes);
  platform.cancelWork = true;
  platform.paths = {other};
  openEventDataFile(state, platform, controls);
  EXPECT_EQ(controls.status.last(), "Data Input Cancelled.  " + other + " Reading Stopped.");
  EXPECT_EQ(state.events.eventCount(), events);
  EXPECT_EQ(controls.texts[TextBoxId::kText1], text1);
  EXPECT_TRUE(state.eventsLoaded);
  platform.cancelWork = false;
  platform.paths = {other};
  openEventDataFile(state, platform, controls);
  EXPECT_EQ(state.events.eventCount(), 1000);
}

}  // namespace tallymill
