#pragma once
// The reference reader of event records: one record after another on one thread.
//
// A record is four fields: the date text, the source actor code, the target actor code and the
// event code. The usual layout is one record a line, "960315,USA,ISR,042"; any layout the
// delimited field format reads the same is accepted. When the first separator in the file (a
// comma, a tab or a line break) is a tab, the file is a machine coder's own output instead: one
// record a line, fields split at tabs, no quotes, each field trimmed of spaces, fields after the
// fourth ignored, and lines whose source and target are both DOC skipped as documentation.
//
// A read is all or nothing: the whole table, or one refusal naming the record and the fault.
// Every refusal of the chunked reader and of the file loader is the one this reader gives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/progress.h"
#include "common/result.h"
#include "events/event_table.h"
#include "events/read_options.h"

namespace tallymill {

//! The two layouts of an event file.
enum class EventLayout {
  kDelimited,  //!< the delimited field format, four fields a record
  kCoderTabs,  //!< a machine coder's tab-separated output
};

//! The layout of `bytes`: a coder's output when its first separator is a tab.
EventLayout detectLayout(std::string_view bytes);

class ClassicTableBuilder;

//! The reference reader for a file given in blocks, one after another: it goes on where the
//! block before stopped. A record that runs past a block's end (quoted line breaks, a record
//! over several lines, a CR whose LF may follow) is kept and read with the next block, so that
//! the records, their numbers and every refusal are those of the whole file read at once.
class ClassicBlockReader {
 public:
  //! Reads the file `path` (named in refusals) of `layout`, after `recordsBefore` records and
  //! `linesBefore` line breaks read by another reader; `fileStart` says the first block starts
  //! the file.
  ClassicBlockReader(std::string path, EventLayout layout, const EventReadOptions& options, std::uint64_t recordsBefore,
                     bool fileStart, std::uint64_t linesBefore = 0);

  //! The events of the records that the bytes kept and `bytes` complete, ids of their own;
  //! `fileEnd` says the file ends with `bytes`. The refusal of the first fault.
  Result<EventTable> read(std::string_view bytes, bool fileEnd);

  //! The number of the record that the next bytes would continue or start: what a refusal of
  //! the line that follows the bytes read so far names.
  std::uint64_t nextRecord() const;

  //! The refusal the bytes kept would give if a line that is not blank followed them (kept
  //! blank lines are then empty fields, or lines short of fields), if any.
  std::optional<Refusal> faultIfLineFollows() const;

 private:
  Result<std::size_t> readDelimited(std::string_view data, bool fileEnd, ClassicTableBuilder& builder);
  Result<std::size_t> readCoderTabs(std::string_view data, bool fileEnd, ClassicTableBuilder& builder);

  std::string path_;
  EventLayout layout_;
  std::uint64_t seed_;
  std::uint64_t records_;      // records read: the number of the last one (delimited)
  std::uint64_t lines_ = 0;    // lines read (a coder's output)
  std::uint64_t linesBefore_;  // line breaks before the bytes kept (delimited)
  bool fileStart_;
  std::string pending_;               // the bytes of a record not yet complete
  std::size_t pendingLineSoFar_ = 0;  // the bytes of pending_'s first line before it
  std::size_t retryAt_ = 0;
};

//! Reads event records from `bytes` on one thread; `path` only names the file in refusals.
Result<EventTable> parseEventBytesSequentially(std::string_view bytes, std::string_view path,
                                               const EventReadOptions& options = {}, Progress* progress = nullptr);

}  // namespace tallymill
