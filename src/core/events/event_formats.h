#pragma once
// The layouts event data is published in today, and how a file's layout is found.
//
// clang-format off
//   format   rows                                 date         source, target              code          weight
//   gdelt1   tab, no header, 57 or 58 fields      2 SQLDATE    6, 16 (country: 8, 18)      27 EventCode  31 GoldsteinScale
//   gdelt2   tab, no header, 61 fields            2 SQLDATE    6, 16 (country: 8, 18)      27 EventCode  31 GoldsteinScale
//   icews    tab, header row                      Event Date   Source Name, Target Name    CAMEO Code    Intensity
//                                                              (country: Source Country, Target Country)
//   polecat  tab, header row                      Event Date   Actor Name, Recipient Name  Event Type    Intensity
//                                                              (country: Actor Country, Recipient Country)
//   phoenix  tab, no header, 26 fields            2            6, 10 (country: 7, 11)      14 EventCode  17 GoldsteinScore
//   columns  tab, comma, semicolon or bar; a header row or none; the columns the user names
//   classic  the comma-separated file of four fields, or a coder's tab-separated output
// clang-format on
//
// Positions are 1-based; header names match whatever their letter case, and the columns of a
// header format are found by name. A row of a feed is one line (LF or CR LF); it must have a
// field count the format allows, or one more with an empty last field (a delimiter at the end
// of the line). A header format's rows have as many fields as its header names, or one less
// when most of the first rows show that the header holds an extra name; a headerless `columns`
// file's rows have as many as most of its first lines. Fields are trimmed of spaces; in a `columns` file a field
// in double quotes loses them (a delimiter inside quotes is not supported: such a row has a
// field count of its own and is refused). A source, target or weight that is blank, NA or None
// is missing. At the country level a field that lists several countries separated by ';' gives the
// first.
//
// Unless told, a `columns` file has a header when a column is named by name, or when the first
// line's date field holds letters and names no day; a date-shaped field that names no day is a
// row, refused as any row is.
//
// Detection reads the first line: a header that names the ICEWS or POLECAT columns, or 57/58,
// 61 or 26 tab-separated fields with a date in field 2 (GDELT 1.0, GDELT 2.0, Phoenix); anything
// else is classic.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "events/read_options.h"
#include "events/row_filter.h"

namespace tallymill {

//! The format's name on the command line: "gdelt2".
std::string_view formatName(EventFormat format);
//! The format as the status log names it: "GDELT 2.0".
std::string_view formatTitle(EventFormat format);
//! The format of a command-line name, if it is one.
std::optional<EventFormat> formatNamed(std::string_view name);

//! The format of an event file, from its first line (never kAuto).
EventFormat detectEventFormat(std::string_view bytes);

//! The format `options` ask for (never kAuto): an automatic choice is `columns` when columns are
//! named, otherwise the first line of `bytes` decides.
EventFormat chosenFormat(std::string_view bytes, const EventReadOptions& options);

//! Where the fields of a feed's rows are, worked out from the format, the options and the first
//! lines of one file.
struct FeedLayout {
  EventFormat format = EventFormat::kGdelt2;
  char delimiter = '\t';
  bool header = false;                //!< the first line names the columns; rows start on line 2
  bool headerAssumed = false;         //!< a header taken from the first line's date, none having been named
  std::vector<std::uint32_t> widths;  //!< the field counts a row may have (and each plus an empty last)
  std::uint32_t date = 0, source = 0, target = 0, code = 0;  //!< 0-based field positions
  std::optional<std::uint32_t> weight;
  bool country = false;  //!< actors are countries: a field listing several gives the first
  bool unquote = false;  //!< fields in double quotes lose them (`columns`)
  //! The row filters, bound to this file's columns.
  std::vector<BoundFilter> filters;
  //! The column of each event's class (EventReadOptions::classColumn), bound to this file.
  std::optional<std::uint32_t> classColumn;
  //! The actors as written (the code level's columns), kept beside the country level's when
  //! the options ask for them; nothing otherwise.
  std::optional<std::uint32_t> writtenSource, writtenTarget;

  //! The largest position a row is read at.
  std::uint32_t lastUsed() const noexcept;
  //! Whether a row of `fields` fields is taken; `lastEmpty` says whether its last field is empty.
  bool allows(std::uint64_t fields, bool lastEmpty) const noexcept {
    for (const std::uint64_t w : widths) {
      if (fields == w || (lastEmpty && fields == w + 1)) return true;
    }
    return false;
  }
  //! The allowed counts as a refusal carries them: "57 58".
  std::string widthsText() const;
};

//! Whether the events are to take their weights from a column (a weight column, or a fifth
//! named column): a classic file has none, and is refused when one is asked of it.
inline bool weightsFromColumn(const EventReadOptions& options) {
  return !options.weightColumn.empty() || options.columns.size() > 4;
}

//! The layout of one file of a feed format (`format` is neither kAuto nor kClassic); `path`
//! names it in a refusal: a header without a column the read needs, or a column beyond the rows.
Result<FeedLayout> resolveFeedLayout(std::string_view bytes, std::string_view path, EventFormat format,
                                     const EventReadOptions& options);

//! The bytes of a feed that hold its lines: after a byte-order mark, up to the end of the last
//! line that is not blank (blank lines after the last row are no rows).
std::string_view feedLines(std::string_view bytes);
//! The same for a block of a file read in blocks: the mark only at the file's start, the blank
//! lines only at its end.
std::string_view blockLines(std::string_view bytes, BlockPlace place);

//! A field as the readers take it: trimmed of spaces, and unquoted where the layout says so.
inline std::string_view cleanField(std::string_view s, bool unquote) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (unquote && s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

//! Whether a cleaned field says its value is missing: blank, NA or None. A missing actor is
//! kNoActor, a missing weight an empty one.
inline bool isMissingValue(std::string_view s) { return s.empty() || s == "NA" || s == "None"; }

//! An actor at the country level: the first of several countries separated by ';'.
inline std::string_view firstCountry(std::string_view s) {
  const std::size_t semicolon = s.find(';');
  if (semicolon == std::string_view::npos) return s;
  s = s.substr(0, semicolon);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

//! The key under which a weighted table interns an event's code and weight together: the
//! code's length (one byte below 255, else 255 and four bytes), the code, the weight text.
void appendWeightedKey(std::string& out, std::string_view code, std::string_view weight);
//! The code and the weight text of such a key.
void splitWeightedKey(std::string_view key, std::string_view& code, std::string_view& weight);
//! The key under which a classed table interns an event's code (or code and weight) and class
//! text together: the class text's length, coded as the code's is above, the class text, then the
//! code's own key (`codeKey`: the code, or its weighted key).
void appendClassedKey(std::string& out, std::string_view classText, std::string_view codeKey);

}  // namespace tallymill
