#include "common/refusal.h"

#include <algorithm>
#include <optional>

namespace tallymill {

Refusal Refusal::unreadable(InputFile input, std::string_view file, std::string_view reason) {
  return Refusal{RefusalKind::kUnreadable, input, std::string(file), 0, {}, std::string(reason)};
}

Refusal Refusal::noRecords(InputFile input, std::string_view file) {
  return Refusal{RefusalKind::kNoRecords, input, std::string(file), 0, {}, {}};
}

Refusal Refusal::stopped(InputFile input, std::string_view file) {
  return Refusal{RefusalKind::kStopped, input, std::string(file), 0, {}, {}};
}

Refusal Refusal::inRecord(RefusalKind kind, InputFile input, std::string_view file, std::uint64_t record,
                          std::string_view field) {
  return Refusal{kind, input, std::string(file), record, std::string(field), {}};
}

Refusal Refusal::inRecordOnLine(RefusalKind kind, InputFile input, std::string_view file, std::uint64_t record,
                                std::uint64_t line, std::string_view field) {
  Refusal r = inRecord(kind, input, file, record, field);
  if (line != record) r.line = line;
  return r;
}

Refusal Refusal::notCreated(std::string_view file, std::string_view reason) {
  return Refusal{RefusalKind::kNotCreated, InputFile::kNone, std::string(file), 0, {}, std::string(reason)};
}

namespace {

Refusal refusalOf(RefusalKind kind, InputFile input = InputFile::kNone, std::string_view file = {},
                  std::string_view field = {}, std::string_view detail = {}) {
  return Refusal{kind, input, std::string(file), 0, std::string(field), std::string(detail)};
}

}  // namespace

Refusal Refusal::withoutClass(std::uint64_t events, std::string_view codes) {
  return Refusal{RefusalKind::kEventsWithoutClass, InputFile::kNone, {}, events, {}, std::string(codes)};
}

Refusal Refusal::classTableNotNamed() {
  return Refusal{RefusalKind::kClassTableNotNamed, InputFile::kNone, {}, 0, {}, {}};
}
Refusal Refusal::classColumnNotNamed() {
  return Refusal{RefusalKind::kClassColumnNotNamed, InputFile::kNone, {}, 0, {}, {}};
}

Refusal Refusal::fieldCount(std::string_view file, std::uint64_t record, std::string_view count,
                            std::string_view allowed) {
  Refusal r = refusalOf(RefusalKind::kFieldCount, InputFile::kEvents, file, count, allowed);
  r.record = record;
  return r;
}
Refusal Refusal::noSuchColumn(std::string_view file, std::string_view column, std::string_view counts) {
  Refusal r = refusalOf(RefusalKind::kNoSuchColumn, InputFile::kEvents, file, column, counts);
  r.record = 1;
  return r;
}
Refusal Refusal::exactTooManyDecimals(std::string_view code, std::string_view weight, std::string_view file,
                                      std::uint64_t record) {
  Refusal r = refusalOf(RefusalKind::kExactTooManyDecimals, InputFile::kNone, file, code, weight);
  r.record = record;
  return r;
}
Refusal Refusal::exactWeightOutOfRange(std::string_view code, std::string_view weight, std::string_view file,
                                       std::uint64_t record) {
  Refusal r = refusalOf(RefusalKind::kExactWeightOutOfRange, InputFile::kNone, file, code, weight);
  r.record = record;
  return r;
}

Refusal Refusal::sumOutOfRange(std::string_view file, std::string_view label, std::string_view date) {
  return refusalOf(RefusalKind::kSumOutOfRange, InputFile::kNone, file, label, date);
}
Refusal Refusal::exactSumOutOfRange(std::string_view file, std::string_view label, std::string_view date) {
  return refusalOf(RefusalKind::kExactSumOutOfRange, InputFile::kNone, file, label, date);
}
Refusal Refusal::doubleQuoteInDyad(std::string_view file, std::uint64_t number, std::string_view label) {
  Refusal r = refusalOf(RefusalKind::kDoubleQuoteInDyad, InputFile::kNone, file, label);
  r.record = number;
  return r;
}
Refusal Refusal::dateWindowBackwards(std::string_view from, std::string_view to) {
  return refusalOf(RefusalKind::kDateWindowBackwards, InputFile::kNone, {}, from, to);
}
Refusal Refusal::dateWindowEmpty(std::string_view window) {
  return refusalOf(RefusalKind::kDateWindowEmpty, InputFile::kNone, {}, {}, window);
}
Refusal Refusal::dateNotADay(std::string_view text, std::string_view end) {
  return refusalOf(RefusalKind::kDateNotADay, InputFile::kNone, {}, text, end);
}

Refusal Refusal::classicWeighted(std::string_view file) {
  return refusalOf(RefusalKind::kClassicWeighted, InputFile::kEvents, file);
}
Refusal Refusal::classicFiltered(std::string_view file) {
  return refusalOf(RefusalKind::kClassicFiltered, InputFile::kEvents, file);
}
Refusal Refusal::classicClassed(std::string_view file) {
  return refusalOf(RefusalKind::kClassicClassed, InputFile::kEvents, file);
}
Refusal Refusal::columnsNotNamed() { return refusalOf(RefusalKind::kColumnsNotNamed, InputFile::kEvents); }
Refusal Refusal::noHeaderNamesColumn(std::string_view file, std::string_view column) {
  return refusalOf(RefusalKind::kNoHeaderNamesColumn, InputFile::kEvents, file, column);
}
Refusal Refusal::formatLacksColumn(std::string_view file, std::string_view formatTitle, std::string_view column) {
  return refusalOf(RefusalKind::kFormatLacksColumn, InputFile::kEvents, file, column, formatTitle);
}
Refusal Refusal::filtersLeaveNoEvent() { return refusalOf(RefusalKind::kFiltersLeaveNoEvent, InputFile::kEvents); }

Refusal Refusal::noFileName(InputFile input) { return refusalOf(RefusalKind::kNoFileName, input); }
Refusal Refusal::importNotConfirmed() { return refusalOf(RefusalKind::kImportNotConfirmed, InputFile::kEvents); }
Refusal Refusal::dyadListNoFileName() { return refusalOf(RefusalKind::kDyadListNoFileName); }
Refusal Refusal::chartExportNoFileName() { return refusalOf(RefusalKind::kChartExportNoFileName); }
Refusal Refusal::eventsNotSelected() { return refusalOf(RefusalKind::kEventsNotSelected); }
Refusal Refusal::scaleNotSelected() { return refusalOf(RefusalKind::kScaleNotSelected); }
Refusal Refusal::dyadsNotSelected() { return refusalOf(RefusalKind::kDyadsNotSelected); }
Refusal Refusal::periodNotSelected() { return refusalOf(RefusalKind::kPeriodNotSelected); }
Refusal Refusal::noOutputFileName() { return refusalOf(RefusalKind::kNoOutputFileName); }
Refusal Refusal::noOutputStem() { return refusalOf(RefusalKind::kNoOutputStem); }
Refusal Refusal::rangeToStandardOutput() { return refusalOf(RefusalKind::kRangeToStandardOutput); }
Refusal Refusal::summaryWithoutEvents() { return refusalOf(RefusalKind::kSummaryWithoutEvents); }
Refusal Refusal::chartWithoutTable() { return refusalOf(RefusalKind::kChartWithoutTable); }

Refusal Refusal::noPeriodEntered() { return refusalOf(RefusalKind::kNoPeriodEntered); }
Refusal Refusal::periodBelowOneDay() { return refusalOf(RefusalKind::kPeriodBelowOneDay); }
Refusal Refusal::periodTooLong() { return refusalOf(RefusalKind::kPeriodTooLong); }
Refusal Refusal::rangeNotNumeric() { return refusalOf(RefusalKind::kRangeNotNumeric); }
Refusal Refusal::rangeEndMissing() { return refusalOf(RefusalKind::kRangeEndMissing); }
Refusal Refusal::rangeMinimumBelowOneDay() { return refusalOf(RefusalKind::kRangeMinimumBelowOneDay); }
Refusal Refusal::rangeMinimumAboveMaximum() { return refusalOf(RefusalKind::kRangeMinimumAboveMaximum); }
Refusal Refusal::rangeTooLarge() { return refusalOf(RefusalKind::kRangeTooLarge); }

std::string_view refusalPrefix(InputFile input) {
  switch (input) {
    case InputFile::kEvents:
      return "Data Input Cancelled.  ";
    case InputFile::kScale:
      return "Scale Value Input Cancelled.  ";
    case InputFile::kDyads:
      return "Dyad List Input Cancelled.  ";
    case InputFile::kClasses:
      return "Class Table Input Cancelled.  ";
    case InputFile::kNone:
      break;
  }
  return "";
}

std::string escapedName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view messageText(std::string_view text) { return text.substr(0, std::min<std::size_t>(text.size(), 40)); }

namespace {

//! A list of field counts as a line says it: "57 58" is "57 or 58", "5+" is "5 or More".
std::string countWords(std::string_view counts) {
  std::string words;
  std::size_t start = 0;
  while (start < counts.size()) {
    std::size_t end = counts.find(' ', start);
    if (end == std::string_view::npos) end = counts.size();
    std::string_view item = counts.substr(start, end - start);
    if (!words.empty()) words += " or ";
    if (!item.empty() && item.back() == '+') {
      item.remove_suffix(1);
      words.append(item).append(" or More");
    } else {
      words.append(item);
    }
    start = end + 1;
  }
  return words;
}

//! "1 Field" or "N Fields", with the count as `countWords` words it.
std::string fieldsText(std::string_view count) { return countWords(count) + (count == "1" ? " Field" : " Fields"); }

//! What a record fault says after "PATH, Record REC: ".
std::string recordFaultWords(const Refusal& r) {
  const std::string field(messageText(r.field));
  switch (r.kind) {
    case RefusalKind::kCutShort:
      return "Record Cut Short by End of File";
    case RefusalKind::kQuoteNotClosed:
      return "Quote Not Closed";
    case RefusalKind::kTextAfterClosingQuote:
      return "Text After Closing Quote";
    case RefusalKind::kFewerThanFourFields:
      return "Fewer Than Four Fields";
    case RefusalKind::kDateNoDay:
      return "Date " + field + " Names No Calendar Day";
    case RefusalKind::kScaleValueNotNumber:
      return "Scale Value " + field + " Not a Number";
    case RefusalKind::kScaleValueOutOfRange:
      return "Scale Value " + field + " Out of Range";
    case RefusalKind::kNegativeCode:
      return "Invalid Code Value " + field;
    case RefusalKind::kFieldTooLong:
      return "Field Longer Than 64 KiB";
    case RefusalKind::kLineTooLong:
      return "Line Longer Than 1 MiB";
    case RefusalKind::kFieldCount:
      return fieldsText(field) + ", Not " + countWords(r.detail);
    case RefusalKind::kHeaderLacksColumn:
      return "Header Names No " + field + " Column";
    case RefusalKind::kNoSuchColumn:
      return "No Column " + field + " in " + fieldsText(r.detail);
    case RefusalKind::kWeightNotNumber:
      return "Weight " + field + " Not a Number";
    case RefusalKind::kWeightOutOfRange:
      return "Weight " + field + " Out of Range";
    case RefusalKind::kClassCodeEmpty:
      return "Code Empty";
    case RefusalKind::kClassEmpty:
      return "Class of Code " + field + " Empty";
    case RefusalKind::kClassStarInside:
      return "Code " + field + " Has a * Before Its End";
    case RefusalKind::kClassCodeTwice:
      return "Code " + field + " Listed Again, With Class " + std::string(messageText(r.detail));
    default:
      return r.detail;
  }
}

}  // namespace

namespace {

//! The line of a refusal that names no file and no record: a choice left out or refused.
std::optional<std::string_view> fixedLine(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::kColumnsNotNamed:
      return "Name the Date, Source, Target and Event Code Columns.";
    case RefusalKind::kFiltersLeaveNoEvent:
      return "The Row Filters Leave No Event.";
    case RefusalKind::kNoFileName:
      return "No File Name Entered.";
    case RefusalKind::kImportNotConfirmed:
      return "Import Not Confirmed.";
    case RefusalKind::kDyadListNoFileName:
      return "File Not Created. No File Name Entered.";
    case RefusalKind::kChartExportNoFileName:
      return "Chart Export Cancelled.  No File Name Entered.";
    case RefusalKind::kEventsNotSelected:
      return "Input File Not Selected.  Unable to Create Output.";
    case RefusalKind::kScaleNotSelected:
      return "Scale Value File Not Selected.  Unable to Create Output.";
    case RefusalKind::kDyadsNotSelected:
      return "No Dyads Have Been Selected.  Unable to Create Output.";
    case RefusalKind::kPeriodNotSelected:
      return "The Aggregation Period Has Not Been Selected.  Unable to Create Output.";
    case RefusalKind::kNoOutputFileName:
      return "File Creation Cancelled.  No File Name Entered.";
    case RefusalKind::kNoOutputStem:
      return "File Creation Cancelled.  No File Name Stem Entered.";
    case RefusalKind::kRangeToStandardOutput:
      return "File Creation Cancelled.  A Range Writes Files, Not Standard Output.";
    case RefusalKind::kSummaryWithoutEvents:
      return "Input File Not Selected.  Unable to Show the Data Summary.";
    case RefusalKind::kChartWithoutTable:
      return "No Table Has Been Created.  Unable to Show Chart.";
    case RefusalKind::kNoPeriodEntered:
      return "Custom Period Cancelled.  No Period Entered.";
    case RefusalKind::kPeriodBelowOneDay:
      return "Custom Period Cancelled.  Period Less Than One Day.";
    case RefusalKind::kPeriodTooLong:
      return "Custom Period Cancelled.  Period Too Long.";
    case RefusalKind::kRangeNotNumeric:
      return "Range Aggregation Cancelled.  Non Numeric Data Entered.";
    case RefusalKind::kRangeEndMissing:
      return "Range Aggregation Cancelled.  Either Minimum or Maximum Not Entered.";
    case RefusalKind::kRangeMinimumBelowOneDay:
      return "Range Aggregation Cancelled.  Minimum Period Less Than One Day.";
    case RefusalKind::kRangeMinimumAboveMaximum:
      return "Range Aggregation Cancelled.  Minimum Period Greater Than Maximum.";
    case RefusalKind::kRangeTooLarge:
      return "Range Aggregation Cancelled.  Either Minimum or Maximum Too Large.";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string statusLine(const Refusal& r) {
  std::string line(refusalPrefix(r.input));
  if (const auto fixed = fixedLine(r.kind)) return line.append(*fixed);
  switch (r.kind) {
    case RefusalKind::kClassicFiltered:
      return line + r.file + ": A Classic File Has No Columns for the Row Filters.";
    case RefusalKind::kClassicClassed:
      return line + r.file + ": A Classic File Has No Column for the Breakdown.";
    case RefusalKind::kNoHeaderNamesColumn:
      return line + r.file + ": No Header Names Column " + std::string(messageText(r.field)) + ".";
    case RefusalKind::kFormatLacksColumn:
      return line + r.file + ": " + r.detail + " Has No Column " + std::string(messageText(r.field)) + ".";
    case RefusalKind::kUnreadable:
      return line + r.file + " Could Not Be Read: " + r.detail + ".";
    case RefusalKind::kNoRecords:
      return line + r.file + " Holds No Records.";
    case RefusalKind::kStopped:
      return line + r.file + " Reading Stopped.";
    case RefusalKind::kClassicWeighted:
      return line + r.file + " Is a Classic File, Which Has No Weight Column.";
    case RefusalKind::kNotCreated:
      return r.file + " Not Created.  " + r.detail + ".";
    case RefusalKind::kDoubleQuoteInDyad:
      return r.file + " Not Created.  Dyad " + std::to_string(r.record) + " (" + r.field + ") Contains a Double Quote.";
    case RefusalKind::kSumOutOfRange:
      return r.file + " Not Created.  Sum Out of Single-Precision Range for " + r.field + " in Period " + r.detail +
             ".";
    case RefusalKind::kExactSumOutOfRange:
      return r.file + " Not Created.  Exact Sum Out of 64-Bit Range for " + r.field + " in Period " + r.detail + ".";
    case RefusalKind::kEventsWithoutClass:
      return std::to_string(r.record) + " Counted Events Have No Class and Count in None.  Codes: " + r.detail + ".";
    case RefusalKind::kClassTableNotNamed:
      return "Breakdown From File Cancelled.  No Class Table File Entered.";
    case RefusalKind::kClassColumnNotNamed:
      return "Breakdown From Column Cancelled.  No Column Entered.";
    case RefusalKind::kDateWindowBackwards:
      return "The Date Window " + r.field + " to " + r.detail + " Ends Before It Starts.  Unable to Create Output.";
    case RefusalKind::kDateWindowEmpty:
      return "No Event Lies in the Date Window " + r.detail + ".  Unable to Create Output.";
    case RefusalKind::kDateNotADay:
      return "Date Window " + r.detail + " " + std::string(messageText(r.field)) + " Names No Calendar Day.";
    case RefusalKind::kExactTooManyDecimals:
    case RefusalKind::kExactWeightOutOfRange: {
      // A scale file's value, or the weight an event carries in its own column, named by the
      // record of its first event where the reader noted it.
      std::string what;
      if (r.detail.empty()) {
        what = "The Scale Value of Code " + std::string(messageText(r.field));
      } else if (r.record != 0) {
        what = r.file + ", Record " + std::to_string(r.record) + ": Weight " + std::string(messageText(r.detail));
      } else {
        what = "The Weight " + std::string(messageText(r.detail)) + " of Code " + std::string(messageText(r.field));
      }
      return "Exact Sums Not Computed.  " + what +
             (r.kind == RefusalKind::kExactTooManyDecimals ? " Has More Than 9 Decimals." : " Is Beyond 64-Bit Range.");
    }
    default:
      return line + r.file + ", Record " + std::to_string(r.record) +
             (r.line != 0 ? ", Line " + std::to_string(r.line) : std::string()) + ": " + recordFaultWords(r) + ".";
  }
}

}  // namespace tallymill
