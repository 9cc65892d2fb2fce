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

//! Reads event records from `bytes` on one thread; `path` only names the file in refusals.
Result<EventTable> parseEventBytesSequentially(std::string_view bytes, std::string_view path,
                                               const EventReadOptions& options = {}, Progress* progress = nullptr);

}  // namespace tallymill
