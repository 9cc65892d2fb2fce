#pragma once
// The provenance record of a run: a JSON file beside its table that says what made it, so that
// a table can be traced to exactly the inputs, the program and the options behind it.
//
//   {
//     "program": "tallymill-cli", "version": "0.1.0", "commit": "f3ee0f9b42",
//     "command_line": ["tallymill-cli", "--events", "gulf.csv", ...],
//     "options": {"period": "1 Week", "statistic": "sum", ...},
//     "inputs": [{"role": "events", "path": "gulf.csv", "size": 123, "sha256": "9f86...",
//                 "format": "classic", "events_read": 50, "rows_skipped": 0, "not_counted": 2}, ...],
//     "events": {"format": "classic", "read": 50, "without_actor": 0, "skipped": [...],
//                "counted": 48, "not_counted": 2, "duplicates_not_counted": 1},
//     "status_lines": ["Options in Force: ...", "table.csv Successfully Created"],
//     "tables": [{"path": "table.csv", "size": 456, "sha256": "..."}]
//   }
//
// Sizes and digests are read from the files when the record is written, after the tables. An
// input read from standard input has neither. Texts are written as JSON strings; a byte that
// is not part of valid UTF-8 is written as \u00XX, its value, so that the record stays valid.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/event_stream.h"
#include "output/request.h"

namespace tallymill {

//! The SHA-256 of a file's bytes as 64 lowercase hex digits, and its size; nothing when it
//! cannot be read.
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;
};
std::optional<FileDigest> digestOfFile(const std::string& path);
//! The SHA-256 of `bytes`, as hex.
std::string sha256Hex(std::string_view bytes);

struct RecordInput {
  std::string role;  //!< "events", "scale" or "dyads"
  std::string path;
  bool hashed = true;  //!< false for standard input: no size, no digest
  //! For an event file: the format read, the rows skipped (its members' together), and the
  //! events read and not counted where the run read one event file (null for several).
  bool events = false;
  std::string format;
  std::uint64_t rowsSkipped = 0;
  std::optional<std::uint64_t> eventsRead, notCounted;
};

//! A value of the options object: a text, a whole number, a truth value or null.
struct RecordValue {
  enum class Kind : std::uint8_t { kText, kNumber, kBool, kNull } kind = Kind::kNull;
  std::string text;
  std::int64_t number = 0;
  bool truth = false;
  static RecordValue of(std::string t) { return {Kind::kText, std::move(t), 0, false}; }
  static RecordValue of(std::int64_t n) { return {Kind::kNumber, {}, n, false}; }
  static RecordValue of(bool b) { return {Kind::kBool, {}, 0, b}; }
  static RecordValue none() { return {}; }
};

struct RunRecord {
  std::string program;
  std::string version;
  std::string commit;
  std::optional<std::vector<std::string>> commandLine;  //!< nothing for the window
  std::vector<std::pair<std::string, RecordValue>> options;
  std::vector<RecordInput> inputs;
  // What the read found; skipped rows per file read (members of a zip each one).
  std::string format;
  std::uint64_t eventsRead = 0;
  std::uint64_t withoutActor = 0;
  std::vector<std::pair<std::string, std::uint64_t>> skipped;
  std::uint64_t counted = 0;
  std::uint64_t duplicates = 0;
  std::vector<std::string> statusLines;
  std::vector<std::string> tables;  //!< the tables written, in order
};

//! The options of a run as a record names them: the period, the analysis options, the table's
//! form and how the events were read.
std::vector<std::pair<std::string, RecordValue>> recordOptions(const OutputRequest& request,
                                                               const EventReadOptions& read);

//! Fills the record's inputs, what the read found and the counts of a finished run: the event
//! files (`standardInput` names the one read from standard input, if any), then every other
//! file the request read.
void recordRun(RunRecord& record, const std::vector<std::string>& eventPaths, const std::string& standardInput,
               const OutputRequest& request, const OutputOutcome& outcome, EventFormat format,
               const std::vector<FileRead>& files, std::uint64_t eventsRead, std::uint64_t withoutActor);

//! The JSON text of `record`, each file's size and digest read now.
std::string recordJson(const RunRecord& record);

//! Where the record of a run goes: its table (a Range of wide tables: its stem) and ".json".
std::string recordPath(const std::string& tableOrStem);

//! Writes the record whole or not at all to `path`, never over one of `inputs` or the tables;
//! the status line: "PATH Successfully Created", or "PATH Not Created.  REASON.".
std::pair<bool, std::string> writeRunRecord(const std::string& path, const RunRecord& record);

}  // namespace tallymill
