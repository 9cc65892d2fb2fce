#pragma once
// Argument reading from tables of options. Each option is described once, in its command's table
// (the run's in arguments.cpp, inspect's in summary_verb.cpp): its name, its value, how often it
// may be given, what it sets and its help. One loop reads any table: it finds the option, takes its
// value, checks the repeats and says which options were given; --help is written from the same
// entries. The checks of options against each other stay with each command, after the loop.
//
// Also here: the pieces the two commands share (numbers, column names, the reading options' values
// and how they combine).

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "events/date_text.h"
#include "events/read_options.h"

namespace tallymill::cli {

//! A usage error, or none.
using UsageError = std::optional<std::string>;

//! How often an option may be given: once (again is "OPTION is given twice"), or any number of times.
enum class Count : std::uint8_t { kOnce, kMany };

//! What an option does besides setting a value.
enum class Role : std::uint8_t {
  kSet,      //!< sets what its `set` sets
  kHelp,     //!< asks for the help text
  kVersion,  //!< asks for the version line
};

//! The part of --help an option's help stands in; kNone: not shown.
enum class Section : std::uint8_t { kNone, kRun, kAnalysis, kTable, kInspect, kGeneral };

//! One option of a command, read into a `Target` (the command's options record).
template <class Target>
struct Option {
  std::string_view name = {};  //!< "--scale"
  //! The value's name in --help ("FILE"); empty for an option that takes no value.
  std::string_view value = {};
  //! Reads the value into the target (an option without a value: sets what it stands for); the
  //! usage error when the value is not one the option takes.
  UsageError (*set)(Target& target, std::string_view option, std::string_view value) = nullptr;
  Section section = Section::kNone;
  //! The help's lines, '\n' between them; they stand beside the name from column 21, or below it.
  std::string_view help = {};
  Count count = Count::kOnce;
  //! Another option whose count this one shares: --no-header is --header given again.
  std::string_view countsAs = {};
  //! The usage error when given again, when it is not "OPTION is given twice".
  std::string_view twice = {};
  //! What --help writes for the option, when not the name and the value's name.
  std::string_view label = {};
  //! The help starts on the line below the name even where it would fit beside it.
  bool helpBelow = false;
  //! Takes the option's words itself instead of one value: from args[at + 1], leaving `at` on the
  //! last word taken (--dyad's SRC TGT or SRC:TGT).
  UsageError (*take)(Target& target, const std::vector<std::string_view>& args, std::size_t& at) = nullptr;
  Role role = Role::kSet;
};

//! Which options the arguments gave.
class GivenOptions {
 public:
  //! Whether `name` was given (or an option that counts as it).
  bool has(std::string_view name) const { return contains(counted_, name); }
  //! The first option given whose name begins with `prefix`; empty when none.
  std::string_view firstStartingWith(std::string_view prefix) const {
    for (const std::string_view name : order_) {
      if (name.starts_with(prefix)) return name;
    }
    return {};
  }
  //! Notes `name`, counted as `slot`; false when `slot` was counted before.
  bool note(std::string_view name, std::string_view slot) {
    if (!contains(order_, name)) order_.push_back(name);
    if (contains(counted_, slot)) return false;
    counted_.push_back(slot);
    return true;
  }

 private:
  static bool contains(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  std::vector<std::string_view> order_;    // each option given, in the order first given
  std::vector<std::string_view> counted_;  // the options counted, by the name they count as
};

//! What reading a table of options found.
struct ReadOutcome {
  UsageError error;
  Role asked = Role::kSet;  //!< kHelp or kVersion when an option asked for them (reading stops there)
  GivenOptions given;
};

//! A command's options: the table, and what is done with the words that are no option of it.
template <class Target>
struct OptionTable {
  std::span<const Option<Target>> options;
  //! Takes a word that does not start with "--" and names no option (inspect: an event file);
  //! null when such a word is unknown too.
  UsageError (*word)(Target& target, std::string_view word) = nullptr;
  //! The usage error of an unknown argument.
  std::string (*unknown)(std::string_view argument) = nullptr;
};

//! Whether an argument found where a value was expected is an option instead ("--period"): the
//! option before it then lacks its value. "-" (standard input or output) is a value.
bool isOptionWord(std::string_view arg);

//! The usage error of an option whose value is missing or is the next option.
std::string missingValueError(std::string_view option, const std::vector<std::string_view>& args, std::size_t next);

template <class Target>
const Option<Target>* findOption(std::span<const Option<Target>> options, std::string_view name) {
  const auto found = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.name == name; });
  return found == options.end() ? nullptr : &*found;
}

//! Reads `args` from `from` on into `target` by `table`: each option's value and repeats, in the
//! order given; stops at the first usage error or at an option that asks for help or the version.
template <class Target>
ReadOutcome readOptions(const OptionTable<Target>& table, const std::vector<std::string_view>& args, std::size_t from,
                        Target& target) {
  ReadOutcome outcome;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const Option<Target>* option = findOption(table.options, arg);
    if (!option) {
      if (!isOptionWord(arg) && table.word) {
        outcome.error = table.word(target, arg);
      } else {
        outcome.error = table.unknown(arg);
      }
      if (outcome.error) return outcome;
      continue;
    }
    if (option->role != Role::kSet) {
      outcome.asked = option->role;
      return outcome;
    }
    const bool first = outcome.given.note(option->name, option->countsAs.empty() ? option->name : option->countsAs);
    if (option->take) {
      outcome.error = option->take(target, args, i);
    } else if (!option->value.empty()) {
      if (i + 1 >= args.size() || isOptionWord(args[i + 1])) {
        outcome.error = missingValueError(arg, args, i + 1);
        return outcome;
      }
      outcome.error = option->set(target, arg, args[++i]);
    } else if (first || option->count == Count::kMany) {
      outcome.error = option->set(target, arg, {});
    }
    if (!outcome.error && !first && option->count == Count::kOnce) {
      outcome.error = option->twice.empty() ? std::string(arg) + " is given twice" : std::string(option->twice);
    }
    if (outcome.error) return outcome;
  }
  return outcome;
}

//! Writes one option's help: "  LABEL" and the help's lines from column 21.
void appendOptionHelp(std::string& text, std::string_view label, std::string_view help, bool below);

//! The help of the options of `section`, in the table's order.
template <class Target>
std::string optionsHelp(std::span<const Option<Target>> options, Section section) {
  std::string text;
  for (const Option<Target>& o : options) {
    if (o.section != section || o.help.empty()) continue;
    std::string label(o.label);
    if (label.empty()) label = o.value.empty() ? std::string(o.name) : std::string(o.name) + " " + std::string(o.value);
    appendOptionHelp(text, label, o.help, o.helpBelow);
  }
  return text;
}

//! "A, B or C" (`last` " or " or " and ").
std::string listOfNames(std::span<const std::string_view> names, std::string_view last);

//! One of the names an option takes and the value it stands for.
template <class Value>
struct Choice {
  std::string_view name;
  Value value;
};

//! Sets `into` to the value `text` names; else the usage error "OPTION must be A, B or C, not TEXT".
template <class Value, std::size_t N>
UsageError chooseValue(const std::array<Choice<Value>, N>& choices, std::string_view option, std::string_view text,
                       Value& into) {
  std::array<std::string_view, N> names;
  for (std::size_t k = 0; k < N; ++k) {
    if (choices[k].name == text) {
      into = choices[k].value;
      return std::nullopt;
    }
    names[k] = choices[k].name;
  }
  return std::string(option) + " must be " + listOfNames(names, " or ") + ", not " + std::string(text);
}

//! A whole number: an optional sign and digits. Beyond 64 bits it saturates, so that the
//! length checks can say it is too long.
std::optional<std::int64_t> parseLength(std::string_view text);

//! Reads a length in days into `slot`; else "OPTION needs a whole number of days, not TEXT".
UsageError daysValue(std::string_view option, std::string_view text, std::optional<std::int64_t>& slot);

//! Reads a date in any form an event file writes into `slot`; else the usage error.
UsageError dateValue(std::string_view option, std::string_view text, std::optional<DateValue>& slot);

std::vector<std::string> splitAtCommas(std::string_view text);

//! A column as the user names it: a number from 1 or a name; false when it is neither.
bool goodColumn(std::string_view column);

//! The values of the reading options, each into `read`; the usage error when the value is not
//! one of the option's (each error lists the values where they are few).
UsageError formatValue(std::string_view value, EventReadOptions& read);
UsageError columnsValue(std::string_view value, EventReadOptions& read);
UsageError delimiterValue(std::string_view value, EventReadOptions& read);
UsageError actorsValue(std::string_view value, EventReadOptions& read);
UsageError weightColumnValue(std::string_view value, EventReadOptions& read);
//! Adds the row filter of a --where (repeatable: all must hold); the usage error when it is not
//! NAME OP VALUE.
UsageError rowFilterValue(std::string_view value, EventReadOptions& read);
//! --header or --no-header.
UsageError headerValue(std::string_view option, EventReadOptions& read);

//! A reading option's `set` for any target that holds its reading options in `read`.
template <UsageError (*Read)(std::string_view, EventReadOptions&), class Target>
UsageError readingOption(Target& target, std::string_view, std::string_view value) {
  return Read(value, target.read);
}
template <class Target>
UsageError headerOption(Target& target, std::string_view option, std::string_view) {
  return headerValue(option, target.read);
}
template <class Target>
UsageError skipBadRowsOption(Target& target, std::string_view, std::string_view) {
  target.read.skipBadRows = true;
  return std::nullopt;
}

//! Which reading options were given, for readingCombinationError.
struct ReadingGiven {
  bool format = false, delimiter = false, header = false, columns = false;
};
inline ReadingGiven readingGiven(const GivenOptions& given) {
  return {given.has("--format"), given.has("--delimiter"), given.has("--header"), given.has("--columns")};
}

//! Checks the reading options against each other once all are read: the options of `columns`
//! without it, the weight column named twice.
std::optional<std::string> readingCombinationError(const EventReadOptions& read, const ReadingGiven& given);

}  // namespace tallymill::cli
