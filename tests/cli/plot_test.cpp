// tallymill-cli --plot in process: its options, the chart beside the table, the lines it writes,
// and the files it refuses to replace.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QChart>
#include <QDateTime>
#include <QImage>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "chart/chart_build.h"
#include "cli/cli.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

CliRun run(std::vector<std::string> args, const cli::PlotObserver& observer = {}) {
  args.insert(args.begin(), "tallymill-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  CliRun r;
  r.status = cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err, false, observer);
  r.out = out.str();
  r.err = err.str();
  return r;
}

//! Events over three weeks and two dyads.
struct Files {
  ScratchDir dir;
  std::string events = dir.file("events.txt");
  std::string scale = dir.file("scale.txt");
  Files() {
    writeBytes(events,
               "930105,USA,ISR,10\r\n930107,USA,EGY,20\r\n930112,EGY,ISR,10\r\n930119,USA,ISR,20\r\n"
               "930120,ISR,USA,20\r\n");
    writeBytes(scale, "10,1.5\r\n20,-2.5\r\n");
  }
  std::vector<std::string> with(std::vector<std::string> more) const {
    std::vector<std::string> args = {"--events", events, "--scale", scale, "--dyad",
                                     "USA",      "ISR",  "--dyad",  "All", "ISR"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

//! The weekly table of those files.
const char* const kWeekly =
    "\"Date\",\"USA--ISR\",\"All--ISR\"\r\n1/5/1993,1.5,1.5\r\n1/12/1993,0,1.5\r\n1/19/1993,-2.5,-2.5\r\n"
    "1/26/1993,0,0\r\n";

//! Pixels that are not the white page.
int inkedPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
  }
  return count;
}

TEST(CliPlot, UsageErrorsExitTwoAndWriteNothing) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  const std::string png = f.dir.file("c.png");
  struct Row {
    std::vector<std::string> more;
    std::string message;
  };
  const std::vector<std::string> weekly = {"--period", "1 Week", "--out", out};
  const auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> range = {"--period", "Range", "--min", "3", "--max", "5", "--out", out};
  const Row rows[] = {
      {plus(weekly, {"--plot-size", "800x600"}), "--plot-size is for --plot only"},
      {plus(weekly, {"--plot-average-only"}), "--plot-average-only is for --plot only"},
      {plus(weekly, {"--plot-days", "3"}), "--plot-days is for --plot only"},
      {plus(weekly, {"--plot", f.dir.file("c.jpg")}),
       "--plot FILE must end in .png or .svg, not " + f.dir.file("c.jpg")},
      {plus(weekly, {"--plot", "-"}), "--plot FILE must end in .png or .svg, not -"},
      {plus({"--period", "1 Week", "--out", png}, {"--plot", png}), "--plot and --out name the same file"},
      {plus(weekly, {"--plot", png, "--plot", png}), "--plot is given twice"},
      {plus(weekly, {"--plot", png, "--plot-size", "15x600"}),
       "--plot-size needs WIDTHxHEIGHT in pixels, each from 16 to 8192, not 15x600"},
      {plus(weekly, {"--plot", png, "--plot-size", "800x8193"}),
       "--plot-size needs WIDTHxHEIGHT in pixels, each from 16 to 8192, not 800x8193"},
      {plus(weekly, {"--plot", png, "--plot-size", "800"}),
       "--plot-size needs WIDTHxHEIGHT in pixels, each from 16 to 8192, not 800"},
      {plus(weekly, {"--plot", png, "--plot-size", "+800x600"}),
       "--plot-size needs WIDTHxHEIGHT in pixels, each from 16 to 8192, not +800x600"},
      {plus(weekly, {"--plot", png, "--plot-average", "0"}),
       "--plot-average needs a whole number of periods, 1 or more, not 0"},
      {plus(weekly, {"--plot", png, "--plot-average", "2.5"}),
       "--plot-average needs a whole number of periods, 1 or more, not 2.5"},
      {plus(weekly, {"--plot", png, "--plot-average-only"}), "--plot-average-only needs --plot-average K"},
      {plus(weekly, {"--plot", png, "--plot-days", "7"}), "--plot-days is for --period Range only"},
      {plus(range, {"--plot", png}), "--plot with --period Range needs --plot-days N"},
      {plus(range, {"--plot", png, "--plot-days", "6"}), "--plot-days must be a length from --min to --max"},
      {plus(range, {"--plot", png, "--plot-days", "2"}), "--plot-days must be a length from --min to --max"},
      {plus(weekly, {"--plot"}), "--plot needs a value"},
      {plus(weekly, {"--plot-title", "Figure 1"}), "--plot-title is for --plot only"},
      {plus(weekly, {"--plot", png, "--plot-title", ""}), "--plot-title needs a text"},
      {plus(weekly, {"--plot", png, "--plot-title", "a", "--plot-title", "b"}), "--plot-title is given twice"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const CliRun r = run(f.with(row.more));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tallymill-cli: " + row.message + "\nTry 'tallymill-cli --help'.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(png));
}

TEST(CliPlot, DrawsTheChartOfTheTableWrittenAtTheSizeAsked) {
  Files f;
  for (const char* name : {"c.png", "c.SVG"}) {
    SCOPED_TRACE(name);
    const std::string out = f.dir.file("t.txt");
    const std::string chart = f.dir.file(name);
    const CliRun r = run(f.with({"--period", "1 Day", "--out", out, "--plot", chart, "--plot-size", "640x360"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, out + " Successfully Created\nChart " + chart + " Successfully Created\n");
    if (name[2] == 'p') {
      QImage image;
      ASSERT_TRUE(image.load(QString::fromStdString(chart), "PNG"));
      EXPECT_EQ(image.size(), QSize(640, 360));
      EXPECT_GT(inkedPixels(image), 640 * 360 / 50);
    } else {
      const std::string svg = readBytes(chart);
      EXPECT_NE(svg.find("viewBox=\"0 0 640 360\""), std::string::npos);
      EXPECT_NE(svg.find("<polyline"), std::string::npos);
    }
  }
}

TEST(CliPlot, ChartHoldsTheCellsOfTheTableAndItsAverage) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  std::vector<PlottedSeries> seen;
  const auto observe = [&](const QChart& chart) { seen = plottedSeries(chart); };
  const CliRun r =
      run(f.with({"--period", "1 Week", "--out", out, "--plot", f.dir.file("c.png"), "--plot-average", "2"}), observe);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readBytes(out), kWeekly);
  ASSERT_EQ(seen.size(), 4u);
  const auto x = [](int day) { return chartX(dateFromParts(1993, 1, day)); };
  EXPECT_TRUE(seen[0] ==
              (PlottedSeries{"USA -- ISR", {{x(5), 1.5}, {x(12), 0.0}, {x(19), -2.5}, {x(26), 0.0}}, false}));
  EXPECT_TRUE(seen[1] ==
              (PlottedSeries{"USA -- ISR, 2-period average", {{x(12), 0.75}, {x(19), -1.25}, {x(26), -1.25}}, true}));
  EXPECT_EQ(seen[2].points, (QList<QPointF>{{x(5), 1.5}, {x(12), 1.5}, {x(19), -2.5}, {x(26), 0.0}}));
  EXPECT_EQ(seen[3].points, (QList<QPointF>{{x(12), 1.5}, {x(19), -0.5}, {x(26), -1.25}}));

  // A title of one's own, in the chart and the SVG's title, with the average as asked.
  QString title, valueAxis;
  const std::string svg = f.dir.file("c.svg");
  run(f.with({"--period", "1 Week", "--out", out, "--plot", svg, "--plot-average", "2", "--plot-title",
              "Figure 1: \xC3\x89gypte & <Israel>"}),
      [&](const QChart& chart) {
        title = plainTitle(chart);
        valueAxis = chart.axes(Qt::Vertical).front()->titleText();
      });
  EXPECT_EQ(title, QString::fromUtf8("Figure 1: \xC3\x89gypte & <Israel>"));
  EXPECT_EQ(valueAxis, QStringLiteral("Sum of Scale Values (scale.txt)"));
  EXPECT_NE(readBytes(svg).find("<title>Figure 1: \xC3\x89gypte &amp; &lt;Israel&gt;</title>"), std::string::npos);

  // Instead of the lines.
  run(f.with({"--period", "1 Week", "--out", out, "--plot", f.dir.file("c.png"), "--plot-average", "2",
              "--plot-average-only"}),
      observe);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].average && seen[1].average);
}

TEST(CliPlot, ABreakdownDrawsALinePerDyadAndClass) {
  // Code 10 alone is of class "ten"; code 20 is of none. USA--ISR: 10 on 1/5; All--ISR: 10 on
  // 1/5 and 1/12.
  Files f;
  const std::string classes = f.dir.file("classes.csv");
  writeBytes(classes, "10,ten\n");
  std::vector<PlottedSeries> seen;
  QString title;
  const CliRun r =
      run(f.with({"--period", "1 Week", "--by", classes, "--out", f.dir.file("t.txt"), "--plot", f.dir.file("c.png")}),
          [&](const QChart& chart) {
            seen = plottedSeries(chart);
            title = plainTitle(chart);
          });
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(seen.size(), 2u);
  const auto x = [](int day) { return chartX(dateFromParts(1993, 1, day)); };
  EXPECT_TRUE(seen[0] ==
              (PlottedSeries{"USA -- ISR: ten", {{x(5), 1.5}, {x(12), 0.0}, {x(19), 0.0}, {x(26), 0.0}}, false}));
  EXPECT_TRUE(seen[1] ==
              (PlottedSeries{"All -- ISR: ten", {{x(5), 1.5}, {x(12), 1.5}, {x(19), 0.0}, {x(26), 0.0}}, false}));
  EXPECT_TRUE(title.contains(QStringLiteral("Breakdown by ") + QString::fromStdString(classes))) << title.toStdString();
}

TEST(CliPlot, TableToStandardOutputAndChartToAFile) {
  Files f;
  const std::string chart = f.dir.file("c.png");
  const CliRun r = run(f.with({"--period", "1 Week", "--out", "-", "--plot", chart}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kWeekly);
  EXPECT_EQ(r.err, "Table Written to Standard Output.\nChart " + chart + " Successfully Created\n");
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(chart), "PNG"));
  EXPECT_EQ(image.size(), QSize(cli::kDefaultPlotWidth, cli::kDefaultPlotHeight));
}

TEST(CliPlot, RangeDrawsTheLengthChosen) {
  Files f;
  const std::string stem = f.dir.file("r");
  std::vector<PlottedSeries> seen;
  const CliRun r = run(f.with({"--period", "Range", "--min", "6", "--max", "8", "--out", stem, "--plot",
                               f.dir.file("c.svg"), "--plot-days", "7"}),
                       [&](const QChart& chart) {
                         seen = plottedSeries(chart);
                         EXPECT_EQ(chart.title(), QStringLiteral("events.txt, 7 Days"));
                       });
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(seen.size(), 2u);
  const auto x = [](int day) { return chartX(dateFromParts(1993, 1, day)); };
  EXPECT_EQ(seen[0].points, (QList<QPointF>{{x(5), 1.5}, {x(12), 0.0}, {x(19), -2.5}}));
}

TEST(CliPlot, NeverReplacesAFileOfItsOwnRun) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  // An event file named like a picture, and a picture name that links to the table.
  const std::string events = f.dir.file("events.png");
  writeBytes(events, readBytes(f.events));
  const std::string link = f.dir.file("link.svg");
  ASSERT_EQ(::symlink(out.c_str(), link.c_str()), 0);
  struct Row {
    std::vector<std::string> args;
    std::string chart;
    std::string reason;
  };
  const Row rows[] = {
      {{"--events", events, "--scale", f.scale, "--dyad", "USA", "ISR", "--period", "1 Day", "--out", out, "--plot",
        events},
       events,
       "It Is an Input File"},
      {f.with({"--period", "1 Day", "--out", out, "--plot", link}), link, "It Is the Table File"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    const CliRun r = run(row.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, out + " Successfully Created\nChart " + row.chart + " Not Created.  " + row.reason + ".\n");
  }
  EXPECT_EQ(readBytes(events), readBytes(f.events));
  EXPECT_EQ(readBytes(link).substr(0, 6), "\"Date\"");
}

TEST(CliPlot, ChartRefusalsExitOne) {
  Files f;
  const std::string out = f.dir.file("t.txt");
  const std::string missing = f.dir.file("no/such/c.png");
  // The table is written; the chart cannot be.
  CliRun r = run(f.with({"--period", "1 Day", "--out", out, "--plot", missing}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, out + " Successfully Created\nChart " + missing + " Not Created.  Folder Does Not Exist.\n");
  // No table, no chart.
  const std::string chart = f.dir.file("c.png");
  r = run({"--events", f.dir.file("none.txt"), "--scale", f.scale, "--dyad", "USA", "ISR", "--period", "1 Day", "--out",
           f.dir.file("u.txt"), "--plot", chart});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Data Input Cancelled.  " + f.dir.file("none.txt") +
                       " Could Not Be Read: File Does Not Exist.\nChart " + chart +
                       " Not Created.  Its Table Was Not Written.\n");
  EXPECT_FALSE(std::filesystem::exists(chart));
}

}  // namespace
}  // namespace tallymill
