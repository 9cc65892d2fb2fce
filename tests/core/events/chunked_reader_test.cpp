// The chunked event reader against the sequential one, table for table.
//
// Every test builds event files, reads them with the sequential reader (the reference) and with
// the chunked reader split into many small chunks, and compares the results whole: every
// column entry, the roster and the code book. Files that the chunked reader must turn down are
// also read through parseEventBytes, which must then give exactly what the sequential reader
// gives, refusal line included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/progress.h"
#include "events/event_chunks.h"
#include "events/event_file.h"
#include "events/event_parse.h"

namespace tallymill {
namespace {

constexpr std::string_view kPath = "/data/events.txt";

void expectSameTables(const EventTable& expected, const EventTable& actual) {
  ASSERT_EQ(expected.eventCount(), actual.eventCount());
  EXPECT_EQ(expected.eventDates, actual.eventDates);
  EXPECT_EQ(expected.eventSources, actual.eventSources);
  EXPECT_EQ(expected.eventTargets, actual.eventTargets);
  EXPECT_EQ(expected.eventCodes, actual.eventCodes);
  ASSERT_EQ(expected.actors.actorCount(), actual.actors.actorCount());
  for (ActorId a = 0; a < expected.actors.actorCount(); ++a) {
    EXPECT_EQ(expected.actors.at(a), actual.actors.at(a)) << "roster entry " << a;
  }
  ASSERT_EQ(expected.codes.size(), actual.codes.size());
  for (CodeId c = 0; c < expected.codes.size(); ++c) {
    EXPECT_EQ(expected.codes.spelling(c), actual.codes.spelling(c)) << "code " << c;
    EXPECT_EQ(expected.codes.value(c), actual.codes.value(c)) << "code " << c;
  }
}

// Reads `bytes` both ways; the chunked reader must take them and agree.
void expectChunkedReadsSame(std::string_view bytes, const ChunkPlan& plan) {
  const FileBytes padded = FileBytes::copyOf(bytes);
  const Result<EventTable> reference = parseEventBytesSequentially(padded.view(), kPath);
  ASSERT_TRUE(reference) << statusLine(reference.refusal());
  const std::optional<EventTable> chunked = parseEventLinesInChunks(padded.view(), EventReadOptions{plan});
  ASSERT_TRUE(chunked.has_value()) << "the chunked reader turned down a file of one record a line";
  expectSameTables(*reference, *chunked);
  // Bytes with nothing after them (an address sanitizer build catches any look beyond the end).
  const auto exact = std::make_unique<char[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), exact.get());
  const std::optional<EventTable> unpadded =
      parseEventLinesInChunks(std::string_view(exact.get(), bytes.size()), EventReadOptions{plan});
  ASSERT_TRUE(unpadded.has_value());
  expectSameTables(*reference, *unpadded);
}

// The public reader, asked for the classic format, must give what the sequential reader gives:
// the same table or the same line.
void expectPublicReadsSame(std::string_view bytes) {
  const FileBytes padded = FileBytes::copyOf(bytes);
  const Result<EventTable> reference = parseEventBytesSequentially(padded.view(), kPath);
  EventReadOptions classic;
  classic.format = EventFormat::kClassic;
  const Result<EventTable> actual = parseEventBytes(padded.view(), kPath, classic);
  ASSERT_EQ(reference.ok(), actual.ok()) << (reference ? statusLine(actual.refusal())
                                                       : statusLine(reference.refusal()));
  if (reference) {
    expectSameTables(*reference, *actual);
  } else {
    EXPECT_EQ(statusLine(reference.refusal()), statusLine(actual.refusal()));
  }
}

// A small chunk size so that a file of a few kilobytes is read in dozens of chunks.
ChunkPlan smallChunks(unsigned threads, std::size_t chunkBytes) {
  ChunkPlan plan;
  plan.threads = threads;
  plan.minChunkBytes = chunkBytes;
  plan.chunksPerThread = 1000;
  return plan;
}

// Deterministic random event files: mt19937 is the same sequence everywhere, and the picks are
// taken with plain remainders rather than the library's distributions, which may differ.
class EventFileMaker {
 public:
  explicit EventFileMaker(std::uint32_t seed) : rng_(seed) {}

  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
  bool chance(std::uint32_t percent) { return below(100) < percent; }

  // One line of four fields without its line end, dates ascending from line to line. A file's
  // first line has no tab before its first comma, which would make it a coder's tab-separated
  // output.
  std::string line(bool first = false) {
    // Codes of every length around the 8 and 16 bytes the chunked reader compares as words.
    static const char* const kActors[] = {"USA",
                                          "ISR",
                                          "PAL",
                                          "usa",
                                          "IRQ",
                                          "IRQGOV",
                                          "All",
                                          "",
                                          "A B",
                                          "\xC3\x89GY",
                                          "Z",
                                          "0",
                                          "US",
                                          "USAGOV",
                                          "\xFF",
                                          "ABCDEFG",
                                          "ABCDEFGH",
                                          "ABCDEFGHI",
                                          "ABCDEFGHIJKLMNO",
                                          "ABCDEFGHIJKLMNOP",
                                          "ABCDEFGHIJKLMNOPQ",
                                          "ABCDEFGHIJKLMNOPR",
                                          "LBNREBHEZ LEBANON SOUTH",
                                          "LBNREBHEZ LEBANON NORTH"};
    static const char* const kCodes[] = {"042",
                                         "42",
                                         "011",
                                         "11",
                                         "223",
                                         "",
                                         "-7",
                                         "+5",
                                         "1e1",
                                         "x12",
                                         "2147483647",
                                         "2147483648",
                                         "031",
                                         "0",
                                         "00000000000000042",
                                         "0000000000000000042"};
    if (chance(30)) advanceDays(1 + static_cast<std::int32_t>(below(3)));
    std::string out;
    if (!first) out.append(blanks());
    out.append(dateText());
    if (!first) out.append(blanks());
    out.push_back(',');
    for (int side = 0; side < 2; ++side) {
      out.append(blanks());
      out.append(kActors[below(std::size(kActors))]);
      out.append(blanks());
      out.push_back(',');
    }
    out.append(blanks());
    out.append(kCodes[below(std::size(kCodes))]);
    out.append(blanks());
    return out;
  }

  // `lines` lines ended by `lineEnd`, the last one ended too when `endLast`.
  std::string file(std::size_t lines, std::string_view lineEnd, bool endLast) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
      out.append(line(i == 0));
      if (i + 1 < lines || endLast) out.append(lineEnd);
    }
    return out;
  }

 private:
  std::string blanks() {
    if (!chance(10)) return "";
    return chance(50) ? " " : (chance(50) ? "\t" : "  \t ");
  }

  // The current day as one of the date forms the reader takes.
  std::string dateText() {
    char text[40];
    switch (below(12)) {
      case 0:
        std::snprintf(text, sizeof text, "%04d%02d%02d", year_, month_, day_);
        break;
      case 1:
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year_, month_, day_);
        break;
      case 2:
        std::snprintf(text, sizeof text, "%02d..............%02d%02d", year_ % 100, month_, day_);
        break;
      default:
        std::snprintf(text, sizeof text, "%02d%02d%02d", year_ % 100, month_, day_);
        break;
    }
    return text;
  }

  void advanceDays(std::int32_t n) {
    static const std::int32_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    day_ += n;
    for (;;) {
      const bool leap = (year_ % 4 == 0 && year_ % 100 != 0) || year_ % 400 == 0;
      const std::int32_t inMonth = kMonthDays[month_ - 1] + (month_ == 2 && leap ? 1 : 0);
      if (day_ <= inMonth) break;
      day_ -= inMonth;
      if (++month_ > 12) {
        month_ = 1;
        ++year_;
      }
    }
  }

  std::mt19937 rng_;
  std::int32_t year_ = 1979, month_ = 1, day_ = 1;
};

TEST(ChunkedEventReader, ReadsRandomFilesOfOneRecordALineAsTheSequentialReaderDoes) {
  struct Layout {
    const char* name;
    std::string_view lineEnd;
    bool endLast;
    std::string_view before;  // a byte-order mark or nothing
    std::string_view after;   // blank lines after the last record
  };
  const Layout layouts[] = {
      {"LF", "\n", true, "", ""},
      {"CR LF", "\r\n", true, "", ""},
      {"no line end after the last record", "\n", false, "", ""},
      {"byte-order mark", "\r\n", true, "\xEF\xBB\xBF", ""},
      {"blank lines after the last record", "\n", true, "", "\n\n  \t\r\n\n"},
      {"blanks after an unended last record", "\r\n", false, "", "  \t"},
  };
  std::uint32_t seed = 20240501;
  for (const Layout& layout : layouts) {
    for (const std::size_t lines : {1U, 2U, 7U, 300U, 2000U}) {
      for (const std::size_t chunkBytes : {1U, 13U, 256U}) {
        SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(lines) + " lines, chunks of " +
                     std::to_string(chunkBytes) + " bytes, seed " + std::to_string(seed));
        EventFileMaker maker(seed++);
        std::string bytes(layout.before);
        bytes.append(maker.file(lines, layout.lineEnd, layout.endLast));
        bytes.append(layout.after);
        expectChunkedReadsSame(bytes, smallChunks(lines % 2 == 0 ? 4 : 3, chunkBytes));
        expectPublicReadsSame(bytes);
      }
    }
  }
}

TEST(ChunkedEventReader, GivesTheSameTableWhateverTheNumberOfThreadsAndChunks) {
  EventFileMaker maker(7);
  const std::string bytes = maker.file(5000, "\n", true);
  for (const unsigned threads : {1U, 2U, 3U, 8U, 64U}) {
    for (const std::size_t chunksPerThread : {1U, 4U, 50U}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(chunksPerThread) + " chunks each");
      ChunkPlan plan;
      plan.threads = threads;
      plan.minChunkBytes = 64;
      plan.chunksPerThread = chunksPerThread;
      expectChunkedReadsSame(bytes, plan);
    }
  }
}

TEST(ChunkedEventReader, ReadsAFileOfSeveralMegabytesWithTheDefaultPlan) {
  EventFileMaker maker(99);
  const std::string bytes = maker.file(200000, "\r\n", true);
  ASSERT_GT(bytes.size(), 3U * ChunkPlan{}.minChunkBytes);
  expectChunkedReadsSame(bytes, ChunkPlan{});
  expectPublicReadsSame(bytes);
}

// Ways to spoil one line of a file. Each either changes how the file reads (the sequential
// reader still takes it) or makes it a refusal; the chunked reader must turn down every one.
struct Spoiler {
  const char* name;
  std::string (*spoil)(const std::string& line);
};

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    out.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

const Spoiler kSpoilers[] = {
    {"a quoted source with a comma in it",
     [](const std::string& line) {
       const auto f = fieldsOf(line);
       return f[0] + ",\"USA, ISR\"," + f[2] + "," + f[3];
     }},
    {"a quoted code", [](const std::string& line) { return line + "\"\""; }},
    {"a quote never closed",
     [](const std::string& line) {
       const auto f = fieldsOf(line);
       return f[0] + "," + f[1] + ",\"" + f[2] + "," + f[3];
     }},
    {"text after a closing quote",
     [](const std::string& line) {
       const auto f = fieldsOf(line);
       return f[0] + ",\"" + f[1] + "\"x," + f[2] + "," + f[3];
     }},
    {"a record spread over two lines",
     [](const std::string& line) {
       const auto f = fieldsOf(line);
       return f[0] + "," + f[1] + "\n" + f[2] + "," + f[3];
     }},
    {"a record ended by a lone CR",
     [](const std::string& line) {
       const auto f = fieldsOf(line);
       return f[0] + "," + f[1] + "," + f[2] + "," + f[3] + "\r" + f[0] + "," + f[1] + "," + f[2] + "," + f[3];
     }},
    {"a field ended by a lone CR",
     [](const std::string& line) {
       const auto f = fieldsOf(line);
       return f[0] + "," + f[1] + "\r" + f[2] + "," + f[3];
     }},
    {"a blank line before the record", [](const std::string& line) { return "\n" + line; }},
    {"a line of blanks before the record", [](const std::string& line) { return " \t \n" + line; }},
    {"a fifth field", [](const std::string& line) { return line + ",extra"; }},
    {"a line of three fields",
     [](const std::string& line) {
       const auto f = fieldsOf(line);
       return f[0] + "," + f[1] + "," + f[2];
     }},
    {"a date that names no day",
     [](const std::string& line) {
       const auto f = fieldsOf(line);
       return "960431," + f[1] + "," + f[2] + "," + f[3];
     }},
    {"an empty date",
     [](const std::string& line) {
       const auto f = fieldsOf(line);
       return "," + f[1] + "," + f[2] + "," + f[3];
     }},
};

TEST(ChunkedEventReader, TurnsDownEveryFileItCannotReadAloneWhereverTheFaultFalls) {
  // Every spoiler on every line of a small file read in chunks of a few lines, so that each
  // fault falls on the first line, the last line and inside a chunk, and at the file's ends.
  EventFileMaker maker(31337);
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back(maker.line(i == 0));
  for (const Spoiler& spoiler : kSpoilers) {
    for (const std::string_view lineEnd : {"\n", "\r\n"}) {
      for (std::size_t at = 0; at < lines.size(); ++at) {
        std::string bytes;
        for (std::size_t i = 0; i < lines.size(); ++i) {
          bytes.append(i == at ? spoiler.spoil(lines[i]) : lines[i]);
          bytes.append(lineEnd);
        }
        SCOPED_TRACE(std::string(spoiler.name) + " on line " + std::to_string(at + 1) +
                     (lineEnd.size() == 2 ? ", CR LF" : ", LF"));
        const FileBytes padded = FileBytes::copyOf(bytes);
        EXPECT_FALSE(parseEventLinesInChunks(padded.view(), EventReadOptions{smallChunks(4, 60)}).has_value());
        expectPublicReadsSame(bytes);
      }
    }
  }
}

TEST(ChunkedEventReader, TurnsDownWholeFilesThatAreNotOneRecordALine) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  EventFileMaker maker(5);
  const Case cases[] = {
      {"CR-only line ends", maker.file(50, "\r", true)},
      {"two records a line", "960101,USA,ISR,042,960102,ISR,USA,031\n960103,USA,PAL,223\n"},
      {"one field a line", "960101\nUSA\nISR\n042\n960102\nISR\nUSA\n031\n"},
      {"an empty file", ""},
      {"only blank lines", "\n\r\n  \t\n"},
      {"only a byte-order mark", "\xEF\xBB\xBF"},
      {"a record cut short by the end of the file", maker.file(30, "\n", true) + "960101,USA"},
      {"a quote never closed at the end", maker.file(30, "\n", true) + "960101,USA,\"ISR,042\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileBytes padded = FileBytes::copyOf(c.bytes);
    EXPECT_FALSE(parseEventLinesInChunks(padded.view(), EventReadOptions{smallChunks(3, 16)}).has_value());
    expectPublicReadsSame(c.bytes);
  }
}

TEST(ChunkedEventReader, LeavesFilesOfMostlyDistinctCodesToTheSequentialReader) {
  // Every line names new actors, or a new event code: per-chunk tables would outgrow the
  // columns, so the chunked reader turns the file down, and the result is the sequential one.
  struct Case {
    const char* name;
    const char* format;
  };
  const Case cases[] = {
      {"distinct actors", "960315,S%07zu,T%07zu,1\n"},
      {"distinct event codes", "960315,USA,ISR,%07zu%07zu\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    char line[64];
    for (std::size_t i = 0; i < 40000; ++i) {
      const int n = std::snprintf(line, sizeof line, c.format, 40000 - i, i);
      bytes.append(line, static_cast<std::size_t>(n));
    }
    const FileBytes padded = FileBytes::copyOf(bytes);
    EXPECT_FALSE(parseEventLinesInChunks(padded.view(), EventReadOptions{smallChunks(2, 1 << 20)}).has_value());
    expectPublicReadsSame(bytes);
  }
}

TEST(ChunkedEventReader, KeepsCodeIdsInFirstSeenOrderAcrossChunks) {
  // The second chunk meets 223 first, but the file meets 042 first: ids follow the file.
  const std::string bytes =
      "960101,USA,ISR,042\n960101,USA,ISR,042\n960101,USA,ISR,042\n"
      "960102,PAL,ISR,223\n960102,ISR,PAL,042\n960103,ISR,PAL,11\n";
  const FileBytes padded = FileBytes::copyOf(bytes);
  const auto table = parseEventLinesInChunks(padded.view(), EventReadOptions{smallChunks(2, 38)});
  ASSERT_TRUE(table.has_value());
  ASSERT_EQ(table->codes.size(), 3);
  EXPECT_EQ(table->codes.spelling(0), "042");
  EXPECT_EQ(table->codes.spelling(1), "223");
  EXPECT_EQ(table->codes.spelling(2), "11");
  EXPECT_EQ(table->eventCodes, (std::vector<CodeId>{0, 0, 0, 1, 0, 2}));
  ASSERT_EQ(table->actors.actorCount(), 3);
  EXPECT_EQ(table->actors.at(0), "ISR");
  EXPECT_EQ(table->eventSources, (std::vector<ActorId>{2, 2, 2, 1, 0, 0}));
  expectChunkedReadsSame(bytes, smallChunks(2, 38));
}

TEST(ChunkedEventReader, ReportsTheWholeFileAsDone) {
  EventFileMaker maker(11);
  const std::string bytes = maker.file(20000, "\n", true);
  const FileBytes padded = FileBytes::copyOf(bytes);
  Progress progress;
  const Result<EventTable> table = parseEventBytes(padded.view(), kPath, {}, &progress);
  ASSERT_TRUE(table);
  EXPECT_EQ(progress.total(), bytes.size());
  EXPECT_EQ(progress.done(), bytes.size());
}

TEST(ChunkedEventReader, ReadsTheRealEventFilesAsTheSequentialReaderDoes) {
  const std::filesystem::path root(TALLYMILL_REAL_DATA);
  int read = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.find("goldstein") != std::string::npos || name.ends_with(".md")) continue;
    SCOPED_TRACE(entry.path().string());
    FileBytes bytes;
    ASSERT_FALSE(readWholeFile(entry.path().string(), bytes).has_value());
    expectPublicReadsSame(bytes.view());
    if (name.ends_with(".csv")) {
      expectChunkedReadsSame(bytes.view(), smallChunks(4, 4096));
      ++read;
    }
  }
  EXPECT_GT(read, 0) << "no comma-delimited event file among the real data";
}

}  // namespace
}  // namespace tallymill
