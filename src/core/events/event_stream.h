#pragma once
// Reading event inputs in blocks, whatever their size, and handing their events on block by block.
//
// Every input (a regular file, a pipe, standard input, each member of a zip or gzip file) is
// read a block at a time on a thread of its own. Each block is cut after its last line break,
// the rest carried into the next. The blocks go through one ordered pipeline
// (common/ordered_pipeline.h): on the process's pool and on this thread, one worker per core,
// each reads a whole block at once with the chunked readers (events/event_chunks.h,
// events/feed_chunks.h) into a table of its own and does the sink's work that needs no earlier
// block (EventSink::prepare); the blocks then go to the sink in file order on this thread.
// Where the chunked readers give up, the reference readers go on in the block's turn from where
// it starts, keeping the bytes of a record that runs past its end. At most a few blocks per
// worker are under way; no bytes are kept once parsed:
//
//   reader thread    read 1  read 2  read 3  read 4  read 5 ...
//   pool threads             parse 1 parse 3 parse 4 ...          (each one block, many at once)
//   this thread                 parse 2  take 1  take 2  take 3 ... (in order; parses when it may)
//
// The events, their order, every count and every refusal are those of the whole file read at
// once (events/event_file.h): a read is all or nothing, and a refusal near the end of the input
// still names its file and record, after the sink has seen the blocks before it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/progress.h"
#include "common/result.h"
#include "events/event_table.h"
#include "events/feed_parse.h"
#include "events/read_options.h"

namespace tallymill {

//! One input of a load: a file by path, or an open descriptor read to its end.
struct EventInput {
  std::string path;  //!< the path; for a descriptor, the name its lines give it
  int fd = -1;       //!< when 0 or more, the descriptor is read instead of the path
};

//! One file read, as its lines name it: the path, or "PATH (MEMBER)" in a zip of several.
struct FileRead {
  std::string name;
  SkippedRows skipped;
  std::uint64_t filtered = 0;                  //!< rows the row filters left out
  EventFormat format = EventFormat::kClassic;  //!< the format it was read in
};

//! What a read found besides the events themselves: what the load's lines say.
struct EventsRead {
  EventFormat format = EventFormat::kClassic;  //!< the first file's; never kAuto
  std::vector<EventFormat> formats;            //!< every format read, in the order first met
  std::vector<std::string> inputs;             //!< the inputs' paths, in the order read
  std::vector<FileRead> files;                 //!< every file read, members of a zip each one
  std::uint64_t events = 0;
  std::uint64_t withoutActor = 0;  //!< events without a source or a target
  std::uint64_t emptyWeights = 0;  //!< events of a weighted read whose weight field is empty
  bool weighted = false;           //!< the events carry their own weights
  bool headerAssumed = false;      //!< a file's first line was taken as a header, none having been named
  bool filtering = false;          //!< row filters were in force
  std::uint64_t filtered = 0;      //!< the rows they left out
  std::int32_t firstSerial = 0;    //!< the earliest and the latest date of every event read
  std::int32_t lastSerial = 0;
};

//! What a sink made of a block ahead of its turn (EventSink::prepare).
class PreparedBlock {
 public:
  virtual ~PreparedBlock() = default;
};

//! Takes the events of a read block by block, in file order.
class EventSink {
 public:
  virtual ~EventSink() = default;
  //! Told once, before the first block, how many bytes the inputs hold (0 when unknown).
  virtual void expectBytes(std::uint64_t /*bytes*/) {}
  //! The work on a block that needs nothing of the blocks before it, done on any thread, many
  //! blocks at once, while earlier blocks still wait for their turn; takePrepared() is then given
  //! what it made. Nothing by default. It must leave the sink as it is. May throw std::bad_alloc.
  virtual std::unique_ptr<PreparedBlock> prepare(const EventTable& /*block*/) const { return nullptr; }
  //! The events of the next block of `bytes` bytes: a table with ids of its own (its roster
  //! sorted, its codes in the order the block met them). May throw std::bad_alloc.
  virtual void take(const EventTable& block, std::uint64_t bytes) = 0;
  //! take(), with what prepare() made of the block, or null where it made nothing or the block
  //! was read in its turn.
  virtual void takePrepared(const EventTable& block, std::uint64_t bytes, PreparedBlock* /*prepared*/) {
    take(block, bytes);
  }
  //! Told after the last block of each file (each member of a zip file), in the order read.
  virtual void endFile() {}
};

//! Reads `inputs` in order as one stream of events into `sink`. Reports to `progress` the bytes
//! read of the bytes to read (a compressed file's compressed bytes; a pipe adds to the bytes read
//! only). Stops within a block once `stop` is set, with the line "Data Input Cancelled.  PATH
//! Reading Stopped.". Running out of memory is a refusal naming the input.
Result<EventsRead> streamEventInputs(const std::vector<EventInput>& inputs, const EventReadOptions& options,
                                     EventSink& sink, Progress* progress = nullptr,
                                     const std::atomic<bool>* stop = nullptr);

}  // namespace tallymill
