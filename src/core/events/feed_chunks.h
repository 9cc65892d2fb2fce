#pragma once
// Reading a feed (GDELT, ICEWS, POLECAT, Phoenix, named columns) on all cores.
//
// The rows after the header are split at line feeds into chunks of about equal size; the line
// feeds of each chunk are counted, so every chunk knows its first line number and where its rows
// go in the columns, and then each chunk is read on a thread of its own (a range read as one
// chunk is read at once, its columns growing as it goes). A row of sixty fields of which five
// are read costs little more than finding its delimiters: up to the last column read, each 64
// bytes are compared at once against the delimiter and the line feed and the places of the
// delimiters around the columns read are noted; after it, the rest of the row's delimiters are
// only counted (for the field-count check) on the way to its line feed. Only the fields read
// are cut out.
//
// Each chunk interns its actors and codes in tables of its own; these are merged once, in chunk
// order, and the chunk's ids rewritten, so the table is the one the sequential reader makes
// (events/feed_parse.h): the same columns, roster and code book, ids in first-seen order. Rows
// skipped under skipBadRows leave gaps that are closed at the end.
//
// The chunked reader gives up, and the sequential reader then reads the file and words the
// refusal, when a row does not fit the layout and rows are not to be skipped, when a weight is
// not a number, or when a chunk meets so many distinct codes that tables of their own in every
// chunk would cost more memory than one.
//
// The chunk parser takes any range of complete lines with the number of its first line and
// writes its rows at a given place with ids of its own, so that a reader that receives a file
// in pieces can hand each piece to it as it comes and merge as here.

#include <optional>
#include <string_view>

#include "common/progress.h"
#include "events/event_formats.h"
#include "events/feed_parse.h"
#include "events/read_options.h"

namespace tallymill {

//! Reads the rows of `bytes` under `layout` in chunks, on the threads `options.chunks` allows.
//! Returns nothing when the sequential reader must decide (see above).
std::optional<FeedTable> parseFeedInChunks(std::string_view bytes, const FeedLayout& layout,
                                           const EventReadOptions& options = {}, Progress* progress = nullptr);

//! The same for one block of a file read in blocks, whose first line is line `firstLine` of the
//! file; a block that does not end the file ends just after a line feed. `lineFeeds` is set to
//! the line feeds the block holds, so that the next block knows its first line. A block whose
//! rows are all skipped gives a table without events.
std::optional<FeedTable> parseFeedBlockInChunks(std::string_view bytes, const FeedLayout& layout, BlockPlace place,
                                                std::uint64_t firstLine, std::uint64_t& lineFeeds,
                                                const EventReadOptions& options = {}, Progress* progress = nullptr);

}  // namespace tallymill
