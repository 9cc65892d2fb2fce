#pragma once
// How an event file is to be read: one record that every reader takes, so that a new layout, a
// choice of columns or a new way to divide the work is one more field here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "events/row_filter.h"

namespace tallymill {

//! How the chunked reader divides its work.
struct ChunkPlan {
  unsigned threads = 0;                 //!< threads to use; 0 means one per core this process may use
  std::size_t minChunkBytes = 1 << 20;  //!< no chunk is made smaller, so a small file is one chunk
  std::size_t chunksPerThread = 4;      //!< more chunks than threads even out uneven chunks
};

//! How event files are read: in blocks, each parsed and let go before the next is read.
struct StreamPlan {
  //! The bytes read at a time from a file, a pipe or a compressed member; tests make it small so
  //! that a small file crosses many block boundaries. A record longer than a block still fits:
  //! its block grows.
  std::size_t blockBytes = std::size_t{4} << 20;
  //! Whether tallymill-cli keeps the event table and sums it, as the window does, instead of
  //! summing the events into the dyads' lists as they are read.
  bool inMemory = false;
};

//! Where a block of bytes lies in its file.
struct BlockPlace {
  bool fileStart = true;  //!< the block starts the file (a byte-order mark, a header may come first)
  bool fileEnd = true;    //!< the block ends the file (blank lines at its end are no records)
};

//! The layouts an event file may have (events/event_formats.h describes each).
enum class EventFormat : std::uint8_t {
  kAuto,     //!< chosen from the first line of the first file
  kClassic,  //!< the comma-separated file of four fields, or a machine coder's tab-separated output
  kGdelt1,
  kGdelt2,
  kIcews,
  kPolecat,
  kPhoenix,
  kColumns,  //!< any delimited file whose columns the user names
};

//! What a dyad's actors are made of in the feed formats.
enum class ActorLevel : std::uint8_t {
  kCode,     //!< the actor code or name (GDELT Actor1Code, ICEWS Source Name, ...)
  kCountry,  //!< the actor's country (GDELT Actor1CountryCode, ICEWS Source Country, ...)
};

//! The delimiter of a `columns` file.
enum class FieldDelimiter : std::uint8_t { kDetect, kTab, kComma, kSemicolon, kBar };

//! Whether a `columns` file starts with a header row.
enum class HeaderRow : std::uint8_t { kDetect, kPresent, kAbsent };

struct EventReadOptions {
  ChunkPlan chunks;
  //! The seed of the readers' code tables; 0 takes the process's random seed. Which ids the
  //! codes get never depends on it.
  std::uint64_t hashSeed = 0;

  EventFormat format = EventFormat::kAuto;
  //! For `columns`: the date, source, target and event code columns, and optionally a fifth, the
  //! weight; each a number counted from 1 or a header name (matched whatever its letter case).
  std::vector<std::string> columns{};
  FieldDelimiter delimiter = FieldDelimiter::kDetect;  //!< `columns` only
  HeaderRow header = HeaderRow::kDetect;               //!< `columns` only
  ActorLevel actors = ActorLevel::kCode;               //!< the feed formats only
  //! Where each event's weight comes from: empty for a scale file; otherwise "goldstein" or
  //! "intensity" (the format's own column of that kind), a column number from 1, or a header
  //! name. For `columns` a fifth entry of `columns` says the same.
  std::string weightColumn{};
  //! Rows with a field count the format does not allow, or a date that names no day, are
  //! skipped and counted instead of refusing the file (every format but classic).
  bool skipBadRows = false;
  //! Rows that do not meet every one of these are left out as they are read (events/row_filter.h);
  //! the feed formats only.
  std::vector<RowFilter> filters{};
  //! The column each event's class comes from (a number from 1, a header name or a codebook's
  //! field name, as the filters name theirs); empty for classes from the codes. The feed formats
  //! only: each entry of the code book is then one pair of code and class (CodeBook::classed).
  std::string classColumn{};
  //! With actors at the country level, each event also keeps its actors as the file writes
  //! them (EventTable::eventWritten), for a duplicate filter that compares those.
  bool keepWrittenActors = false;
  //! How the files are read in blocks.
  StreamPlan stream{};
};

}  // namespace tallymill
