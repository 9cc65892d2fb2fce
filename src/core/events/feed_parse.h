#pragma once
// The reference reader of the feed formats (events/event_formats.h): one row after another on
// one thread. It words every refusal; the chunked reader (events/feed_chunks.h) gives the same
// table or leaves the file to it.
//
// Record numbers are line numbers, the header counting as line 1. A row is refused, or skipped
// and counted with skipBadRows, when its field count is not one the layout allows or its date
// names no day; a weight that is not a number, or out of single-precision range, always
// refuses the file. The first fault in file order decides.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/progress.h"
#include "common/result.h"
#include "events/event_formats.h"
#include "events/event_table.h"
#include "events/read_options.h"

namespace tallymill {

//! The rows a read skipped: how many, and the record numbers of the first few.
struct SkippedRows {
  static constexpr std::size_t kShown = 5;
  std::uint64_t count = 0;
  std::vector<std::uint64_t> first;  //!< ascending, at most kShown

  void add(std::uint64_t record) {
    ++count;
    if (first.size() < kShown) first.push_back(record);
  }
  friend bool operator==(const SkippedRows&, const SkippedRows&) = default;
};

//! A feed read into a table, with the rows it skipped.
struct FeedTable {
  EventTable table;
  SkippedRows skipped;
  std::uint64_t filtered = 0;  //!< rows the row filters left out
};

//! The weight of a weight field, read as scale values are (single precision, rounded once); an
//! empty field is 0. The fault when the text is not a number or lies beyond single precision.
std::optional<RefusalKind> readWeight(std::string_view text, float& out);

//! Reads the rows of `bytes` under `layout`; `path` only names the file in refusals.
Result<FeedTable> parseFeedSequentially(std::string_view bytes, std::string_view path, const FeedLayout& layout,
                                        const EventReadOptions& options = {}, Progress* progress = nullptr);

//! The rows of one block of a file read in blocks, whose first line is line `firstLine` of the
//! file (a block that does not end the file ends just after a line feed); a block may hold no
//! row.
Result<FeedTable> parseFeedBlock(std::string_view bytes, std::string_view path, const FeedLayout& layout,
                                 BlockPlace place, std::uint64_t firstLine, const EventReadOptions& options = {},
                                 Progress* progress = nullptr);

//! One row as the reader takes it, for a preview.
struct FeedPreviewRow {
  std::uint64_t record = 0;
  std::string date;  //!< the day as YYYY-MM-DD
  std::string source, target, code, weight;
  bool hasSource = true, hasTarget = true;
};

//! The first `rows` rows of `bytes` as the reader takes them (rows it would skip are left out),
//! or the refusal the reader would give within them. `bytes` may end inside a line: the read
//! stops before it.
Result<std::vector<FeedPreviewRow>> previewFeed(std::string_view bytes, std::string_view path, const FeedLayout& layout,
                                                const EventReadOptions& options, std::size_t rows);

}  // namespace tallymill
