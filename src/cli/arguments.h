#pragma once
// The pieces of argument reading that the run and the inspect command share: numbers, column
// names, the reading options' values and how they combine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/read_options.h"

namespace tallymill::cli {

//! A whole number: an optional sign and digits. Beyond 64 bits it saturates, so that the
//! length checks can say it is too long.
std::optional<std::int64_t> parseLength(std::string_view text);

std::vector<std::string> splitAtCommas(std::string_view text);

//! A column as the user names it: a number from 1 or a name; false when it is neither.
bool goodColumn(std::string_view column);

//! Whether an argument found where a value was expected is an option instead ("--period"): the
//! option before it then lacks its value. "-" (standard input or output) is a value.
bool isOptionWord(std::string_view arg);

//! The usage error of an option whose value is missing or is the next option.
std::string missingValueError(std::string_view option, const std::vector<std::string_view>& args, std::size_t next);

//! Whether `option` is one of the reading options that take a value and are read by
//! readingValue: --format, --columns, --delimiter, --actors, --weight-column.
bool isReadingValueOption(std::string_view option);

//! Reads the value of a reading option into `read`; the usage error when it is not one of the
//! option's values (each error lists the values where they are few).
std::optional<std::string> readingValue(std::string_view option, std::string_view value, EventReadOptions& read);

//! Adds the row filter of a --where to `read` (repeatable: all must hold); the usage error when
//! it is not NAME OP VALUE.
std::optional<std::string> rowFilterValue(std::string_view value, EventReadOptions& read);

//! Which reading options were given, for readingCombinationError.
struct ReadingGiven {
  bool format = false, delimiter = false, header = false, columns = false;
};

//! Checks the reading options against each other once all are read: the options of `columns`
//! without it, the weight column named twice.
std::optional<std::string> readingCombinationError(const EventReadOptions& read, const ReadingGiven& given);

}  // namespace tallymill::cli
