#pragma once
// Loading event data files into an EventTable.
//
// A file is read in blocks (events/event_stream.h) and parsed in the format the options name, or on an automatic choice
// in the format its first line shows (events/event_formats.h). A classic file is parsed on all cores where its layout
// allows (events/event_chunks.h) and otherwise record by record (events/event_parse.h), which also words every refusal;
// a feed likewise by events/feed_chunks.h and events/feed_parse.h. A zip or gzip file is read through its members
// (common/compressed_input.h), each a file of its own. Several files are read in the order given
// as one table: the first decides an automatic choice of format, and every file of a header
// format is checked against its own header.
//
// A load is all or nothing: the whole table, or one refusal naming the file, the record and the
// fault. Running out of memory is a refusal too.

#include <string>
#include <string_view>
#include <vector>

#include "common/progress.h"
#include "common/result.h"
#include "events/event_formats.h"
#include "events/event_stream.h"
#include "events/event_table.h"
#include "events/feed_parse.h"
#include "events/read_options.h"

namespace tallymill {

//! How refusals name standard input, which has no path.
inline constexpr std::string_view kStandardInputName = "Standard Input";

//! A completed load: the table, the format read and what each file skipped.
struct LoadedEvents {
  using FileRead = tallymill::FileRead;
  EventTable table;
  EventFormat format = EventFormat::kClassic;  //!< the first file's; never kAuto
  std::vector<EventFormat> formats;            //!< every format read, in the order first met
  std::vector<std::string> inputs;             //!< the inputs' paths, in the order read
  std::vector<FileRead> files;                 //!< every file read, members of a zip each one
  bool headerAssumed = false;                  //!< a first line was taken as a header, none having been named
  bool filtering = false;                      //!< row filters were in force
};

//! Reads `inputs` in order as one table, in blocks (events/event_stream.h): no file's bytes are
//! kept once parsed, so a load holds the table and a few blocks. `stop` stops it (see there).
Result<LoadedEvents> loadEventInputs(const std::vector<EventInput>& inputs, const EventReadOptions& options = {},
                                     Progress* progress = nullptr, const std::atomic<bool>* stop = nullptr);

//! Reads the event data file at `path`: a regular file, or a pipe (a FIFO, /dev/stdin) to its end.
Result<EventTable> loadEventFile(const std::string& path, const EventReadOptions& options = {},
                                 Progress* progress = nullptr);

//! Reads event records from `bytes` (one file, not compressed); `path` only names the file in
//! refusals.
Result<EventTable> parseEventBytes(std::string_view bytes, std::string_view path, const EventReadOptions& options = {},
                                   Progress* progress = nullptr);

//! The same, with the format read and the rows skipped.
Result<LoadedEvents> parseEvents(std::string_view bytes, std::string_view path, const EventReadOptions& options = {},
                                 Progress* progress = nullptr);

//! The status-log lines of a completed load. None for a classic file; for the other formats the
//! load line ("events.tsv: GDELT 2.0, 100 Events, 2/18/2014 to 3/18/2020, 33 Without a Source or
//! Target."; "events.csv: Columns, First Line Read as a Header, 3 Events, ..." where a header was
//! assumed; with several formats, "GDELT 1.0 and GDELT 2.0"), with row filters the rows they
//! left out, a line for every file that skipped rows, and one for events with an empty weight.
std::vector<std::string> loadNoteLines(const LoadedEvents& loaded);
//! The same from what a read counted, without a table.
std::vector<std::string> loadNoteLines(const EventsRead& read);

//! At least the first `size` bytes of the event file at `path` (all of it when shorter; of its
//! first member when it is compressed), for choosing a format and for a preview.
Result<std::string> readEventFileHead(const std::string& path, std::size_t size);

//! The first rows of a file as a load under `options` would read them.
struct EventPreview {
  EventFormat format = EventFormat::kClassic;  //!< the format they are read in (never kAuto)
  std::vector<FeedPreviewRow> rows;
};

//! A preview of up to `rows` rows of `head`, the start of a file (it may end inside a record);
//! the refusal a load would give within them.
Result<EventPreview> previewEvents(std::string_view head, std::string_view path, const EventReadOptions& options,
                                   std::size_t rows);

}  // namespace tallymill
