// Running out of memory part way through Create Output is one refusal line, never an aborted
// process: the run is made in a child process whose address space is capped.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>

#include "cli/cli.h"
#include "cli/plot.h"
#include "dyads/dyad_list.h"
#include "events/event_file.h"
#include "output/held_lists.h"
#include "output/request.h"
#include "scale/scale_file.h"
#include "scratch.h"

#if defined(__SANITIZE_ADDRESS__)
#define TALLYMILL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLYMILL_UNDER_ASAN 1
#endif
#endif

namespace tallymill {
namespace {

// Runs `work` in a child whose address space is capped at `capMiB` (1.5 GB unless given) and
// returns the text it returned, "bad_alloc" when it threw that, or how the child ended when it
// did not exit.
std::string inCappedChild(const std::function<std::string()>& work, std::size_t capMiB = 1536) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // Two malloc arenas, as tallymill-cli keeps: each thread's own arena would reserve 64 MiB of
    // the capped address space, as many times as threads happen to contend.
    ::mallopt(M_ARENA_MAX, 2);
    const rlimit cap{capMiB << 20, capMiB << 20};
    ::setrlimit(RLIMIT_AS, &cap);
    std::string report;
    try {
      report = work();
    } catch (const std::bad_alloc&) {
      report = "bad_alloc";
    }
    const ssize_t written = ::write(pipeFds[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
  }
  ::close(pipeFds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return std::string("child ended by signal ").append(std::to_string(WTERMSIG(status)));
  return got;
}

// Create Output of `kind` over events nine thousand years apart with 200 dyads, the tables kept
// for a chart as the window keeps them: tables of gigabytes held whole. Returns "ok" or
// "refused" and the run's lines.
std::string runCapped(PeriodKind kind, const std::string& out) {
  return inCappedChild([&] {
    // Every actor a dyad names occurs, so that the run has no line but the refusal.
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += "10000101," + std::to_string(i) + ",B,1\n";
    const auto events = parseEventBytes(bytes + "99991231,A,B,1\n", "ev");
    const Result<ScaleTable> scale = parseScaleBytes("1,2.5\n", "sc");
    DyadList dyads;
    for (int i = 0; i < 200; ++i) addDyad(dyads, std::to_string(i), "All");
    OutputRequest request;
    request.scale = &*scale;
    request.dyads = &dyads;
    PeriodChoice period;
    period.kind = kind;
    period.rangeMinDays = 1;
    period.rangeMaxDays = 3;
    request.period = period;
    request.target.path = out;
    request.keepTables = true;
    const StreamedEvents held = listHeldEvents(*events, request);
    request.lists = &held;
    const OutputOutcome run = createOutput(request);
    std::string report = run.ok ? "ok" : "refused";
    for (const std::string& line : run.lines) {
      report += '\n';
      report += line;
    }
    return report;
  });
}

TEST(MemoryFaults, ARangeThatRunsOutOfMemoryIsRefusedNotAborted) {
#ifdef TALLYMILL_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
  testing::Scratch dir;
  const std::string stem = dir.file("range");
  std::string want = "refused\n";
  want += rangeFileName(stem, 1);
  want += " Not Created.  Not Enough Memory.";
  EXPECT_EQ(runCapped(PeriodKind::kRange, stem), want);
  EXPECT_EQ(dir.names(), std::vector<std::string>{});  // no file, no temporary file
  // A single table is refused by the core in the same words; no front end sees the exception.
  EXPECT_EQ(runCapped(PeriodKind::kOneDay, dir.file("one.txt")),
            "refused\n" + dir.file("one.txt") + " Not Created.  Not Enough Memory.");
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST(MemoryFaults, TheCommandLineToolReportsRunningOutOfMemory) {
#ifdef TALLYMILL_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
  // The table is written a slice at a time, but --plot keeps it whole for the chart.
  if (!cli::plotAvailable()) GTEST_SKIP() << "built without charts";
  testing::Scratch dir;
  const std::string events = dir.file("events.csv"), scale = dir.file("scale.csv"), out = dir.file("one.txt");
  const std::string chart = dir.file("one.svg");
  std::string bytes;  // every actor a dyad names occurs
  for (int i = 0; i < 200; ++i) bytes += "10000101," + std::to_string(i) + ",B,1\n";
  testing::writeBytes(events, bytes + "99991231,A,B,1\n");
  testing::writeBytes(scale, "1,2.5\n");
  const std::string got = inCappedChild([&] {
    std::vector<std::string> args{"tallymill-cli", "--events", events, "--scale", scale, "--period",
                                  "1 Day",         "--out",    out,    "--plot",  chart};
    for (int i = 0; i < 200; ++i) args.insert(args.end(), {"--dyad", std::to_string(i), "All"});
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream stdOut, stdErr;
    const int status = cli::runCli(static_cast<int>(argv.size()), argv.data(), stdOut, stdErr, false);
    return std::to_string(status) + " " + stdErr.str();
  });
  EXPECT_EQ(got, std::to_string(cli::kExitRefused) + " " + out + " Not Created.  Not Enough Memory.\nChart " + chart +
                     " Not Created.  Its Table Was Not Written.\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"events.csv", "scale.csv"}));
}

// Keeps of a table handed to it only what the tests look at: its size, its lines, the first two
// and the last.
class TableEnds : public std::streambuf {
 public:
  std::optional<std::string> take(std::string_view bytes) {
    bytes_ += bytes.size();
    for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
      line_.append(bytes.substr(0, end));
      if (lines_++ < 2) head_.append(line_).append("\n");
      last_.swap(line_);
      line_.clear();
    }
    line_.append(bytes);
    return std::nullopt;
  }
  std::string report() const {
    std::string text = std::to_string(lines_);
    text.append(" lines, ").append(std::to_string(bytes_)).append(" bytes\n").append(head_);
    return text.append("...\n").append(last_);
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char one = static_cast<char>(c);
      take(std::string_view(&one, 1));
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    take(std::string_view(s, static_cast<std::size_t>(n)));
    return n;
  }

 private:
  std::uint64_t bytes_ = 0, lines_ = 0;
  std::string head_, line_, last_;
};

// Events on the first day of 1600 and the last of 9999, 3,068,037 days in all (21 cycles of 400
// years of 146,097 days), daily, for A--B and 29 dyads that match nothing: a table of 368 MB of
// cells and 215 MB of text, written a slice at a time within a cap of 512 MB.
constexpr std::string_view kLongEvents = "16000101,A,B,1\n99991231,A,B,1\n";
constexpr std::size_t kLongCapMiB = 512;
std::string unmatched(int i) { return std::string("N").append(std::to_string(i)); }
std::string longTableReport() {
  std::string zeros;
  for (int i = 0; i < 29; ++i) zeros += ",0";
  std::string header = "\"Date\",\"A--B\"";
  for (int i = 0; i < 29; ++i) header.append(",\"N").append(std::to_string(i)).append("--All\"");
  // Each row is its date, ",0" (",2.5" in the first and the last) and 29 times ",0". The dates
  // of one 400-year cycle, month by month: M/D/YYYY, with 97 leap days, days 1 to 9 of one digit.
  const std::uint64_t monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::uint64_t cycleChars = 0;
  for (std::uint64_t m = 1; m <= 12; ++m) {
    const std::uint64_t common = monthDays[m - 1], leap = m == 2 ? 97 : 0;
    cycleChars += (400 * common + leap) * ((m < 10 ? 1 : 2) + 6) + 400 * (9 + 2 * (common - 9)) + 2 * leap;
  }
  const std::uint64_t rows = 3068037;
  const std::uint64_t bytes = header.size() + 2 + 21 * cycleChars + rows * (2 + 29 * 2 + 2) + 2 * 2;
  std::string report = std::to_string(rows + 1);
  report.append(" lines, ").append(std::to_string(bytes)).append(" bytes\n").append(header);
  report.append("\r\n1/1/1600,2.5").append(zeros).append("\r\n...\n12/31/9999,2.5").append(zeros).append("\r");
  return report;
}

TEST(MemoryFaults, ATableLargerThanMemoryIsWrittenASliceAtATime) {
#ifdef TALLYMILL_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
  const std::string want = longTableReport();
  testing::Scratch dir;
  const std::string events = dir.file("events.csv"), scale = dir.file("scale.csv");
  testing::writeBytes(events, kLongEvents);
  testing::writeBytes(scale, "1,2.5\n");
  // The 29 dyads that count nothing are said so before the table, each actor and then each dyad.
  std::string warnings;
  for (int i = 0; i < 29; ++i) warnings += unmatched(i) + ": No Such Actor.\n";
  for (int i = 0; i < 29; ++i) warnings += "Dyad " + unmatched(i) + "--All Matches No Event.\n";
  // From the lists made as the events are read, and from a table of the events, as the window
  // sums them.
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "--in-memory" : "streamed");
    const std::string got = inCappedChild(
        [&] {
          std::vector<std::string> args{"tallymill-cli", "--events", events, "--scale", scale, "--period",
                                        "1 Day",         "--out",    "-",    "--dyad",  "A",   "B"};
          for (int i = 0; i < 29; ++i) args.insert(args.end(), {"--dyad", unmatched(i), "All"});
          if (inMemory) args.emplace_back("--in-memory");
          std::vector<const char*> argv;
          for (const std::string& a : args) argv.push_back(a.c_str());
          TableEnds ends;
          std::ostream stdOut(&ends);
          std::ostringstream stdErr;
          const int status = cli::runCli(static_cast<int>(argv.size()), argv.data(), stdOut, stdErr, false);
          std::string report = std::to_string(status);
          return report.append(" ").append(stdErr.str()).append(ends.report());
        },
        kLongCapMiB);
    EXPECT_EQ(got, "0 " + warnings + "Table Written to Standard Output.\n" + want);
  }
}

TEST(MemoryFaults, AFileLargerThanMemoryIsRefusedWithItsReason) {
#ifdef TALLYMILL_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
  testing::Scratch dir;
  const std::string path = dir.file("huge-scale.txt");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), off_t{4} << 30), 0);  // four sparse gigabytes
    std::fclose(f);
  }
  const std::string got = inCappedChild([&] {
    const Result<ScaleTable> load = loadScaleFile(path);
    return load ? std::string("loaded") : statusLine(load.refusal());
  });
  EXPECT_EQ(got, "Scale Value Input Cancelled.  " + path + " Could Not Be Read: Not Enough Memory.");
}

}  // namespace
}  // namespace tallymill
