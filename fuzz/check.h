#pragma once
// What every fuzz target shares: a property check that stops the run with a message, so that
// libFuzzer keeps the input that broke it, and a line-number count for refusal lines.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "textfile/field_reader.h"

namespace tallymill::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line, std::string_view detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  if (!detail.empty())
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size() > 400 ? 400 : detail.size()), detail.data());
  std::abort();
}

#define FUZZ_CHECK(cond, detail)                                               \
  do {                                                                         \
    if (!(cond)) ::tallymill::fuzz::fail(#cond, __FILE__, __LINE__, (detail)); \
  } while (false)

//! The words of a field fault as the status log says them, written out here apart from the core.
inline std::string_view faultText(FieldFault fault) {
  switch (fault) {
    case FieldFault::kCutShort:
      return "Record Cut Short by End of File";
    case FieldFault::kQuoteNotClosed:
      return "Quote Not Closed";
    case FieldFault::kTextAfterClosingQuote:
      return "Text After Closing Quote";
    case FieldFault::kFieldTooLong:  // beyond the inputs a fuzzer makes (64 KiB, 1 MiB)
      return "Field Longer Than 64 KiB";
    case FieldFault::kLineTooLong:
      return "Line Longer Than 1 MiB";
    case FieldFault::kNone:
      break;
  }
  return "";
}

//! A refusal line of a fault in a record: "PREFIX PATH, Record REC: DETAIL."
inline std::string recordFaultLine(std::string_view prefix, std::string_view path, std::uint64_t record,
                                   std::string_view detail) {
  return std::string(prefix) + std::string(path) + ", Record " + std::to_string(record) + ": " + std::string(detail) +
         ".";
}

//! The number of lines of `bytes`: one more than its line breaks (CR LF, lone CR, lone LF).
inline std::uint64_t lineCount(std::string_view bytes) {
  std::uint64_t lines = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n')
      ++lines;
    else if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
      ++lines;
  }
  return lines;
}

//! An upper bound on the fields of `bytes`: one more than its commas and line breaks.
inline std::uint64_t fieldBound(std::string_view bytes) {
  std::uint64_t fields = 1;
  for (char c : bytes) fields += (c == ',' || c == '\n' || c == '\r') ? 1 : 0;
  return fields;
}

//! The record number of a refusal line "PREFIX PATH, Record REC: DETAIL.", if it has one.
inline std::optional<std::uint64_t> recordOf(std::string_view line, std::string_view prefix, std::string_view path) {
  const std::string head = std::string(prefix) + std::string(path) + ", Record ";
  if (line.substr(0, head.size()) != head) return std::nullopt;
  std::uint64_t record = 0;
  std::size_t i = head.size();
  if (i >= line.size() || line[i] < '0' || line[i] > '9') return std::nullopt;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    record = record * 10 + static_cast<std::uint64_t>(line[i] - '0');
  }
  // Where the record's line differs from its number, the line follows: ", Line N" (several
  // records may share a line, and one record may take several).
  if (line.substr(i, 7) == ", Line ") {
    std::uint64_t lineNumber = 0;
    std::size_t j = i + 7;
    if (j >= line.size() || line[j] < '0' || line[j] > '9') return std::nullopt;
    for (; j < line.size() && line[j] >= '0' && line[j] <= '9'; ++j) {
      lineNumber = lineNumber * 10 + static_cast<std::uint64_t>(line[j] - '0');
    }
    if (lineNumber == 0 || lineNumber == record) return std::nullopt;
    i = j;
  }
  if (line.substr(i, 2) != ": " || line.back() != '.') return std::nullopt;
  return record;
}

//! `line` without the ", Line N" a record line may carry, for a reference reader that counts
//! records only.
inline std::string withoutLineNumber(std::string line) {
  // Only right after the record's number: a field quoted later in the line may hold the words.
  std::size_t at = line.find(", Record ");
  if (at == std::string::npos) return line;
  at += 9;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  if (line.compare(at, 7, ", Line ") != 0) return line;
  std::size_t end = at + 7;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  return line.erase(at, end - at);
}

//! Whether `view` lies inside `bytes` (views handed out by the readers must point into the input).
inline bool inside(std::string_view view, std::string_view bytes) {
  if (view.empty()) return true;
  const auto b = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto v = reinterpret_cast<std::uintptr_t>(view.data());
  return v >= b && v + view.size() <= b + bytes.size();
}

}  // namespace tallymill::fuzz
