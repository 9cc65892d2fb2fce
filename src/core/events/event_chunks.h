#pragma once
// Reading a comma-delimited event file on all cores.
//
// Nearly every event file holds one record a line ("960315,USA,ISR,042"). Such a file is split
// at line breaks into chunks of about equal size; the line breaks of each chunk are counted, so
// every chunk knows where its events go in the final columns, and then every chunk is read on
// a thread of its own straight into its place there. Each chunk interns its codes in tables of
// its own; these are merged once, in chunk order, and the chunk's ids are rewritten to the
// merged ones. The result is the table the sequential reader makes from the same bytes: the
// same columns, the same roster and the same code book, with code ids in first-seen order.
//
//   bytes          960315,USA,ISR,042\n960316,ISR,PAL,223\n ... 201231,USA,IRN,031\n
//   chunks         [ lines 1 .. 180,000 ] [ lines 180,001 .. 361,044 ] ... [ ... last line ]
//   columns        events 0 .. 179,999    events 180,000 .. 361,043    ...
//
// The chunked reader only reads what it can read without knowing what came before: lines of
// exactly four unquoted fields, ended by LF or CR LF. It gives up on the whole file as soon as
// any chunk holds a double quote, a line of more or fewer fields (a record spread over lines,
// a blank line between records), a lone CR, or a date that names no day, and the caller then
// reads the file with the sequential reader, which also words every refusal. It also gives up
// on files in which nearly every line names a new code (more than one in sixteen lines of a
// chunk): per-chunk code tables would then take more memory than the sequential reader's one. Blanks around
// fields are trimmed, and blank lines after the last record are no records, as there.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/progress.h"
#include "events/event_table.h"
#include "events/read_options.h"

namespace tallymill {

//! Reads comma-delimited event records of one record a line from `bytes` in chunks, on the
//! threads `options.chunks` allows. Returns nothing when the bytes hold anything the chunked
//! reader does not take (see above), and for a coder's tab-separated output; the sequential
//! reader (events/event_parse.h) then decides.
std::optional<EventTable> parseEventLinesInChunks(std::string_view bytes, const EventReadOptions& options = {},
                                                  Progress* progress = nullptr);

//! The same for one block of a file read in blocks (a coder's output is never given to it). A
//! block that does not end the file must end just after a line feed: its last line is a record
//! like every other, and blank lines before its end are no more allowed than in the middle of a
//! file. Only the file's first block may start with a byte-order mark. Where the block is
//! read and `lineBreaks` is given, it is set to the block's line breaks (a LF, a CR LF or a lone
//! CR, as the sequential reader counts them), found without a further pass over the bytes.
std::optional<EventTable> parseEventLineBlock(std::string_view bytes, BlockPlace place,
                                              const EventReadOptions& options = {}, Progress* progress = nullptr,
                                              std::uint64_t* lineBreaks = nullptr);

}  // namespace tallymill
