#include "textfile/field_reader.h"

#include <algorithm>
#include <cstring>

#include "textfile/limits.h"

namespace tallymill {

RefusalKind refusalKindOf(FieldFault fault) {
  switch (fault) {
    case FieldFault::kQuoteNotClosed:
      return RefusalKind::kQuoteNotClosed;
    case FieldFault::kTextAfterClosingQuote:
      return RefusalKind::kTextAfterClosingQuote;
    case FieldFault::kFieldTooLong:
      return RefusalKind::kFieldTooLong;
    case FieldFault::kLineTooLong:
      return RefusalKind::kLineTooLong;
    case FieldFault::kCutShort:
    case FieldFault::kNone:
      break;
  }
  return RefusalKind::kCutShort;
}

std::string_view withoutByteOrderMark(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF') bytes.remove_prefix(3);
  return bytes;
}

FieldReader::FieldReader(std::string_view bytes, bool fileStart, std::size_t lineSoFar)
    : bytes_(fileStart ? withoutByteOrderMark(bytes) : bytes), lineStart_(-static_cast<std::int64_t>(lineSoFar)) {}

namespace {

// Whether a line that starts at `lineStart` runs past the longest line by `at`.
bool beyondLongestLine(std::int64_t lineStart, std::size_t at) {
  return static_cast<std::int64_t>(at) - lineStart > static_cast<std::int64_t>(kLongestLine);
}

}  // namespace

bool FieldReader::atEnd() {
  // Blank runs are scanned once: a later test inside the same run reuses the first scan, so a
  // file with a million empty lines in it costs linear time.
  if (!nonBlankKnown_ || nonBlankAt_ < pos_) {
    std::size_t i = pos_;
    while (i < bytes_.size() && isBlankOrBreak(bytes_[i])) ++i;
    nonBlankAt_ = i;
    nonBlankKnown_ = true;
  }
  return nonBlankAt_ >= bytes_.size();
}

void FieldReader::consumeTerminator() {
  afterComma_ = false;
  if (pos_ >= bytes_.size()) return;
  const char c = bytes_[pos_];
  if (c == ',') {
    ++pos_;
    afterComma_ = true;
  } else if (c == '\r') {
    ++pos_;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
    ++line_;
    lineStart_ = static_cast<std::int64_t>(pos_);
  } else if (c == '\n') {
    ++pos_;
    ++line_;
    lineStart_ = static_cast<std::int64_t>(pos_);
  }
}

FieldFault FieldReader::next(Field& out) {
  const std::size_t n = bytes_.size();
  if (pos_ >= n && !afterComma_) return FieldFault::kCutShort;
  while (pos_ < n && isBlank(bytes_[pos_])) ++pos_;
  out.line = line_;
  if (pos_ < n && bytes_[pos_] == '"') {
    const char* begin = bytes_.data() + pos_ + 1;
    const void* close = std::memchr(begin, '"', n - pos_ - 1);
    const char* end = close == nullptr ? bytes_.data() + n : static_cast<const char*>(close);
    // Line breaks inside the quotes still count as lines.
    std::uint64_t lines = 0;
    std::int64_t lineStart = lineStart_;
    for (const char* p = begin; p < end; ++p) {
      if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'))) {
        ++lines;
        lineStart = p + 1 - bytes_.data();
      }
    }
    // The line that holds the closing quote (or the end of the bytes) may already be too long;
    // that is tested first, so that bytes cut inside a long line give the same fault.
    if (beyondLongestLine(lineStart, static_cast<std::size_t>(end - bytes_.data()))) return FieldFault::kLineTooLong;
    if (static_cast<std::size_t>(end - begin) > kLongestField) return FieldFault::kFieldTooLong;
    if (close == nullptr) return FieldFault::kQuoteNotClosed;
    out.text = std::string_view(begin, static_cast<std::size_t>(end - begin));
    out.quoted = true;
    line_ += lines;
    lineStart_ = lineStart;
    pos_ = static_cast<std::size_t>(end - bytes_.data()) + 1;
    while (pos_ < n && isBlank(bytes_[pos_])) ++pos_;
    if (pos_ < n && bytes_[pos_] != ',' && bytes_[pos_] != '\r' && bytes_[pos_] != '\n') {
      return FieldFault::kTextAfterClosingQuote;
    }
    consumeTerminator();
    return FieldFault::kNone;
  }
  const std::size_t begin = pos_;
  while (pos_ < n) {
    const char c = bytes_[pos_];
    if (c == ',' || c == '\r' || c == '\n') break;
    ++pos_;
  }
  if (beyondLongestLine(lineStart_, pos_)) return FieldFault::kLineTooLong;
  std::size_t end = pos_;
  while (end > begin && isBlank(bytes_[end - 1])) --end;
  if (end - begin > kLongestField) return FieldFault::kFieldTooLong;
  out.text = bytes_.substr(begin, end - begin);
  out.quoted = false;
  consumeTerminator();
  return FieldFault::kNone;
}

FieldFault FieldReader::nextRecord(Field* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const FieldFault fault = next(out[i]);
    if (fault != FieldFault::kNone) return fault;
  }
  return FieldFault::kNone;
}

}  // namespace tallymill
