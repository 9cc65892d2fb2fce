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
#include <thread>
#include <utility>

#include "common/compressed_input.h"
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

// A block of one file as the reader thread cut it, or the refusal that ended the reading.
struct RawBlock {
  std::size_t input = 0;
  std::string name;  // the file's name in lines
  ByteBuffer bytes;
  BlockPlace place;
  std::optional<Refusal> refusal;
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
              const std::atomic<bool>* stop)
      : inputs_(inputs), options_(options), progress_(progress), stop_(stop) {}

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

  bool refuse(Refusal r) {
    RawBlock block;
    block.input = current_;
    block.refusal = std::move(r);
    ready_.push(std::move(block));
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
      out.name = name;
      out.place.fileStart = fileStart;
      out.place.fileEnd = end;
      if (!end) {
        carry.append(bytes.view().substr(cut));
        bytes.truncate(cut);
      }
      out.bytes = std::move(bytes);
      if (!ready_.push(std::move(out))) return false;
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
  Channel<RawBlock> ready_{1};
  Channel<ByteBuffer> spare_{3};
};

// What the sink thread takes.
struct ParsedBlock {
  EventTable table;
  std::uint64_t bytes = 0;
};

// The state of the file being read.
struct FileState {
  std::string name;
  bool classic = true;
  EventLayout classicLayout = EventLayout::kDelimited;
  std::optional<FeedLayout> layout;
  std::unique_ptr<ClassicBlockReader> sequential;  // once the chunked reader has given up
  std::uint64_t nextLine = 1;                      // feeds: the line the next block starts on
  std::uint64_t events = 0;
  SkippedRows skipped;
};

void addSkipped(SkippedRows& into, const SkippedRows& more) {
  into.count += more.count;
  for (const std::uint64_t record : more.first) {
    if (into.first.size() < SkippedRows::kShown) into.first.push_back(record);
  }
}

// The sink thread: counts what the load's lines say, and hands each block to the sink.
class SinkThread {
 public:
  SinkThread(EventSink& sink, EventsRead& read) : sink_(sink), read_(read) {
    thread_ = std::thread([this] { run(); });
  }
  ~SinkThread() { join(); }

  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  bool push(ParsedBlock block) { return blocks_.push(std::move(block)); }
  // Waits for the blocks handed over; rethrows what the sink threw.
  void finish() {
    join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void join() {
    if (thread_.joinable()) {
      blocks_.close();
      thread_.join();
    }
  }

  void run() {
    while (auto block = blocks_.pop()) {
      if (failed()) continue;
      try {
        count(block->table);
        sink_.take(block->table, block->bytes);
      } catch (...) {
        error_ = std::current_exception();
        failed_.store(true);
      }
    }
  }

  void count(const EventTable& t) {
    const std::size_t n = t.eventDates.size();
    if (n == 0) return;
    const auto [lo, hi] = std::minmax_element(t.eventDates.begin(), t.eventDates.end());
    if (read_.events == 0) {
      read_.firstSerial = *lo;
      read_.lastSerial = *hi;
    } else {
      read_.firstSerial = std::min(read_.firstSerial, *lo);
      read_.lastSerial = std::max(read_.lastSerial, *hi);
    }
    read_.events += n;
    for (std::size_t e = 0; e < n; ++e) {
      if (t.eventSources[e] == kNoActor || t.eventTargets[e] == kNoActor) ++read_.withoutActor;
    }
    if (t.codes.weighted()) {
      std::vector<std::uint8_t> empty(static_cast<std::size_t>(t.codes.size()));
      for (CodeId c = 0; c < t.codes.size(); ++c) empty[static_cast<std::size_t>(c)] = t.codes.weightText(c).empty();
      for (const CodeId c : t.eventCodes) read_.emptyWeights += empty[static_cast<std::size_t>(c)];
    }
  }

  EventSink& sink_;
  EventsRead& read_;
  Channel<ParsedBlock> blocks_{1};
  std::exception_ptr error_;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// Parses one block of `file`; the refusal of its first fault.
Result<EventTable> parseBlock(FileState& file, std::string_view bytes, BlockPlace place,
                              const EventReadOptions& options) {
  if (file.classic) {
    if (!file.sequential && file.classicLayout == EventLayout::kDelimited) {
      if (auto table = parseEventLineBlock(bytes, place, options)) return std::move(*table);
    }
    if (!file.sequential) {
      file.sequential =
          std::make_unique<ClassicBlockReader>(file.name, file.classicLayout, options, file.events, place.fileStart);
    }
    return file.sequential->read(bytes, place.fileEnd);
  }
  std::uint64_t lineFeeds = 0;
  if (auto table = parseFeedBlockInChunks(bytes, *file.layout, place, file.nextLine, lineFeeds, options)) {
    file.nextLine += lineFeeds;
    addSkipped(file.skipped, table->skipped);
    return std::move(table->table);
  }
  auto table = parseFeedBlock(bytes, file.name, *file.layout, place, file.nextLine, options);
  if (!table) return table.refusal();
  file.nextLine += lineFeedsIn(bytes);
  addSkipped(file.skipped, table->skipped);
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
  std::string current = inputs.front().path;
  bool first = true;
  try {
    sink.expectBytes(total);
    BlockReader reader(inputs, options, progress, stop);
    std::thread readerThread;
    SinkThread sinkThread(sink, read);
    struct Join {
      BlockReader& reader;
      std::thread& thread;
      ~Join() {
        reader.quit();
        if (thread.joinable()) thread.join();
      }
    } join{reader, readerThread};
    readerThread = std::thread([&reader] { reader.run(); });

    std::optional<std::size_t> lastInput;
    FileState file;
    while (auto block = reader.ready().pop()) {
      current = inputs[block->input].path;
      if (block->refusal) return std::move(*block->refusal);
      if (stop != nullptr && stop->load(std::memory_order_relaxed))
        return Refusal::stopped(InputFile::kEvents, current);
      if (sinkThread.failed()) break;
      if (lastInput != block->input) {
        read.inputs.push_back(current);
        lastInput = block->input;
      }
      const std::string_view bytes = block->bytes.view();
      if (block->place.fileStart) {
        if (first) read.format = chosenFormat(bytes, options);
        first = false;
        file = FileState{};
        file.name = block->name;
        file.classic = read.format == EventFormat::kClassic;
        if (file.classic) {
          file.classicLayout = detectLayout(bytes);
        } else {
          auto layout = resolveFeedLayout(bytes, file.name, read.format, options);
          if (!layout) return layout.refusal();
          file.layout = std::move(*layout);
          read.weighted = read.weighted || file.layout->weight.has_value();
        }
      }
      Result<EventTable> table = parseBlock(file, bytes, block->place, options);
      if (!table) return table.refusal();
      if (!file.classic && file.layout->weight) table->codes.setWeighted();
      file.events += static_cast<std::uint64_t>(table->eventDates.size());
      const std::uint64_t size = bytes.size();
      block->bytes.clear();
      reader.spare().tryPush(std::move(block->bytes));
      if (block->place.fileEnd) {
        if (file.events == 0) return Refusal::noRecords(InputFile::kEvents, file.name);
        read.files.push_back(FileRead{file.name, file.skipped});
        file.sequential.reset();
      }
      if (table->eventDates.empty()) continue;
      if (!sinkThread.push(ParsedBlock{std::move(*table), size})) break;
    }
    sinkThread.finish();
  } catch (const std::bad_alloc&) {
    return Refusal::unreadable(InputFile::kEvents, current, "Not Enough Memory");
  }
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) return Refusal::stopped(InputFile::kEvents, current);
  if (first) return Refusal::noRecords(InputFile::kEvents, "");
  return read;
}

}  // namespace tallymill
