#pragma once
// The longest field and the longest line any input file may hold. A reader refuses a file at
// the first field or line beyond them, so that no crafted input (a line of NUL bytes without a
// line break, a code of a gigabyte) makes a read hold more than a few blocks.

#include <cstddef>

namespace tallymill {

//! A field (its text, without quotes or trimmed blanks) may hold at most this many bytes.
inline constexpr std::size_t kLongestField = std::size_t{64} << 10;
//! A line, without its line break, may hold at most this many bytes.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

}  // namespace tallymill
