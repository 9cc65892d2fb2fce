// Hostile input: every reader either loads as the rules say or refuses with one line that names
// a record inside the file. None may crash, hang, or hold more than the file and its table.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "dyads/dyad_file.h"
#include "events/date_text.h"
#include "events/event_file.h"
#include "events/event_parse.h"
#include "period/period_prompt.h"
#include "scale/scale_file.h"
#include "scratch.h"

namespace tallymill {
namespace {

using testing::Scratch;
using testing::writeBytes;

constexpr std::string_view kPath = "hostile.csv";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// The record number a refusal line names, or 0 when it names none.
std::uint64_t recordNamed(const std::string& line, std::string_view prefix) {
  const std::string head = std::string(prefix) + std::string(kPath) + ", Record ";
  if (line.rfind(head, 0) != 0) return 0;
  return std::stoull(line.substr(head.size()));
}

std::uint64_t fieldBound(std::string_view bytes) {
  std::uint64_t n = 1;
  for (char c : bytes) n += (c == ',' || c == '\r' || c == '\n') ? 1 : 0;
  return n;
}

// A refusal is one line: the file's prefix and path, and either a record inside the file or
// the file as a whole; a field is never quoted at length.
void expectWellFormedRefusal(const std::string& line, std::string_view prefix, std::uint64_t maxRecord) {
  EXPECT_EQ(line.rfind(std::string(prefix) + std::string(kPath), 0), 0u) << line;
  EXPECT_LE(line.size(), prefix.size() + kPath.size() + 160) << line;
  EXPECT_EQ(line.back(), '.');
  const std::uint64_t record = recordNamed(line, prefix);
  if (record == 0) {
    EXPECT_EQ(line, std::string(prefix) + std::string(kPath) + " Holds No Records.");
  } else {
    EXPECT_LE(record, maxRecord) << line;
  }
}

std::string eventRefusal(std::string_view bytes) {
  const auto t = parseEventBytes(bytes, kPath);
  return t ? std::string() : statusLine(t.refusal());
}

// The refusal line of record `record` of the file, for the reader whose lines begin `prefix`.
std::string refusalLine(std::string_view prefix, std::uint64_t record, std::string_view detail) {
  std::string line(prefix);
  line.append(kPath).append(", Record ").append(std::to_string(record)).append(": ").append(detail).append(".");
  return line;
}

std::string eventLine(std::uint64_t record, std::string_view detail) {
  return refusalLine(refusalPrefix(InputFile::kEvents), record, detail);
}

TEST(HostileInput, BinaryGarbageLoadsOrNamesARecordInsideTheFile) {
  // Uniform bytes, and bytes drawn from the characters the format gives meaning to, which get
  // much further into the readers.
  const std::string_view alphabets[] = {{}, ",\"\t\r\n 0123456789-ABDOC\xEF\xBB\xBF"};
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    for (std::string_view alphabet : alphabets) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (alphabet.empty() ? ", any byte" : ", format bytes"));
      std::mt19937_64 random(seed);
      std::string bytes(256 * 1024, '\0');
      for (char& c : bytes) {
        const auto r = random();
        c = alphabet.empty() ? static_cast<char>(r & 0xFF) : alphabet[r % alphabet.size()];
      }
      const std::uint64_t fields = fieldBound(bytes);
      if (const auto events = parseEventBytes(bytes, kPath); !events) {
        const std::uint64_t bound = (detectLayout(bytes) == EventLayout::kCoderTabs) ? fields : fields / 4 + 1;
        expectWellFormedRefusal(statusLine(events.refusal()), refusalPrefix(InputFile::kEvents), bound);
      } else {
        EXPECT_GT(events->eventCount(), 0);
      }
      if (const auto scale = parseScaleBytes(bytes, kPath); !scale) {
        expectWellFormedRefusal(statusLine(scale.refusal()), refusalPrefix(InputFile::kScale), fields / 2 + 1);
      }
      if (const auto dyads = parseDyadBytes(bytes, kPath); !dyads) {
        expectWellFormedRefusal(statusLine(dyads.refusal()), refusalPrefix(InputFile::kDyads), fields / 2 + 1);
      } else {
        EXPECT_LE(static_cast<std::uint64_t>(dyads->dyadCount()), fields / 2 + 1);
      }
    }
  }
}

TEST(HostileInput, NulBytesAreOrdinaryBytes) {
  using namespace std::string_literals;
  const auto t = parseEventBytes(
      "960315,US\0A,ISR,0\0"
      "42\n96\0"
      "0315,A,B,1\n"s,
      kPath);
  ASSERT_TRUE(t) << statusLine(t.refusal());
  EXPECT_EQ(t->sourceOf(0), "US\0A"s);
  EXPECT_EQ(t->codeOf(0),
            "0\0"
            "42"s);
  EXPECT_EQ(t->codes.value(t->eventCodes[0]), std::nullopt);  // text, not a whole number
  // Seven characters: the first two are the year, the last four month and day.
  EXPECT_EQ(isoDateText(t->dateOf(1)), "1996-03-15");

  EXPECT_EQ(eventRefusal("\0\0\0\0"s), eventLine(1, "Record Cut Short by End of File"));
  EXPECT_EQ(eventRefusal("9603\0"
                         "15,A,B,1\n"s),
            eventLine(1,
                      "Date 9603\0"
                      "15 Names No Calendar Day"s));

  const auto scale = parseScaleBytes("1,2\0\n"s, kPath);
  ASSERT_FALSE(scale);
  EXPECT_EQ(statusLine(scale.refusal()),
            refusalLine(refusalPrefix(InputFile::kScale), 1, "Scale Value 2\0 Not a Number"s));

  const auto dyads = parseDyadBytes("\"A\0\",\0B\r\n"s, kPath);
  ASSERT_TRUE(dyads) << statusLine(dyads.refusal());
  EXPECT_EQ(dyads->dyadSources[0], "A\0"s);
  EXPECT_EQ(dyads->dyadTargets[0], "\0B"s);
}

TEST(HostileInput, FieldsAndLinesBeyondTheLimitsAreRefusedAtTheirRecord) {
  Scratch dir;
  // Twice the longest line, so that the whole-file and the block reads both meet it.
  const std::string huge(2u << 20, 'A');
  const std::string path = dir.file("huge-field.csv");
  const auto refusedAs = [&](InputFile input, std::uint64_t record, std::string_view fault) {
    return std::string(refusalPrefix(input)) + path + ", Record " + std::to_string(record) + ": " + std::string(fault) +
           ".";
  };
  const std::string longLine = "Line Longer Than 1 MiB";
  struct Case {
    std::string bytes;
    std::uint64_t record;
  };
  const Case cases[] = {
      {"960315," + huge + ",ISR,042\r\n960316,ISR,USA,1\r\n", 1},   // an actor code
      {"960315,\"" + huge + ",ISR\",ISR,042\r\n", 1},               // a quoted field
      {huge + ",USA,ISR,042\r\n", 1},                               // as a date
      {"960315,\"" + huge, 1},                                      // a quote that never closes
      {"960315,USA,ISR,042\n960316,USA,ISR,042\n" + huge, 3},       // no line break after it
      {"960315\tUSA\tISR\t042\n" + huge + "\tUSA\tISR\t042\n", 2},  // a coder's output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 24));
    writeBytes(path, c.bytes);
    const auto t = loadEventFile(path);
    ASSERT_FALSE(t);
    EXPECT_EQ(statusLine(t.refusal()), refusedAs(InputFile::kEvents, c.record, longLine));
  }

  writeBytes(path, "1," + huge + "\r\n");
  const auto scale = loadScaleFile(path);
  ASSERT_FALSE(scale);
  EXPECT_EQ(statusLine(scale.refusal()), refusedAs(InputFile::kScale, 1, longLine));
  writeBytes(path, "\"" + huge + "\",All\r\n");
  const auto dyads = loadDyadFile(path);
  ASSERT_FALSE(dyads);
  EXPECT_EQ(statusLine(dyads.refusal()), refusedAs(InputFile::kDyads, 1, longLine));

  // A field of 64 KiB is read; one byte more refuses its record, quoted or not.
  const std::string longest(64u << 10, 'B');
  writeBytes(path, "960315,USA,ISR,042\n960316," + longest + ",\"" + longest + "\",042\n");
  const auto fits = loadEventFile(path);
  ASSERT_TRUE(fits) << statusLine(fits.refusal());
  EXPECT_EQ(fits->sourceOf(1).size(), longest.size());
  EXPECT_EQ(fits->targetOf(1).size(), longest.size());
  for (const std::string& bytes : {"960315,USA,ISR,042\n960316," + longest + "B,ISR,042\n",
                                   "960315,USA,ISR,042\n960316,USA,\"" + longest + "B\",042\n",
                                   "960315\tUSA\tISR\t042\n960316\tUSA\t" + longest + "B\t042\n"}) {
    writeBytes(path, bytes);
    const auto t = loadEventFile(path);
    ASSERT_FALSE(t);
    EXPECT_EQ(statusLine(t.refusal()), refusedAs(InputFile::kEvents, 2, "Field Longer Than 64 KiB"));
  }
}

TEST(HostileInput, MillionEmptyLines) {
  const std::size_t million = 1'000'000;
  const std::string noRecords = std::string(refusalPrefix(InputFile::kEvents)) + "hostile.csv Holds No Records.";
  for (std::string_view end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(end == "\n" ? "LF" : end == "\r" ? "CR" : "CR LF");
    const std::string empty = repeat(end, million);
    // Blank lines after the last record are no records, in either layout.
    EXPECT_EQ(eventRefusal(empty), noRecords);
    const auto one = parseEventBytes("960315,USA,ISR,042" + empty, kPath);
    ASSERT_TRUE(one) << statusLine(one.refusal());
    EXPECT_EQ(one->eventCount(), 1);
    const auto tabs = parseEventBytes("960315\tUSA\tISR\t042" + empty, kPath);
    ASSERT_TRUE(tabs) << statusLine(tabs.refusal());
    EXPECT_EQ(tabs->eventCount(), 1);
    EXPECT_FALSE(parseScaleBytes(empty, kPath));
    const auto none = parseDyadBytes(empty, kPath);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // Before a record, an empty line is an empty field; a coder's file counts them as lines.
    EXPECT_EQ(eventRefusal(empty + "960315,USA,ISR,042\n"), eventLine(1, "Date  Names No Calendar Day"));
    EXPECT_EQ(eventRefusal("960315\tUSA\tISR\t042" + empty + "960315\tUSA\tISR\t042\n"),
              eventLine(2, "Fewer Than Four Fields"));
    const auto spread = parseDyadBytes("A,B" + std::string(end) + empty + "C,D" + std::string(end), kPath);
    ASSERT_TRUE(spread) << statusLine(spread.refusal());
    ASSERT_EQ(spread->dyadCount(), 500'002);
    EXPECT_EQ(spread->dyadSources[1], "");
    EXPECT_EQ(spread->dyadSources[500'001], "C");
  }
}

TEST(HostileInput, FileOfOnlyAByteOrderMark) {
  const std::string mark = "\xEF\xBB\xBF";
  EXPECT_EQ(eventRefusal(mark), std::string(refusalPrefix(InputFile::kEvents)) + "hostile.csv Holds No Records.");
  const auto scale = parseScaleBytes(mark, kPath);
  ASSERT_FALSE(scale);
  EXPECT_EQ(statusLine(scale.refusal()),
            std::string(refusalPrefix(InputFile::kScale)) + "hostile.csv Holds No Records.");
  const auto dyads = parseDyadBytes(mark, kPath);
  ASSERT_TRUE(dyads);
  EXPECT_TRUE(dyads->empty());
  // Only the first mark is skipped; a second is text.
  EXPECT_EQ(eventRefusal(mark + mark), eventLine(1, "Record Cut Short by End of File"));
}

TEST(HostileInput, CarriageReturnsAloneEndLines) {
  const auto t = parseEventBytes("960315,USA,ISR,042\r960316,ISR,USA,011\r", kPath);
  ASSERT_TRUE(t) << statusLine(t.refusal());
  EXPECT_EQ(t->eventCount(), 2);
  EXPECT_EQ(t->codeOf(1), "011");
  const auto tabs = parseEventBytes("960315\tUSA\tISR\t042\r960316\tDOC\tDOC\tx\r960317\tISR\r", kPath);
  ASSERT_FALSE(tabs);
  EXPECT_EQ(statusLine(tabs.refusal()), eventLine(3, "Fewer Than Four Fields"));
  EXPECT_EQ(eventRefusal("960315,USA,ISR,042\r960431,USA,ISR,042\r"),
            eventLine(2, "Date 960431 Names No Calendar Day"));
  const auto dyads = parseDyadBytes("\"A\r\",B\rC,D\r", kPath);
  ASSERT_TRUE(dyads) << statusLine(dyads.refusal());
  EXPECT_EQ(dyads->dyadSources, (std::vector<std::string>{"A\r", "C"}));
}

TEST(HostileInput, QuoteThatNeverClosesIsRefusedAtItsRecord) {
  std::string tail = "\"";
  tail += repeat("USA,ISR,042\r\n", 500'000);
  // Its text runs past the longest field long before the end of the file.
  EXPECT_EQ(eventRefusal("960315,USA,ISR,042\r\n960316,USA,ISR,042\r\n960317," + tail),
            eventLine(3, "Field Longer Than 64 KiB"));
  EXPECT_EQ(eventRefusal("960315,USA,ISR,042\r\n960316,USA,ISR,042\r\n960317,\"USA,ISR,042\r\n"),
            eventLine(3, "Quote Not Closed"));
  const auto scale = parseScaleBytes("1,2\r\n" + tail, kPath);
  ASSERT_FALSE(scale);
  EXPECT_EQ(statusLine(scale.refusal()), refusalLine(refusalPrefix(InputFile::kScale), 2, "Field Longer Than 64 KiB"));
  const auto dyads = parseDyadBytes("A,B\r\nC," + tail, kPath);
  ASSERT_FALSE(dyads);
  EXPECT_EQ(statusLine(dyads.refusal()), refusalLine(refusalPrefix(InputFile::kDyads), 2, "Field Longer Than 64 KiB"));
}

TEST(HostileInput, CodesOf10000Bytes) {
  const std::string code(10'000, 'X');
  const std::string digits(10'000, '7');
  const auto t = parseEventBytes("960315," + code + "," + code + "Y," + digits + "\n96" + code + "0316,A,B,1\n", kPath);
  ASSERT_TRUE(t) << statusLine(t.refusal());
  EXPECT_EQ(t->sourceOf(0), code);
  EXPECT_EQ(t->targetOf(0), code + "Y");
  EXPECT_EQ(t->codeOf(0), digits);
  EXPECT_EQ(t->codes.value(t->eventCodes[0]), std::nullopt);
  EXPECT_EQ(isoDateText(t->dateOf(1)), "1996-03-16");  // only the first two and last four count

  // A scale code that is no whole number switches to matching by spelling; the note quotes
  // 40 bytes of it.
  const auto byText = parseScaleBytes(digits + ",1.5\n", kPath);
  ASSERT_TRUE(byText) << statusLine(byText.refusal());
  EXPECT_TRUE(byText->matchBySpelling);
  EXPECT_EQ(byText->valueOfSpelling(digits), 1.5f);
  EXPECT_EQ(byText->spellingNote, "Event Codes Matched by Spelling.  hostile.csv Lists Code " + digits.substr(0, 40) +
                                      ", Not a Whole Number.");

  // Weights of 10,000 digits: too large, too small (the nearest single value, zero), exact.
  struct Row {
    std::string text;
    bool ok;
    float value;
  };
  const Row rows[] = {
      {digits, false, 0.0f},
      {"0." + std::string(10'000, '0') + "1", true, 0.0f},
      {"1" + std::string(10'000, '0') + "e-10000", true, 1.0f},
      {"0." + std::string(9'990, '0') + "1e9991", true, 1.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 20) + "..." + r.text.substr(r.text.size() - 10));
    const auto scale = parseScaleBytes("1," + r.text + "\n", kPath);
    ASSERT_EQ(static_cast<bool>(scale), r.ok) << (scale ? "" : statusLine(scale.refusal()));
    if (r.ok)
      EXPECT_EQ(scale->valueOfCode(1), r.value);
    else
      EXPECT_EQ(statusLine(scale.refusal()), refusalLine(refusalPrefix(InputFile::kScale), 1,
                                                         "Scale Value " + r.text.substr(0, 40) + " Out of Range"));
  }

  Scratch dir;
  DyadList list;
  addDyad(list, code, std::string(10'000, ','));
  addDyad(list, "All", std::string(10'000, '\n'));
  ASSERT_FALSE(saveDyadFile(dir.file("long.txt"), list));
  const auto back = loadDyadFile(dir.file("long.txt"));
  ASSERT_TRUE(back) << statusLine(back.refusal());
  EXPECT_EQ(*back, list);
}

TEST(HostileInput, TenMillionDistinctActorCodes) {
  // Five million events, each with a source and a target no other event names.
  const std::size_t events = 5'000'000;
  std::string bytes;
  bytes.reserve(events * 28);
  char line[64];
  for (std::size_t i = 0; i < events; ++i) {
    const int n = std::snprintf(line, sizeof line, "960315,S%07zu,T%07zu,1\n", events - i, i);
    bytes.append(line, static_cast<std::size_t>(n));
  }
  const auto t = parseEventBytes(bytes, kPath);
  ASSERT_TRUE(t) << statusLine(t.refusal());
  ASSERT_EQ(t->eventCount(), 5'000'000);
  ASSERT_EQ(t->actors.actorCount(), 10'000'000);
  EXPECT_EQ(t->actors.at(0), "S0000001");
  EXPECT_EQ(t->actors.at(9'999'999), "T4999999");
  EXPECT_EQ(t->sourceOf(0), "S5000000");
  EXPECT_EQ(t->targetOf(4'999'999), "T4999999");
  for (ActorId i = 1; i < t->actors.actorCount(); i += 99'991) EXPECT_LT(t->actors.at(i - 1), t->actors.at(i));
}

TEST(HostileInput, ScaleCodeAtTheTopOfThe32BitRangeCostsOneEntry) {
  const auto top = parseScaleBytes("2147483647,1.5\r\n", kPath);
  ASSERT_TRUE(top) << statusLine(top.refusal());
  EXPECT_EQ(top->maxCode, 2147483647);
  EXPECT_EQ(top->codes, std::vector<std::int32_t>{2147483647});
  EXPECT_LE(top->values.capacity(), 16u);  // the listed codes, not 2^31 entries
  EXPECT_EQ(top->valueOfCode(2147483647), 1.5f);
  EXPECT_EQ(top->valueOfCode(0), std::nullopt);

  // One beyond is no whole number: codes are matched by spelling.
  const auto beyond = parseScaleBytes("2147483648,1\n", kPath);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->matchBySpelling);
  // The lowest 32-bit value is a negative code.
  const auto lowest = parseScaleBytes("1,1\n-2147483648,1\n", kPath);
  ASSERT_FALSE(lowest);
  EXPECT_TRUE((lowest.refusal().kind == RefusalKind::kNegativeCode));
  EXPECT_EQ(statusLine(lowest.refusal()),
            refusalLine(refusalPrefix(InputFile::kScale), 2, "Invalid Code Value -2147483648"));
}

TEST(HostileInput, DatesAtTheEdgesOfTheWindow) {
  struct Row {
    const char* text;
    const char* day;
  };
  const Row rows[] = {
      {"291231", "2029-12-31"},     {"300101", "1930-01-01"},     {"000101", "2000-01-01"}, {"991231", "1999-12-31"},
      {"000229", "2000-02-29"},     {"280229", "2028-02-29"},     {"290229", nullptr},      {"300229", nullptr},
      {"10000101", "1000-01-01"},   {"99991231", "9999-12-31"},   {"09991231", nullptr},    {"00000101", nullptr},
      {"1000-01-01", "1000-01-01"}, {"9999-12-31", "9999-12-31"}, {"0999-12-31", nullptr},  {"16000229", "1600-02-29"},
      {"19000229", nullptr},        {"10000229", nullptr},        {"99991232", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const std::string bytes = std::string(r.text) + ",USA,ISR,042\n";
    const auto t = parseEventBytes(bytes, kPath);
    if (r.day == nullptr) {
      ASSERT_FALSE(t);
      EXPECT_EQ(statusLine(t.refusal()), eventLine(1, "Date " + std::string(r.text) + " Names No Calendar Day"));
    } else {
      ASSERT_TRUE(t) << statusLine(t.refusal());
      EXPECT_EQ(isoDateText(t->dateOf(0)), r.day);
    }
  }
  // The two ends of the calendar in one file, in either order.
  const auto both = parseEventBytes("99991231,A,B,1\n10000101,B,A,1\n", kPath);
  ASSERT_TRUE(both) << statusLine(both.refusal());
  EXPECT_EQ(daysBetween(both->dateOf(1), both->dateOf(0)), 3'287'181);
}

TEST(HostileInput, PromptAnswersBeyondSixtyFourBits) {
  // An answer of more digits than 64 bits hold (this overflowed a signed integer once).
  const std::string many(40, '9');
  EXPECT_GT(readPromptNumber(many), INT32_MAX);
  EXPECT_LT(readPromptNumber("-" + many), INT32_MIN);
  EXPECT_EQ(readPromptNumber(many + ".5"), readPromptNumber(many));
  EXPECT_EQ(statusLine(chooseCustomLength(many).refusal()), "Custom Period Cancelled.  Period Too Long.");
  EXPECT_EQ(statusLine(chooseCustomLength("-" + many).refusal()),
            "Custom Period Cancelled.  Period Less Than One Day.");
  EXPECT_EQ(statusLine(chooseRangeLengths("1", many).refusal()),
            "Range Aggregation Cancelled.  Either Minimum or Maximum Too Large.");
  EXPECT_EQ(chooseRangeLengths("1", "2147483647")->rangeMaxDays, 2147483647);
}

}  // namespace
}  // namespace tallymill
