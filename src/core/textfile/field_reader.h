#pragma once
// The delimited field format shared by every input file.
//
// A file is a sequence of fields; records are simply the next n fields, whatever the lines.
//
//   - A field ends at a comma or at a line break (CR LF, a lone LF or a lone CR).
//   - Blanks (spaces and tabs) in front of a field are skipped.
//   - A field that begins with a double quote runs to the next double quote; its value is
//     everything between them, commas, blanks and line breaks included. Only blanks may follow
//     the closing quote before the next comma or line break.
//   - Any other field runs to the next comma or line break, without trailing blanks.
//   - An empty line where a field is expected is an empty field.
//   - A field longer than kLongestField, or one that ends more than kLongestLine bytes into
//     its line (line breaks inside quotes end lines too), is a fault (textfile/limits.h).
//   - The end of the file is tested between records only: when nothing but blanks and line
//     breaks remains, there is no further record, so blank lines after the last record are no
//     records. A UTF-8 byte-order mark at the very start is skipped.
//
// Every field is a view into the bytes read; nothing is copied or allocated per field. The
// reader never looks outside the bytes it was given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/refusal.h"

namespace tallymill {

//! One field as read: its value, whether it was quoted, and the line it begins on (from 1).
struct Field {
  std::string_view text;
  bool quoted = false;
  std::uint64_t line = 0;
};

enum class FieldFault {
  kNone,
  kCutShort,               //!< the bytes ended where a field was expected
  kQuoteNotClosed,         //!< a quoted field runs to the end of the bytes
  kTextAfterClosingQuote,  //!< something other than blanks follows a closing quote
  kFieldTooLong,           //!< a field's text is longer than kLongestField (textfile/limits.h)
  kLineTooLong,            //!< the field ends beyond kLongestLine bytes into its line
};

//! The refusal a fault of an input file's record makes (kNone must not be passed).
RefusalKind refusalKindOf(FieldFault fault);

//! Whether `c` is a blank: a space or a tab.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }
//! Whether `c` is a blank or a line-break character.
constexpr bool isBlankOrBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

//! Skips a UTF-8 byte-order mark at the start of `bytes`.
std::string_view withoutByteOrderMark(std::string_view bytes);

class FieldReader {
 public:
  //! Reads `bytes`, which must outlive the reader; a leading byte-order mark is skipped unless
  //! the bytes do not start their file (`fileStart` false). `lineSoFar` is how many bytes of the
  //! first line came before the bytes.
  explicit FieldReader(std::string_view bytes, bool fileStart = true, std::size_t lineSoFar = 0);

  //! The test between records: true when nothing but blanks and line breaks remains.
  bool atEnd();

  //! Reads the next field into `out`. Returns kNone on success, or the fault that stopped it.
  FieldFault next(Field& out);

  //! Reads the next `count` fields into `out[0..count)`; stops at the first fault.
  FieldFault nextRecord(Field* out, std::size_t count);

  //! The line the reader is on (from 1) and its offset into the bytes.
  std::uint64_t line() const noexcept { return line_; }
  std::size_t offset() const noexcept { return pos_; }
  std::size_t size() const noexcept { return bytes_.size(); }

 private:
  // Consumes the terminator at pos_ (a comma or a line break) if there is one.
  void consumeTerminator();

  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::int64_t lineStart_ = 0;  // where the current line starts (before the bytes: negative)
  bool afterComma_ = false;     // the last field ended at a comma, so another field follows
  std::size_t nonBlankAt_ = 0;  // first non-blank byte at or after a scan made by atEnd()
  bool nonBlankKnown_ = false;
};

}  // namespace tallymill
