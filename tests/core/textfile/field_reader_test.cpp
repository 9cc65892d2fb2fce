#include "textfile/field_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textfile/field_writer.h"

namespace tallymill {
namespace {

struct Outcome {
  std::vector<std::vector<std::string>> records;
  FieldFault fault = FieldFault::kNone;
  std::uint64_t faultRecord = 0;
};

Outcome readAll(std::string_view bytes, std::size_t width) {
  Outcome out;
  FieldReader reader(bytes);
  std::vector<Field> fields(width);
  while (!reader.atEnd()) {
    const FieldFault fault = reader.nextRecord(fields.data(), width);
    if (fault != FieldFault::kNone) {
      out.fault = fault;
      out.faultRecord = out.records.size() + 1;
      return out;
    }
    std::vector<std::string> record;
    for (const Field& f : fields) record.emplace_back(f.text);
    out.records.push_back(record);
  }
  return out;
}

using Records = std::vector<std::vector<std::string>>;

TEST(FieldReader, ReadsTheLayoutsOfTheFormat) {
  struct Row {
    const char* name;
    std::string bytes;
    Records want;
  };
  const Row rows[] = {
      {"crlf lines", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"lf lines", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"cr lines", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
      {"no final break", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"record over two lines", "a\r\nb\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"two records on one line", "a,b,c,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"blanks trimmed", "  a b  ,\tc\t\r\n", {{"a b", "c"}}},
      {"quoted keeps commas and blanks", "\" a, b \",\"c\"\r\n", {{" a, b ", "c"}}},
      {"quoted over a line break", "\"a\r\nb\",c\r\n", {{"a\r\nb", "c"}}},
      {"blanks around quotes", "  \"a\"  ,  \"b\"\t\r\n", {{"a", "b"}}},
      {"empty fields", ",\r\n,x\r\n", {{"", ""}, {"", "x"}}},
      {"empty line is an empty field", "a\r\n\r\nb,c\r\n", {{"a", ""}, {"b", "c"}}},
      {"blank line completes the last record", "a,b\r\nc\r\n\r\n", {{"a", "b"}, {"c", ""}}},
      {"trailing blank lines", "a,b\r\n\r\n  \r\n\n", {{"a", "b"}}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a,b\n",
       {{"a", "b"}}},
      {"trailing comma field at end", "a,", {{"a", ""}}},
      {"mark only", "\xEF\xBB\xBF", {}},
      {"empty", "", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Outcome got = readAll(r.bytes, 2);
    EXPECT_EQ(got.fault, FieldFault::kNone);
    EXPECT_EQ(got.records, r.want);
  }
}

TEST(FieldReader, FaultsNameTheirRecord) {
  struct Row {
    const char* name;
    std::string bytes;
    FieldFault fault;
    std::uint64_t record;
  };
  const Row rows[] = {
      {"cut short", "a,b\r\nc\r\n", FieldFault::kCutShort, 2},
      {"quote never closes", "a,b\r\n\"c,d\r\n", FieldFault::kQuoteNotClosed, 2},
      {"text after closing quote", "\"a\"x,b\r\n", FieldFault::kTextAfterClosingQuote, 1},
      {"quote inside closes early", "\"a\"b\",c\r\n", FieldFault::kTextAfterClosingQuote, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Outcome got = readAll(r.bytes, 2);
    EXPECT_EQ(got.fault, r.fault);
    EXPECT_EQ(got.faultRecord, r.record);
  }
}

TEST(FieldReader, CountsLinesOfFields) {
  FieldReader reader("a,b\r\n\"x\ny\",c\rd\n");
  Field f[2];
  ASSERT_EQ(reader.nextRecord(f, 2), FieldFault::kNone);
  EXPECT_EQ(f[0].line, 1u);
  ASSERT_EQ(reader.nextRecord(f, 2), FieldFault::kNone);
  EXPECT_EQ(f[0].line, 2u);
  EXPECT_TRUE(f[0].quoted);
  EXPECT_EQ(f[1].line, 3u);
  ASSERT_EQ(reader.next(f[0]), FieldFault::kNone);
  EXPECT_EQ(f[0].text, "d");
  EXPECT_EQ(f[0].line, 4u);
}

TEST(FieldReader, ReadsOnlyTheBytesGiven) {
  // The view ends inside a longer buffer: nothing after it may be read.
  const std::string buffer = "\"abc\"x,\"open";
  const Outcome got = readAll(std::string_view(buffer).substr(0, 9), 1);
  EXPECT_EQ(got.fault, FieldFault::kTextAfterClosingQuote);
  const Outcome open = readAll(std::string_view(buffer).substr(7), 1);
  EXPECT_EQ(open.fault, FieldFault::kQuoteNotClosed);
}

TEST(FieldReader, ManyBlankLinesCostLinearTime) {
  // A million empty lines between two records read as empty fields; the end test must not
  // rescan them for every record.
  std::string bytes = "a\n";
  bytes.append(1000000, '\n');
  bytes += "b\n";
  const Outcome got = readAll(bytes, 1);
  ASSERT_EQ(got.fault, FieldFault::kNone);
  EXPECT_EQ(got.records.size(), 1000002u);
  EXPECT_EQ(got.records.back(), std::vector<std::string>{"b"});
}

TEST(FieldWriter, QuotedRecordsReadBackTheSame) {
  std::string out;
  appendQuotedRecord(out, {"USA", "All"});
  appendQuotedRecord(out, {" a, b ", ""});
  EXPECT_EQ(out, "\"USA\",\"All\"\r\n\" a, b \",\"\"\r\n");
  EXPECT_EQ(readAll(out, 2).records, (Records{{"USA", "All"}, {" a, b ", ""}}));

  std::string header;
  appendCsvQuoted(header, "US\"A--ISR");
  EXPECT_EQ(header, "\"US\"\"A--ISR\"");
}

}  // namespace
}  // namespace tallymill
