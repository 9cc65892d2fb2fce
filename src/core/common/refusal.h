#pragma once
// Why the system did not do what it was asked: a refusal says what went wrong and where, and is
// worded as its one status-log line in one place, statusLine(). A refusal is made by the factory
// of its kind below (the faults in a record by inRecord); no call site words a line of its own.
//
// clang-format off
//   kind              input   file            record  field   detail               status-log line
//   kUnreadable       events  gulf.csv                        File Does Not Exist  Data Input Cancelled.  gulf.csv Could Not Be Read: File Does Not Exist.
//   kQuoteNotClosed   scale   weis.csv        7                                    Scale Value Input Cancelled.  weis.csv, Record 7: Quote Not Closed.
//   kDateNoDay        events  gulf.csv        12      960431                       Data Input Cancelled.  gulf.csv, Record 12: Date 960431 Names No Calendar Day.
//   kNotCreated               out/weekly.txt                  Disk Full            out/weekly.txt Not Created.  Disk Full.
//   kPeriodBelowOneDay                                                             Custom Period Cancelled.  Period Less Than One Day.
// clang-format on
//
// A field is shown cut to 40 bytes. The readers and writers only say where and what; none of
// them knows how the line is worded.

#include <cstdint>
#include <string>
#include <string_view>

namespace tallymill {

//! The input file a refusal concerns; it chooses the line's opening words.
enum class InputFile : std::uint8_t {
  kNone,
  kEvents,   //!< "Data Input Cancelled.  "
  kScale,    //!< "Scale Value Input Cancelled.  "
  kDyads,    //!< "Dyad List Input Cancelled.  "
  kClasses,  //!< "Class Table Input Cancelled.  "
};

enum class RefusalKind : std::uint8_t {
  // An input file as a whole.
  kUnreadable,  //!< the file cannot be read; detail is the reason
  kNoRecords,   //!< the file holds no record
  kStopped,     //!< reading the file was stopped (the user cancelled it)
  // A fault in one record of an input file.
  kCutShort,               //!< the bytes ended where a field was expected
  kQuoteNotClosed,         //!< a quoted field runs to the end of the file
  kTextAfterClosingQuote,  //!< something other than blanks follows a closing quote
  kFewerThanFourFields,    //!< a line of a coder's tab-separated output
  kDateNoDay,              //!< field is the date text
  kScaleValueNotNumber,    //!< field is the value text
  kScaleValueOutOfRange,   //!< field is the value text
  kNegativeCode,           //!< field is the code text
  kFieldTooLong,           //!< a field beyond the longest a file may hold (textfile/limits.h)
  kLineTooLong,            //!< a line beyond the longest a file may hold (textfile/limits.h)
  // A fault in one row of a feed (GDELT, ICEWS, ...) or of a file of named columns.
  kFieldCount,         //!< field is the count read, detail the counts allowed ("57 58"; "5+" for 5 or more)
  kHeaderLacksColumn,  //!< record 1; field is the column's name
  kNoSuchColumn,       //!< field is the column as named, detail the counts of the rows (as kFieldCount)
  kWeightNotNumber,    //!< field is the weight text
  kWeightOutOfRange,   //!< field is the weight text
  kClassicWeighted,    //!< a weight column asked of a classic file, which has none
  // A fault in one record of a class table (scale/event_classes.h).
  kClassCodeEmpty,   //!< the record's code is empty
  kClassEmpty,       //!< field is the code, whose class is empty
  kClassStarInside,  //!< field is the code, which holds a '*' before its end
  kClassCodeTwice,   //!< field is the code, detail the other class this record gives it
  // An output file.
  kNotCreated,          //!< detail is the reason ("Disk Full", "It Is an Input File")
  kDoubleQuoteInDyad,   //!< record is the dyad's number (from 1), field its label "SRC -- TGT"
  kSumOutOfRange,       //!< field is the column label, detail the period's start date
  kExactSumOutOfRange,  //!< an exact sum beyond 64 bits; field is the column label, detail the date
  // The options of a run.
  kDateWindowBackwards,    //!< field is the first day, detail the last, both as the table writes dates
  kDateWindowEmpty,        //!< no event lies in the window; detail is the window as dateWindowText gives it
  kDateNotADay,            //!< field is the text given, detail which end of the window ("From", "To")
  kExactTooManyDecimals,   //!< field is the event code whose weight has more decimals than exact sums keep;
                           //!< detail its weight as written where the events carry their own, and
                           //!< then file and record those of its first event (record 0 if unknown)
  kExactWeightOutOfRange,  //!< field is the event code whose weight, scaled, leaves 64 bits; the rest as above
  // An event file's reading options.
  kClassicFiltered,      //!< row filters asked of a classic file, which has no columns
  kClassicClassed,       //!< classes from a column asked of a classic file, which has no columns
  kColumnsNotNamed,      //!< a file of named columns without the four columns named
  kNoHeaderNamesColumn,  //!< field is a row filter's column that no header names
  kFormatLacksColumn,    //!< field is a row filter's column, detail the title of the format that lacks it
  kFiltersLeaveNoEvent,  //!< the row filters took every event out
  // A choice the user left out, in the window or on the command line.
  kNoFileName,             //!< no file named in the open dialog of `input`
  kImportNotConfirmed,     //!< the import dialog of an event file was closed without confirming
  kDyadListNoFileName,     //!< no file named to save the dyad list in
  kChartExportNoFileName,  //!< no file named to export the chart to
  kEventsNotSelected,      //!< no event data to make a table of
  kScaleNotSelected,       //!< no scale values for a table that needs weights
  kDyadsNotSelected,       //!< no dyad for a table that is not a panel
  kPeriodNotSelected,      //!< no usable aggregation period
  kNoOutputFileName,       //!< no table file named
  kNoOutputStem,           //!< no stem named for the files of a Range
  kRangeToStandardOutput,  //!< a Range, which writes files, asked to write to standard output
  kSummaryWithoutEvents,   //!< a data summary asked before any event data is loaded
  kChartWithoutTable,      //!< a chart asked before any table is made
  // A period entered.
  kNoPeriodEntered,           //!< the custom period's prompt answered with nothing
  kPeriodBelowOneDay,         //!< a custom period of less than one day
  kPeriodTooLong,             //!< a custom period beyond the longest the calendar counts
  kRangeNotNumeric,           //!< a Range bound that is not a whole number
  kRangeEndMissing,           //!< a Range with its minimum or maximum left out
  kRangeMinimumBelowOneDay,   //!< a Range whose minimum is less than one day
  kRangeMinimumAboveMaximum,  //!< a Range whose minimum exceeds its maximum
  kRangeTooLarge,             //!< a Range bound beyond the longest the calendar counts
  // What a run counted.
  kEventsWithoutClass,   //!< record is how many counted events no class covers, detail their codes
                         //!< with counts as the line lists them ("99 (3), X (1)")
  kClassTableNotNamed,   //!< a breakdown from a file was chosen without naming the file
  kClassColumnNotNamed,  //!< a breakdown from a column was chosen without naming the column
};

struct Refusal {
  RefusalKind kind = RefusalKind::kUnreadable;
  InputFile input = InputFile::kNone;
  std::string file;          //!< the path as the user gave it
  std::uint64_t record = 0;  //!< from 1; the line number in a line-oriented file
  std::string field;         //!< the field as read
  std::string detail;
  //! The line of the fault (of the field at fault, or where the record starts) where that is not
  //! the record's number (records over several lines, or empty lines read as empty fields); 0
  //! when it is.
  std::uint64_t line = 0;

  //! A file that cannot be read, with the reason ("Permission Denied").
  static Refusal unreadable(InputFile input, std::string_view file, std::string_view reason);
  //! A file without a record.
  static Refusal noRecords(InputFile input, std::string_view file);
  //! A file whose reading was stopped before its end.
  static Refusal stopped(InputFile input, std::string_view file);
  //! A fault in record `record`; `field` where the fault names one.
  static Refusal inRecord(RefusalKind kind, InputFile input, std::string_view file, std::uint64_t record,
                          std::string_view field = {});
  //! The same on line `line` of the file: its line is named when it is not `record`.
  static Refusal inRecordOnLine(RefusalKind kind, InputFile input, std::string_view file, std::uint64_t record,
                                std::uint64_t line, std::string_view field = {});
  //! A feed row of `count` fields where the format allows `allowed` (as kFieldCount says).
  static Refusal fieldCount(std::string_view file, std::uint64_t record, std::string_view count,
                            std::string_view allowed);
  //! A column named by number beyond the rows' `counts` fields (as kFieldCount says).
  static Refusal noSuchColumn(std::string_view file, std::string_view column, std::string_view counts);
  //! A weight that exact sums cannot keep: the code, and where the events carry their own
  //! weights the weight as written, with the file and record of its first event (record 0 if
  //! unknown); `weight` empty for a scale file's value.
  static Refusal exactTooManyDecimals(std::string_view code, std::string_view weight = {}, std::string_view file = {},
                                      std::uint64_t record = 0);
  static Refusal exactWeightOutOfRange(std::string_view code, std::string_view weight = {}, std::string_view file = {},
                                       std::uint64_t record = 0);
  //! An output file that was not written, with the reason.
  static Refusal notCreated(std::string_view file, std::string_view reason);
  //! A sum beyond single precision in column `label` of the period that starts on `date`.
  static Refusal sumOutOfRange(std::string_view file, std::string_view label, std::string_view date);
  //! The same for an exact sum beyond 64 bits.
  static Refusal exactSumOutOfRange(std::string_view file, std::string_view label, std::string_view date);
  //! Dyad `number` (from 1), labelled `label`, holds a double quote that a dyad list file cannot.
  static Refusal doubleQuoteInDyad(std::string_view file, std::uint64_t number, std::string_view label);
  //! A date window from `from` to `to` (as the table writes dates) that ends before it starts.
  static Refusal dateWindowBackwards(std::string_view from, std::string_view to);
  //! A date window, as dateWindowText words it, that holds no event.
  static Refusal dateWindowEmpty(std::string_view window);
  //! A date window's end ("From", "To") given as `text`, which names no day.
  static Refusal dateNotADay(std::string_view text, std::string_view end);

  //! A weight column asked of a classic file.
  static Refusal classicWeighted(std::string_view file);
  //! Row filters asked of a classic file.
  static Refusal classicFiltered(std::string_view file);
  static Refusal classicClassed(std::string_view file);
  static Refusal columnsNotNamed();
  static Refusal noHeaderNamesColumn(std::string_view file, std::string_view column);
  static Refusal formatLacksColumn(std::string_view file, std::string_view formatTitle, std::string_view column);
  static Refusal filtersLeaveNoEvent();

  //! No file named in the open dialog of `input`.
  static Refusal noFileName(InputFile input);
  static Refusal importNotConfirmed();
  static Refusal dyadListNoFileName();
  static Refusal chartExportNoFileName();
  static Refusal eventsNotSelected();
  static Refusal scaleNotSelected();
  static Refusal dyadsNotSelected();
  static Refusal periodNotSelected();
  static Refusal noOutputFileName();
  static Refusal noOutputStem();
  static Refusal rangeToStandardOutput();
  static Refusal summaryWithoutEvents();
  static Refusal chartWithoutTable();

  static Refusal noPeriodEntered();
  static Refusal periodBelowOneDay();
  static Refusal periodTooLong();
  static Refusal rangeNotNumeric();
  static Refusal rangeEndMissing();
  static Refusal rangeMinimumBelowOneDay();
  static Refusal rangeMinimumAboveMaximum();
  static Refusal rangeTooLarge();
  //! The note of `events` counted events whose code no class covers; `codes` lists them.
  static Refusal withoutClass(std::uint64_t events, std::string_view codes);
  //! A breakdown from a class table file, without the file.
  static Refusal classTableNotNamed();
  static Refusal classColumnNotNamed();

  friend bool operator==(const Refusal&, const Refusal&) = default;
};

//! The status-log line of a refusal.
std::string statusLine(const Refusal& refusal);

//! The words that open every line about an input file of that kind.
std::string_view refusalPrefix(InputFile input);

//! A name from inside a file (a zip member's) as a line shows it: every control byte (below 0x20,
//! and 0x7F) written as \xHH, so that the name stays on its line and cannot forge another.
std::string escapedName(std::string_view name);

//! A field's text as a line shows it: cut to 40 bytes.
std::string_view messageText(std::string_view text);

}  // namespace tallymill
