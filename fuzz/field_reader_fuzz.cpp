// The delimited field reader against a second, deliberately plain reading of the same rules,
// and against the writer: fields without double quotes, written back quoted, read the same.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "textfile/field_reader.h"
#include "textfile/field_writer.h"

namespace tallymill::fuzz {
namespace {

struct Token {
  std::string text;
  bool quoted = false;
  std::uint64_t line = 0;
};

struct Reading {
  std::vector<std::vector<Token>> records;
  FieldFault fault = FieldFault::kNone;
};

bool blank(char c) { return c == ' ' || c == '\t'; }
bool lineBreak(char c) { return c == '\r' || c == '\n'; }

// A byte at a time, keeping the line count as it goes.
class PlainReader {
 public:
  explicit PlainReader(std::string_view bytes) : b_(bytes) {
    if (b_.substr(0, 3) == "\xEF\xBB\xBF") b_.remove_prefix(3);
  }

  Reading readAll(std::size_t width) {
    Reading out;
    for (;;) {
      bool onlyBlanks = true;
      for (std::size_t k = i_; k < b_.size(); ++k) onlyBlanks = onlyBlanks && (blank(b_[k]) || lineBreak(b_[k]));
      if (onlyBlanks) return out;
      std::vector<Token> record;
      for (std::size_t f = 0; f < width; ++f) {
        Token t;
        out.fault = field(t);
        if (out.fault != FieldFault::kNone) return out;
        record.push_back(t);
      }
      out.records.push_back(record);
    }
  }

 private:
  void step() {
    const char c = b_[i_++];
    if (c == '\n' || (c == '\r' && (i_ == b_.size() || b_[i_] != '\n'))) ++line_;
  }

  FieldFault field(Token& t) {
    if (i_ == b_.size() && !comma_) return FieldFault::kCutShort;
    comma_ = false;
    while (i_ < b_.size() && blank(b_[i_])) step();
    t.line = line_;
    if (i_ < b_.size() && b_[i_] == '"') {
      step();
      while (i_ < b_.size() && b_[i_] != '"') {
        t.text.push_back(b_[i_]);
        step();
      }
      if (i_ == b_.size()) return FieldFault::kQuoteNotClosed;
      step();
      t.quoted = true;
      while (i_ < b_.size() && blank(b_[i_])) step();
      if (i_ < b_.size() && b_[i_] != ',' && !lineBreak(b_[i_])) return FieldFault::kTextAfterClosingQuote;
    } else {
      while (i_ < b_.size() && b_[i_] != ',' && !lineBreak(b_[i_])) {
        t.text.push_back(b_[i_]);
        step();
      }
      while (!t.text.empty() && blank(t.text.back())) t.text.pop_back();
    }
    if (i_ < b_.size()) {
      if (b_[i_] == ',') comma_ = true;
      const bool crlf = b_[i_] == '\r' && i_ + 1 < b_.size() && b_[i_ + 1] == '\n';
      step();
      if (crlf) step();
    }
    return FieldFault::kNone;
  }

  std::string_view b_;
  std::size_t i_ = 0;
  std::uint64_t line_ = 1;
  bool comma_ = false;
};

Reading readWithFieldReader(std::string_view bytes, std::size_t width) {
  Reading out;
  FieldReader reader(bytes);
  std::vector<Field> fields(width);
  std::size_t lastOffset = 0;
  bool first = true;
  while (!reader.atEnd()) {
    out.fault = reader.nextRecord(fields.data(), width);
    if (out.fault != FieldFault::kNone) return out;
    // Every record moves the reader on; a reader that stands still would loop for ever.
    FUZZ_CHECK(first || reader.offset() > lastOffset, "the reader did not advance");
    FUZZ_CHECK(reader.offset() <= reader.size(), "offset beyond the bytes");
    first = false;
    lastOffset = reader.offset();
    std::vector<Token> record;
    for (const Field& f : fields) {
      FUZZ_CHECK(inside(f.text, bytes), "a field points outside the bytes");
      record.push_back({std::string(f.text), f.quoted, f.line});
    }
    out.records.push_back(record);
  }
  return out;
}

}  // namespace
}  // namespace tallymill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallymill;
  using namespace tallymill::fuzz;
  if (size == 0) return 0;
  const std::size_t width = 1 + data[0] % 5;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Reading got = readWithFieldReader(bytes, width);
  const Reading want = PlainReader(bytes).readAll(width);
  FUZZ_CHECK(got.fault == want.fault, std::to_string(static_cast<int>(got.fault)));
  FUZZ_CHECK(got.records.size() == want.records.size(), "record counts differ");
  bool anyQuote = false;
  for (std::size_t r = 0; r < got.records.size(); ++r) {
    for (std::size_t f = 0; f < width; ++f) {
      const Token& g = got.records[r][f];
      const Token& w = want.records[r][f];
      FUZZ_CHECK(g.text == w.text, g.text);
      FUZZ_CHECK(g.quoted == w.quoted, g.text);
      FUZZ_CHECK(g.line == w.line, g.text);
      if (g.quoted) FUZZ_CHECK(g.text.find('"') == std::string::npos, g.text);
      anyQuote = anyQuote || g.text.find('"') != std::string::npos;
    }
  }
  // What was read, written back as the writer writes it, reads back the same.
  if (got.fault == FieldFault::kNone && !anyQuote) {
    std::string written;
    for (const auto& record : got.records) {
      std::vector<std::string_view> texts;
      for (const Token& t : record) texts.push_back(t.text);
      for (std::size_t f = 0; f < width; ++f) {
        written += '"';
        written += texts[f];
        written += '"';
        written += f + 1 < width ? "," : "\r\n";
      }
    }
    const Reading again = readWithFieldReader(written, width);
    FUZZ_CHECK(again.fault == FieldFault::kNone, std::to_string(static_cast<int>(again.fault)));
    FUZZ_CHECK(again.records.size() == got.records.size(), written);
    for (std::size_t r = 0; r < got.records.size(); ++r) {
      for (std::size_t f = 0; f < width; ++f) FUZZ_CHECK(again.records[r][f].text == got.records[r][f].text, written);
    }
    if (width == 2 && !got.records.empty()) {
      std::string viaWriter;
      for (const auto& record : got.records) appendQuotedRecord(viaWriter, {record[0].text, record[1].text});
      FUZZ_CHECK(viaWriter == written, viaWriter);
    }
  }
  return 0;
}
