#include "events/event_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/compressed_input.h"
#include "common/cores.h"
#include "common/descriptor.h"
#include "common/file_io.h"
#include "events/event_chunks.h"
#include "events/event_formats.h"
#include "events/event_parse.h"
#include "events/feed_chunks.h"
#include "textfile/field_reader.h"

namespace tallymill {
namespace {

// The first block of every file holds at least this many whole lines (or the whole file): what
// the choice of a format and a feed's layout look at.
constexpr std::size_t kFirstLines = 17;

// Blocks are never cut smaller than this to spread a small input over the workers.
constexpr std::size_t kSmallestBlock = std::size_t{1} << 20;

// A queue of at most `capacity` items between two threads; closing it wakes both sides.
template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}

  // False when the channel was closed.
  bool push(T item) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }
  // Nothing once the channel is closed and empty.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
  }
  std::optional<T> tryPop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
  }
  bool tryPush(T item) {
    std::lock_guard lock(mutex_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool closed_ = false;
};

// How one file is read: what its first block showed.
struct FileLayout {
  std::string name;                            // the file's name in lines
  EventFormat format = EventFormat::kClassic;  // the read's format, never kAuto
  bool classic = true;
  EventLayout classicLayout = EventLayout::kDelimited;
  std::optional<FeedLayout> feed;
};

// A block of one file as the reader thread cut it, or the refusal that ended the reading.
struct RawBlock {
  std::uint64_t seq = 0;  // its place among the blocks of the read, from 0
  std::size_t input = 0;
  std::shared_ptr<const FileLayout> file;
  ByteBuffer bytes;
  BlockPlace place;
  std::optional<Refusal> refusal;
};

// How many blocks may be on their way at once, from the reader to the sink: the reader waits for
// a credit before it cuts a block, and the sink gives one back for every block it has taken.
class Credits {
 public:
  explicit Credits(std::uint64_t count) : free_(count) {}
  bool acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || free_ > 0; });
    if (closed_) return false;
    --free_;
    return true;
  }
  void release() {
    const std::lock_guard lock(mutex_);
    ++free_;
    changed_.notify_all();
  }
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t free_;
  bool closed_ = false;
};

std::size_t lineFeedsIn(std::string_view bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// Where a block inside its file ends: after the first line break that follows the last byte
// that is no blank or line break, so that blank lines at a block's end wait for what follows
// them (blank lines at the end of a file are no records). A line break is a LF, or in a classic
// file a CR that no LF follows. 0 when the bytes hold no such place yet.
std::size_t blockCut(std::string_view b, bool classic) {
  const std::size_t n = b.size();
  std::size_t q = n;
  while (q > 0 && isBlankOrBreak(b[q - 1])) --q;
  if (q == 0) return 0;
  for (std::size_t i = q; i < n; ++i) {
    if (b[i] == '\n') return i + 1;
    if (classic && b[i] == '\r' && i + 1 < n && b[i + 1] != '\n') return i + 1;
  }
  // The last line is not complete: the block ends before it.
  for (std::size_t i = q; i > 0; --i) {
    const char c = b[i - 1];
    if (c == '\n') return i;
    if (classic && c == '\r' && b[i] != '\n') return i;
  }
  return 0;
}

// The reader thread: every input in order, cut into blocks.
class BlockReader {
 public:
  BlockReader(const std::vector<EventInput>& inputs, const EventReadOptions& options, Progress* progress,
              const std::atomic<bool>* stop, Credits& credits)
      : inputs_(inputs), options_(options), progress_(progress), stop_(stop), credits_(credits) {}

  Channel<RawBlock>& ready() { return ready_; }
  Channel<ByteBuffer>& spare() { return spare_; }

  void run() {
    try {
      for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (!readInput(i)) break;
      }
    } catch (const std::bad_alloc&) {
      refuse(Refusal::unreadable(InputFile::kEvents, inputs_[current_].path, "Not Enough Memory"));
    }
    ready_.close();
  }

  void quit() {
    ready_.close();
    spare_.close();
  }

 private:
  bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

  // Hands a block on, once a credit allows it; false when the read is being ended.
  bool send(RawBlock block) {
    if (!credits_.acquire()) return false;
    block.seq = nextSeq_++;
    return ready_.push(std::move(block));
  }

  bool refuse(Refusal r) {
    RawBlock block;
    block.input = current_;
    block.refusal = std::move(r);
    send(std::move(block));
    return false;
  }
  bool unreadable(const std::string& reason) {
    return refuse(Refusal::unreadable(InputFile::kEvents, inputs_[current_].path, reason));
  }

  ByteBuffer freshBuffer() {
    if (auto buffer = spare_.tryPop()) {
      buffer->clear();
      return std::move(*buffer);
    }
    return ByteBuffer{};
  }

  void addDone(std::uint64_t n) {
    if (progress_ != nullptr) progress_->addDone(n);
  }

  bool readInput(std::size_t i) {
    current_ = i;
    const EventInput& input = inputs_[i];
    const std::size_t block = std::max<std::size_t>(1, options_.stream.blockBytes);
    if (input.fd < 0) {
      const Compression kind = compressionOfFile(input.path);
      if (kind != Compression::kNone) {
        std::size_t members = 0;
        if (auto reason = countMembers(input.path, kind, members)) return unreadable(*reason);
        if (members == 0) return refuse(Refusal::noRecords(InputFile::kEvents, input.path));
        CompressedReader archive;
        if (auto reason = archive.open(input.path, kind)) return unreadable(*reason);
        return readMembers(archive, members == 1);
      }
      int fd = -1;
      bool regular = false;
      std::uint64_t size = 0;
      if (auto reason = openForReading(input.path, fd, regular, size)) return unreadable(*reason);
      const Descriptor owned(fd);
      if (regular) {
        std::int64_t offset = 0;
        return readPiece(input.path, ByteBuffer{}, [&](ByteBuffer& out, std::size_t n, bool& end) {
          std::size_t got = 0;
          auto reason = readSome(fd, offset, out, n, got);
          offset += static_cast<std::int64_t>(got);
          end = got < n;
          addDone(got);
          return reason;
        });
      }
      return readPipe(fd, block);
    }
    return readPipe(input.fd, block);
  }

  // A pipe shows what it holds only once read: its first block decides whether it is compressed.
  bool readPipe(int fd, std::size_t block) {
    const auto readFd = [fd, this](ByteBuffer& out, std::size_t n, bool& end) {
      std::size_t got = 0;
      auto reason = readSome(fd, -1, out, n, got);
      end = got == 0;
      addDone(got);
      return reason;
    };
    ByteBuffer head;
    bool end = false;
    while (!end && head.size() < std::max<std::size_t>(block, 4)) {
      if (auto reason = readFd(head, std::max<std::size_t>(block, 4) - head.size(), end)) return unreadable(*reason);
    }
    const Compression kind = compressionOf(head.view());
    if (kind == Compression::kNone) {
      if (end) {
        return readPiece(inputs_[current_].path, std::move(head), [](ByteBuffer&, std::size_t, bool& e) {
          e = true;
          return std::optional<std::string>();
        });
      }
      return readPiece(inputs_[current_].path, std::move(head), readFd);
    }
    CompressedReader archive;
    if (auto reason = archive.openStream(fd, std::string(head.view()), kind)) return unreadable(*reason);
    head.release();
    return readMembers(archive, true);
  }

  bool readMembers(CompressedReader& archive, bool one) {
    const std::string& path = inputs_[current_].path;
    std::uint64_t reported = 0;
    bool any = false;
    for (;;) {
      bool found = false;
      std::string member;
      if (auto reason = archive.nextMember(found, member)) return unreadable(*reason);
      if (!found) break;
      any = true;
      const std::string name = one ? path : path + " (" + member + ")";
      const bool read = readPiece(name, ByteBuffer{}, [&](ByteBuffer& out, std::size_t n, bool& end) {
        auto reason = archive.read(out, n, end);
        const std::uint64_t now = archive.compressedBytesRead();
        if (now > reported) addDone(now - reported);
        reported = std::max(reported, now);
        return reason;
      });
      if (!read) return false;
    }
    if (!any) return refuse(Refusal::noRecords(InputFile::kEvents, path));
    return true;
  }

  // Reads one file (or member) block by block: `head` holds its first bytes already read, and
  // readMore(out, n, end) appends up to n more, setting `end` at its end.
  template <class ReadMore>
  bool readPiece(const std::string& name, ByteBuffer head, ReadMore&& readMore) {
    const std::size_t block = std::max<std::size_t>(1, options_.stream.blockBytes);
    ByteBuffer carry = std::move(head);
    bool fileStart = true;
    bool end = false;
    for (;;) {
      if (stopped()) return refuse(Refusal::stopped(InputFile::kEvents, inputs_[current_].path));
      ByteBuffer bytes = freshBuffer();
      bytes.append(carry.view());
      carry.clear();
      std::size_t cut = 0;
      std::size_t looked = 0;  // the size at the last look for a cut
      for (;;) {
        if (!end && (bytes.size() < block || looked > 0)) {
          if (auto reason = readMore(bytes, block, end)) return unreadable(*reason);
          if (stopped()) return refuse(Refusal::stopped(InputFile::kEvents, inputs_[current_].path));
        }
        if (end) break;
        // A long record is looked at again only once the bytes have doubled.
        if (looked > 0 && bytes.size() < 2 * looked) continue;
        looked = bytes.size();
        if (!formatKnown_) {
          if (lineFeedsIn(bytes.view()) < kFirstLines) continue;
          format_ = chosenFormat(bytes.view(), options_);
          formatKnown_ = true;
        }
        cut = blockCut(bytes.view(), format_ == EventFormat::kClassic);
        if (cut == 0) continue;
        if (fileStart && lineFeedsIn(bytes.view().substr(0, cut)) < kFirstLines) continue;
        break;
      }
      RawBlock out;
      out.input = current_;
      out.place.fileStart = fileStart;
      out.place.fileEnd = end;
      if (!end) {
        carry.append(bytes.view().substr(cut));
        bytes.truncate(cut);
      }
      if (fileStart) {
        // The file's first block says how all of it is read.
        auto layout = std::make_shared<FileLayout>();
        layout->name = name;
        if (!formatKnown_) {
          format_ = chosenFormat(bytes.view(), options_);
          formatKnown_ = true;
        }
        layout->format = format_;
        layout->classic = format_ == EventFormat::kClassic;
        if (layout->classic) {
          layout->classicLayout = detectLayout(bytes.view());
        } else {
          auto feed = resolveFeedLayout(bytes.view(), name, format_, options_);
          if (!feed) return refuse(feed.refusal());
          layout->feed = std::move(*feed);
        }
        file_ = std::move(layout);
      }
      out.file = file_;
      out.bytes = std::move(bytes);
      if (!send(std::move(out))) return false;
      if (end) return true;
      fileStart = false;
    }
  }

  const std::vector<EventInput>& inputs_;
  const EventReadOptions& options_;
  Progress* progress_;
  const std::atomic<bool>* stop_;
  std::size_t current_ = 0;
  bool formatKnown_ = false;
  EventFormat format_ = EventFormat::kClassic;
  std::shared_ptr<const FileLayout> file_;
  Credits& credits_;
  std::uint64_t nextSeq_ = 0;
  Channel<RawBlock> ready_{4};
  Channel<ByteBuffer> spare_{8};
};

// What the load's lines count of a block's events.
struct BlockCounts {
  std::uint64_t events = 0;
  std::uint64_t withoutActor = 0;
  std::uint64_t emptyWeights = 0;
  std::int32_t lo = 0, hi = 0;  // the earliest and the latest date, when there are events
};

BlockCounts countsOf(const EventTable& t) {
  BlockCounts k;
  const std::size_t n = t.eventDates.size();
  if (n == 0) return k;
  const auto [lo, hi] = std::minmax_element(t.eventDates.begin(), t.eventDates.end());
  k.lo = *lo;
  k.hi = *hi;
  k.events = n;
  for (std::size_t e = 0; e < n; ++e) {
    if (t.eventSources[e] == kNoActor || t.eventTargets[e] == kNoActor) ++k.withoutActor;
  }
  if (t.codes.weighted()) {
    std::vector<std::uint8_t> empty(static_cast<std::size_t>(t.codes.size()));
    for (CodeId c = 0; c < t.codes.size(); ++c) empty[static_cast<std::size_t>(c)] = t.codes.weightText(c).empty();
    for (const CodeId c : t.eventCodes) k.emptyWeights += empty[static_cast<std::size_t>(c)];
  }
  return k;
}

// A block as a worker left it: the bytes (kept until the sink's turn, in case the block must be
// read by the reference reader after all) and, where the chunked reader took it, its events,
// their counts and what the sink made of them ahead of its turn.
struct ParsedBlock {
  RawBlock raw;
  std::optional<EventTable> table;
  std::uint64_t lineFeeds = 0;  // a feed block's line feeds, when the chunked reader took it
  SkippedRows skipped;          // a feed block's skipped rows, numbered from the block's first line
  BlockCounts counts;
  std::unique_ptr<PreparedBlock> prepared;
  std::exception_ptr error;
};

// The workers: each takes the next block the reader cut and reads it whole with the chunked
// readers on its own thread, so that many blocks are read at once; blocks the chunked readers
// turn down are left to the sink's turn. The blocks come out in order.
class BlockWorkers {
 public:
  BlockWorkers(BlockReader& reader, const EventReadOptions& options, const EventSink& sink, std::size_t window,
               unsigned threads)
      : reader_(reader), one_(options), sink_(sink), slots_(window) {
    one_.chunks.threads = 1;
    one_.chunks.chunksPerThread = 1;
    for (unsigned t = 0; t < threads; ++t) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) throw;
        break;
      }
    }
  }
  ~BlockWorkers() { stop(); }

  // The block of `seq`, once a worker has read it; nothing once the reader has ended and every
  // block is out.
  std::optional<ParsedBlock> next(std::uint64_t seq) {
    std::unique_lock lock(mutex_);
    auto& slot = slots_[static_cast<std::size_t>(seq % slots_.size())];
    done_.wait(lock, [&] { return slot.has_value() || (drained_ == threads_.size()); });
    if (!slot) return std::nullopt;
    std::optional<ParsedBlock> out = std::move(slot);
    slot.reset();
    return out;
  }

  void stop() {
    reader_.quit();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  void run() {
    while (auto raw = reader_.ready().pop()) {
      ParsedBlock block;
      block.raw = std::move(*raw);
      try {
        read(block);
      } catch (...) {
        block.table.reset();
        block.prepared.reset();
        block.error = std::current_exception();
      }
      const std::lock_guard lock(mutex_);
      slots_[static_cast<std::size_t>(block.raw.seq % slots_.size())] = std::move(block);
      done_.notify_all();
    }
    const std::lock_guard lock(mutex_);
    ++drained_;
    done_.notify_all();
  }

  void read(ParsedBlock& block) {
    const RawBlock& raw = block.raw;
    if (raw.refusal || !raw.file) return;
    const std::string_view bytes = raw.bytes.view();
    const FileLayout& file = *raw.file;
    if (file.classic) {
      if (file.classicLayout != EventLayout::kDelimited) return;  // a coder's output: the reference reader
      block.table = parseEventLineBlock(bytes, raw.place, one_);
    } else {
      std::uint64_t lineFeeds = 0;
      auto table = parseFeedBlockInChunks(bytes, *file.feed, raw.place, 1, lineFeeds, one_);
      if (!table) return;
      if (file.feed->weight) table->table.codes.setWeighted();
      block.lineFeeds = lineFeeds;
      block.skipped = std::move(table->skipped);
      block.table = std::move(table->table);
    }
    if (!block.table) return;
    block.counts = countsOf(*block.table);
    if (!block.table->eventDates.empty()) block.prepared = sink_.prepare(*block.table);
  }

  BlockReader& reader_;
  EventReadOptions one_;  // the chunked readers on one thread: a worker is a thread of its own
  const EventSink& sink_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::optional<ParsedBlock>> slots_;
  std::size_t drained_ = 0;
  std::vector<std::thread> threads_;
};

// The state of the file being read, at the sink's turn.
struct FileState {
  std::shared_ptr<const FileLayout> layout;
  std::unique_ptr<ClassicBlockReader> sequential;  // once the chunked reader has given up
  std::uint64_t nextLine = 1;                      // feeds: the line the next block starts on
  std::uint64_t events = 0;
  SkippedRows skipped;
};

void addSkipped(SkippedRows& into, const SkippedRows& more, std::uint64_t shift) {
  into.count += more.count;
  for (const std::uint64_t record : more.first) {
    if (into.first.size() < SkippedRows::kShown) into.first.push_back(record + shift);
  }
}

// Reads a block at the sink's turn with the reference readers: a block the chunked readers
// turned down, every block of a classic file after the first such, and a coder's output.
Result<EventTable> readInTurn(FileState& file, const RawBlock& raw, const EventReadOptions& options) {
  const std::string_view bytes = raw.bytes.view();
  const FileLayout& layout = *file.layout;
  if (layout.classic) {
    if (!file.sequential) {
      file.sequential = std::make_unique<ClassicBlockReader>(layout.name, layout.classicLayout, options, file.events,
                                                             raw.place.fileStart);
    }
    return file.sequential->read(bytes, raw.place.fileEnd);
  }
  auto table = parseFeedBlock(bytes, layout.name, *layout.feed, raw.place, file.nextLine, options);
  if (!table) return table.refusal();
  file.nextLine += lineFeedsIn(bytes);
  addSkipped(file.skipped, table->skipped, 0);
  if (layout.feed->weight) table->table.codes.setWeighted();
  return std::move(table->table);
}

std::uint64_t bytesToRead(const std::vector<EventInput>& inputs) {
  std::uint64_t total = 0;
  for (const EventInput& input : inputs) {
    struct stat st {};
    if (input.fd < 0 && ::stat(input.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return total;
}

}  // namespace

Result<EventsRead> streamEventInputs(const std::vector<EventInput>& inputs, const EventReadOptions& options,
                                     EventSink& sink, Progress* progress, const std::atomic<bool>* stop) {
  EventsRead read;
  if (inputs.empty()) return Refusal::noRecords(InputFile::kEvents, "");
  const std::uint64_t total = bytesToRead(inputs);
  if (progress != nullptr) {
    progress->setTotal(total);
    progress->setDone(0);
  }
  const auto stopped = [&] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  std::string current = inputs.front().path;
  bool first = true;
  try {
    sink.expectBytes(total);
    // One worker per core reads blocks: this thread and the reader's mostly wait (for a block's
    // turn, for the file), so that two cores are two parsers; a few more blocks may be under way.
    const unsigned threads = options.chunks.threads != 0 ? options.chunks.threads : usableCores();
    const unsigned workers = std::max(1U, threads);
    const std::size_t window = std::size_t{workers} + 2;
    Credits credits(window);
    // Inputs of a few blocks are cut finer, so that every worker has some of them.
    EventReadOptions cut = options;
    if (total > 0) {
      cut.stream.blockBytes = std::min(options.stream.blockBytes,
                                       std::max(kSmallestBlock, static_cast<std::size_t>(total / (4 * workers))));
    }
    BlockReader reader(inputs, cut, progress, stop, credits);
    std::thread readerThread;
    struct Join {
      BlockReader& reader;
      Credits& credits;
      std::thread& thread;
      ~Join() {
        credits.close();
        reader.quit();
        if (thread.joinable()) thread.join();
      }
    } join{reader, credits, readerThread};
    readerThread = std::thread([&reader] { reader.run(); });
    BlockWorkers parsers(reader, options, sink, window, workers);

    std::optional<std::size_t> lastInput;
    FileState file;
    for (std::uint64_t seq = 0;; ++seq) {
      std::optional<ParsedBlock> block = parsers.next(seq);
      if (!block) break;
      RawBlock& raw = block->raw;
      current = inputs[raw.input].path;
      if (block->error) std::rethrow_exception(block->error);
      if (raw.refusal) return std::move(*raw.refusal);
      if (stopped()) return Refusal::stopped(InputFile::kEvents, current);
      if (lastInput != raw.input) {
        read.inputs.push_back(current);
        lastInput = raw.input;
      }
      if (raw.place.fileStart) {
        if (first) read.format = raw.file->format;
        first = false;
        file = FileState{};
        file.layout = raw.file;
        if (!file.layout->classic) read.weighted = read.weighted || file.layout->feed->weight.has_value();
      }
      const FileLayout& layout = *file.layout;
      // A classic file goes on with the reference reader once it has taken over.
      if (block->table && layout.classic && file.sequential) block->table.reset();
      if (block->table) {
        if (!layout.classic) {
          addSkipped(file.skipped, block->skipped, file.nextLine - 1);
          file.nextLine += block->lineFeeds;
        }
      } else {
        Result<EventTable> table = readInTurn(file, raw, options);
        if (!table) return table.refusal();
        block->table = std::move(*table);
        block->counts = countsOf(*block->table);
        block->prepared.reset();
      }
      const EventTable& table = *block->table;
      file.events += static_cast<std::uint64_t>(table.eventDates.size());
      const std::uint64_t size = raw.bytes.size();
      raw.bytes.clear();
      reader.spare().tryPush(std::move(raw.bytes));
      if (raw.place.fileEnd) {
        if (file.events == 0) return Refusal::noRecords(InputFile::kEvents, layout.name);
        read.files.push_back(FileRead{layout.name, file.skipped});
        file.sequential.reset();
      }
      const BlockCounts& k = block->counts;
      if (k.events > 0) {
        read.firstSerial = read.events == 0 ? k.lo : std::min(read.firstSerial, k.lo);
        read.lastSerial = read.events == 0 ? k.hi : std::max(read.lastSerial, k.hi);
        read.events += k.events;
        read.withoutActor += k.withoutActor;
        read.emptyWeights += k.emptyWeights;
        sink.takePrepared(table, size, block->prepared.get());
      }
      credits.release();
    }
  } catch (const std::bad_alloc&) {
    return Refusal::unreadable(InputFile::kEvents, current, "Not Enough Memory");
  }
  if (stopped()) return Refusal::stopped(InputFile::kEvents, current);
  if (first) return Refusal::noRecords(InputFile::kEvents, "");
  return read;
}

}  // namespace tallymill
