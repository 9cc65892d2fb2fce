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
#include "common/ordered_pipeline.h"
#include "events/event_chunks.h"
#include "events/event_formats.h"
#include "events/event_parse.h"
#include "events/feed_chunks.h"
#include "events/line_chunks.h"
#include "textfile/field_reader.h"
#include "textfile/limits.h"

namespace tallymill {
namespace {

// The first block of every file holds at least this many whole lines (or the whole file): what
// the choice of a format and a feed's layout look at.
constexpr std::size_t kFirstLines = 17;
// ... unless its lines end at lone carriage returns: it then stops at as many longest lines.
constexpr std::size_t kFirstBlockMost = kFirstLines * kLongestLine;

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
  std::size_t input = 0;
  std::shared_ptr<const FileLayout> file;
  ByteBuffer bytes;
  BlockPlace place;
  std::optional<Refusal> refusal;
  // The bytes end inside a line longer than the longest line: the reference readers refuse it.
  bool longLineHead = false;
  // No bytes: the line that follows the blocks so far is longer than the longest line.
  bool longLine = false;
  // Blank lines that followed the block in the file and were dropped unread (a run of them
  // is never held): the line numbers after them count them.
  std::uint64_t blankLinesAfter = 0;
};

std::size_t lineFeedsIn(std::string_view bytes) {
  return countLineFeeds(bytes.data(), bytes.data() + bytes.size()).lineFeeds;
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

// Watches the bytes a block gathers so that no line is held beyond the longest line and no run
// of blank lines is held at all. Only the bytes read since the last look are scanned.
//
// A run of blank lines (nothing but blanks and line breaks so far) longer than the longest line
// is cut down to its first kKeptBlankLines lines: blank lines at the end of a file are no
// records, and in the middle of one every reader meets its fault (or skips its rows) within
// those, so only the number of the lines dropped is kept, for the line numbers after them.
class LineGuard {
 public:
  static constexpr std::size_t kKeptBlankLines = 16;

  explicit LineGuard(bool lineFeedsOnly) : lineFeedsOnly_(lineFeedsOnly) {}

  // A line ends at a LF, or in a classic file at a CR too.
  bool isBreak(char c) const { return c == '\n' || (c == '\r' && !lineFeedsOnly_); }
  bool lineFeedsOnly() const { return lineFeedsOnly_; }

  void reset() { *this = LineGuard(lineFeedsOnly_); }

  // Takes the bytes read since the last look.
  void look(std::string_view b) {
    const std::size_t from = scanned_;
    scanned_ = b.size();
    if (!anyNonBlank_) {
      for (std::size_t i = from; i < b.size(); ++i) {
        if (!isBlankOrBreak(b[i])) {
          anyNonBlank_ = true;
          firstNonBlank_ = i;
          break;
        }
      }
    }
    for (std::size_t k = b.size(); k > from; --k) {
      if (!isBlankOrBreak(b[k - 1])) {
        contentEnd_ = k;
        break;
      }
    }
    std::size_t i = b.size();
    while (i > from && !isBreak(b[i - 1])) --i;
    if (i > from) {
      tailStart_ = i;
      tailNonBlank_ = false;
    }
    for (std::size_t k = std::max(from, tailStart_); k < b.size() && !tailNonBlank_; ++k) {
      tailNonBlank_ = !isBlankOrBreak(b[k]);
    }
  }

  bool anyNonBlank() const { return anyNonBlank_; }
  std::size_t firstNonBlank() const { return firstNonBlank_; }
  bool inBlankRun() const { return inRun_; }
  std::size_t tailStart() const { return tailStart_; }
  // The last line, not yet ended, is beyond the longest line and not blank.
  bool longTail(std::string_view b) const { return tailNonBlank_ && b.size() - tailStart_ > kLongestLine; }
  // Blanks and line breaks beyond the longest line follow the last byte that is neither.
  bool longBlankEnd(std::string_view b) const { return anyNonBlank_ && b.size() - contentEnd_ > kLongestLine; }

  // Drops the blank lines of `b` (all blank up to `upTo`, a line's start or the end) after the
  // first kKeptBlankLines; `b` keeps them and whatever lies from `upTo` on.
  void dropBlankLines(ByteBuffer& b, std::size_t upTo) {
    const std::string_view v = b.view();
    if (!inRun_) {
      inRun_ = true;
      std::size_t i = 0, lineStart = 0, breaks = 0;
      while (i < upTo && breaks < kKeptBlankLines) {
        if (!isBreak(v[i])) {
          ++i;
          continue;
        }
        if (i - lineStart > kLongestLine) break;
        i += v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n' ? std::size_t{2} : std::size_t{1};
        ++breaks;
        lineStart = i;
      }
      kept_ = lineStart;
    }
    // The lines after those kept: counted, and any beyond the longest line noted.
    std::size_t lineStart = kept_;
    for (std::size_t i = kept_; i < upTo; ++i) {
      if (!isBreak(v[i])) continue;
      const bool longer = tailLong_ || i - lineStart > kLongestLine;
      tailLong_ = false;
      if (longer && !longBlank_) {
        longBlank_ = true;
        longBlankAt_ = dropped_;
      }
      if (v[i] == '\n') ++dropped_;
      lineStart = i + 1;
    }
    if (upTo - lineStart > kLongestLine) tailLong_ = true;  // a blank line not yet ended
    // The line not yet ended stays, unless it is a blank line beyond the longest already.
    const std::size_t rest = tailLong_ && upTo == v.size() ? v.size() : lineStart;
    ByteBuffer next;
    next.append(v.substr(0, kept_));
    next.append(v.substr(rest));
    b = std::move(next);
    scanned_ = 0;
    anyNonBlank_ = tailNonBlank_ = false;
    tailStart_ = contentEnd_ = 0;
    look(b.view());
  }

  // The blank run has been followed by a line that is not blank, from `kept()` on in the bytes.
  // The blank lines dropped before it, and whether the run held a line beyond the longest (or
  // the line that follows it continues one).
  std::size_t kept() const { return kept_; }
  std::uint64_t droppedBefore() const { return longBlank_ ? longBlankAt_ : dropped_; }
  bool runTooLong() const { return longBlank_ || tailLong_; }

 private:
  bool lineFeedsOnly_;
  std::size_t scanned_ = 0;
  bool anyNonBlank_ = false;
  std::size_t firstNonBlank_ = 0;
  std::size_t tailStart_ = 0;
  std::size_t contentEnd_ = 0;  // just after the last byte that is no blank or line break
  bool tailNonBlank_ = false;
  bool inRun_ = false;
  std::size_t kept_ = 0;
  std::uint64_t dropped_ = 0;
  bool tailLong_ = false;
  bool longBlank_ = false;
  std::uint64_t longBlankAt_ = 0;
};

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

  // Hands a block on, once the pipeline draws the one before; false when the read is being ended.
  bool send(RawBlock block) { return ready_.push(std::move(block)); }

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
      const std::string name = one ? path : path + " (" + escapedName(member) + ")";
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
  // readMore(out, n, end) appends up to n more, setting `end` at its end. No line is held beyond
  // the longest line, and no run of blank lines at all (LineGuard).
  template <class ReadMore>
  bool readPiece(const std::string& name, ByteBuffer head, ReadMore&& readMore) {
    const std::size_t block = std::max<std::size_t>(1, options_.stream.blockBytes);
    ByteBuffer carry = std::move(head);
    bool fileStart = true;
    bool end = false;
    // An automatic choice is made for every file (and every member) on its own.
    if (options_.format == EventFormat::kAuto && options_.columns.empty()) formatKnown_ = false;
    for (;;) {
      if (stopped()) return refuse(Refusal::stopped(InputFile::kEvents, inputs_[current_].path));
      ByteBuffer bytes = freshBuffer();
      bytes.append(carry.view());
      carry.clear();
      const auto feedLines = [&] {
        const EventFormat f = formatKnown_ ? format_ : options_.format;
        return f != EventFormat::kAuto && f != EventFormat::kClassic;
      };
      LineGuard guard(feedLines());
      std::size_t cut = 0;
      std::size_t looked = 0;  // the size at the last look for a cut
      bool longLine = false;
      std::size_t dropAt = kLongestLine;  // the size at which a blank run is cut down next
      for (;;) {
        if (!end && (bytes.size() < block || looked > 0)) {
          if (auto reason = readMore(bytes, block, end)) return unreadable(*reason);
          if (stopped()) return refuse(Refusal::stopped(InputFile::kEvents, inputs_[current_].path));
        }
        guard.look(bytes.view());
        if (guard.inBlankRun() && guard.anyNonBlank()) {
          // A line that is not blank follows a run of blank lines that was cut down: the lines
          // kept go first, with the number of those dropped.
          std::size_t lineStart = guard.firstNonBlank();
          while (lineStart > guard.kept() && !guard.isBreak(bytes.view()[lineStart - 1])) --lineStart;
          guard.dropBlankLines(bytes, lineStart);
          const bool tooLong = guard.runTooLong();
          std::uint64_t dropped = guard.droppedBefore();
          if (guard.kept() == 0 && fileStart && tooLong) return refuseLongLine(name);
          if (guard.kept() > 0) {
            ByteBuffer rest;
            rest.append(bytes.view().substr(guard.kept()));
            bytes.truncate(guard.kept());
            if (!sendBlock(name, std::move(bytes), fileStart, false, dropped, false)) return false;
            fileStart = false;
            dropped = 0;
            bytes = std::move(rest);
          }
          if (tooLong) return sendLongLine(dropped);
          guard.reset();
          guard.look(bytes.view());
        } else if (!end && !guard.anyNonBlank() && bytes.size() > dropAt) {
          // Cut down again only once the bytes have doubled, so that a run costs linear time.
          guard.dropBlankLines(bytes, bytes.size());
          dropAt = std::max(kLongestLine, 2 * bytes.size());
          looked = 0;
        }
        if (end) break;
        if (guard.longTail(bytes.view())) {
          longLine = true;
          break;
        }
        if (guard.longBlankEnd(bytes.view())) {
          // Blank bytes beyond the longest line after the last line that is not: they wait, cut
          // down, in a block of their own.
          cut = blockCut(bytes.view(), format_ == EventFormat::kClassic);
          if (cut > 0) break;
        }
        // A long record is looked at again only once the bytes have doubled.
        if (looked > 0 && bytes.size() < 2 * looked) continue;
        looked = bytes.size();
        if (!formatKnown_) {
          if (lineFeedsIn(bytes.view()) < kFirstLines && bytes.size() <= kFirstBlockMost) continue;
          format_ = chosenFormat(bytes.view(), options_);
          formatKnown_ = true;
          if (feedLines() != guard.lineFeedsOnly()) {
            // A feed's lines end at line feeds only: the bytes are looked at again as such.
            guard = LineGuard(feedLines());
            guard.look(bytes.view());
            if (guard.longTail(bytes.view())) {
              longLine = true;
              break;
            }
          }
        }
        cut = blockCut(bytes.view(), format_ == EventFormat::kClassic);
        if (cut == 0) continue;
        if (fileStart && lineFeedsIn(bytes.view().substr(0, cut)) < kFirstLines && bytes.size() <= kFirstBlockMost) {
          continue;
        }
        break;
      }
      if (longLine) {
        // The bytes end inside a line beyond the longest: the lines before it and its head go
        // to the reference readers, which refuse it; nothing more of the file is read.
        if (!sendBlock(name, std::move(bytes), fileStart, false, 0, true)) return false;
        return false;
      }
      if (!end) {
        carry.append(bytes.view().substr(cut));
        bytes.truncate(cut);
      }
      if (!sendBlock(name, std::move(bytes), fileStart, end, 0, false)) return false;
      if (end) return true;
      fileStart = false;
    }
  }

  // Sends the next block of the file; the file's first block says how all of it is read.
  bool sendBlock(const std::string& name, ByteBuffer bytes, bool fileStart, bool fileEnd, std::uint64_t blankLinesAfter,
                 bool longLineHead) {
    RawBlock out;
    out.input = current_;
    out.place.fileStart = fileStart;
    out.place.fileEnd = fileEnd;
    out.blankLinesAfter = blankLinesAfter;
    out.longLineHead = longLineHead;
    if (fileStart) {
      auto layout = std::make_shared<FileLayout>();
      layout->name = name;
      // A head cut inside a long line is judged by the lines before it.
      const std::size_t lines = longLineHead ? lastLineStart(bytes.view()) : bytes.size();
      const std::string_view whole = bytes.view().substr(0, lines > 0 ? lines : bytes.size());
      if (!formatKnown_) {
        format_ = chosenFormat(whole, options_);
        formatKnown_ = true;
      }
      layout->format = format_;
      layout->classic = format_ == EventFormat::kClassic;
      if (layout->classic) {
        if (weightsFromColumn(options_)) {
          return refuse(Refusal::classicWeighted(name));
        }
        if (!options_.filters.empty()) return refuse(Refusal::classicFiltered(name));
        if (!options_.classColumn.empty()) return refuse(Refusal::classicClassed(name));
        layout->classicLayout = detectLayout(whole);
      } else {
        auto feed = resolveFeedLayout(whole, name, format_, options_);
        if (!feed) return refuse(feed.refusal());
        layout->feed = std::move(*feed);
      }
      file_ = std::move(layout);
    }
    out.file = file_;
    out.bytes = std::move(bytes);
    return send(std::move(out));
  }

  static std::size_t lastLineStart(std::string_view b) {
    std::size_t i = b.size();
    while (i > 0 && b[i - 1] != '\n' && b[i - 1] != '\r') --i;
    return i;
  }

  // The first line of the file is beyond the longest line.
  bool refuseLongLine(const std::string& name) {
    return refuse(Refusal::inRecord(RefusalKind::kLineTooLong, InputFile::kEvents, name, 1));
  }

  // The line after the blocks sent is beyond the longest line; the sink words the refusal.
  bool sendLongLine(std::uint64_t blankLinesBefore) {
    RawBlock out;
    out.input = current_;
    out.place.fileStart = false;
    out.place.fileEnd = false;
    out.longLine = true;
    out.blankLinesAfter = blankLinesBefore;
    out.file = file_;
    send(std::move(out));
    return false;
  }

  const std::vector<EventInput>& inputs_;
  const EventReadOptions& options_;
  Progress* progress_;
  const std::atomic<bool>* stop_;
  std::size_t current_ = 0;
  bool formatKnown_ = false;
  EventFormat format_ = EventFormat::kClassic;
  std::shared_ptr<const FileLayout> file_;
  // A few blocks wait here while the pipeline holds as many as it may (the blocks on their way
  // are those, these and the one being cut), so that the reader goes on reading while a worker
  // that is to take the next block wakes up.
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
  // Branch-free loops over the columns, which the compiler turns into vector code.
  std::int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (const std::int32_t date : t.eventDates) {
    lo = std::min(lo, date);
    hi = std::max(hi, date);
  }
  k.lo = lo;
  k.hi = hi;
  k.events = n;
  const ActorId* const sources = t.eventSources.data();
  const ActorId* const targets = t.eventTargets.data();
  std::uint64_t withoutActor = 0;
  for (std::size_t e = 0; e < n; ++e) {
    withoutActor += static_cast<std::uint64_t>((sources[e] == kNoActor) | (targets[e] == kNoActor));
  }
  k.withoutActor = withoutActor;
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
  // A feed block's line feeds, or a classic block's line breaks, when the chunked reader took it:
  // counted on the worker, so that the blocks' turn only adds them up.
  std::uint64_t lineFeeds = 0;
  SkippedRows skipped;         // a feed block's skipped rows, numbered from the block's first line
  std::uint64_t filtered = 0;  // a feed block's rows the row filters left out
  BlockCounts counts;
  std::unique_ptr<PreparedBlock> prepared;
  std::exception_ptr error;
};

// Reads a block ahead of its turn, on any thread, whole with the chunked readers (on that thread
// alone: many blocks are read at once), and does the sink's work that needs no earlier block.
// Blocks the chunked readers turn down are left to the sink's turn. `one` are the read's options
// with the chunked readers on one thread.
void parseAhead(ParsedBlock& block, const EventReadOptions& one, const EventSink& sink) {
  const RawBlock& raw = block.raw;
  if (raw.refusal || !raw.file || raw.longLine || raw.longLineHead) return;
  const std::string_view bytes = raw.bytes.view();
  const FileLayout& file = *raw.file;
  if (file.classic) {
    if (file.classicLayout != EventLayout::kDelimited) return;  // a coder's output: the reference reader
    block.table = parseEventLineBlock(bytes, raw.place, one, nullptr, &block.lineFeeds);
  } else {
    std::uint64_t lineFeeds = 0;
    auto table = parseFeedBlockInChunks(bytes, *file.feed, raw.place, 1, lineFeeds, one);
    if (!table) return;
    if (file.feed->weight) table->table.codes.setWeighted();
    block.lineFeeds = lineFeeds;
    block.skipped = std::move(table->skipped);
    block.filtered = table->filtered;
    block.table = std::move(table->table);
  }
  if (!block.table) return;
  block.counts = countsOf(*block.table);
  if (!block.table->eventDates.empty()) block.prepared = sink.prepare(*block.table);
}

// The state of the file being read, at the sink's turn.
struct FileState {
  std::shared_ptr<const FileLayout> layout;
  std::unique_ptr<ClassicBlockReader> sequential;  // once the chunked reader has given up
  std::uint64_t nextLine = 1;                      // the line the next block starts on
  std::uint64_t events = 0;
  SkippedRows skipped;
  std::uint64_t filtered = 0;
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
                                                             raw.place.fileStart, file.nextLine - 1);
    }
    return file.sequential->read(bytes, raw.place.fileEnd || raw.longLineHead);
  }
  auto table = parseFeedBlock(bytes, layout.name, *layout.feed, raw.place, file.nextLine, options);
  if (!table) return table.refusal();
  file.nextLine += lineFeedsIn(bytes);
  addSkipped(file.skipped, table->skipped, 0);
  file.filtered += table->filtered;
  if (layout.feed->weight) table->table.codes.setWeighted();
  return std::move(table->table);
}

// Blank lines dropped unread after a block: a feed's line numbers count them, and with
// skipBadRows each is a row skipped (a classic file meets its fault before them).
void addBlankLines(FileState& file, std::uint64_t lines, const EventReadOptions& options) {
  if (lines == 0 || file.layout->classic) return;
  if (options.skipBadRows) {
    for (std::uint64_t i = 0; i < lines && file.skipped.first.size() < SkippedRows::kShown; ++i) {
      file.skipped.first.push_back(file.nextLine + i);
    }
    file.skipped.count += lines;
  }
  file.nextLine += lines;
}

// The number of the record the next line of the file starts or continues.
std::uint64_t nextRecordOf(const FileState& file) {
  if (!file.layout->classic) return file.nextLine;
  return file.sequential ? file.sequential->nextRecord() : file.events + 1;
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

// The blocks' turns, in file order on the calling thread: the state of the file being read,
// what the load's lines count, and the sink.
class BlockTurns {
 public:
  BlockTurns(const std::vector<EventInput>& inputs, const EventReadOptions& options, EventSink& sink,
             BlockReader& reader, const std::atomic<bool>* stop, EventsRead& read, std::string& current)
      : inputs_(inputs), options_(options), sink_(sink), reader_(reader), stop_(stop), read_(read), current_(current) {}

  //! Whether any file was started.
  bool any() const { return !first_; }

  // Takes the next block; a refusal ends the read.
  std::optional<Refusal> take(ParsedBlock& block) {
    RawBlock& raw = block.raw;
    current_ = inputs_[raw.input].path;
    if (block.error) std::rethrow_exception(block.error);
    if (raw.refusal) return std::move(*raw.refusal);
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed))
      return Refusal::stopped(InputFile::kEvents, current_);
    if (lastInput_ != raw.input) {
      read_.inputs.push_back(current_);
      lastInput_ = raw.input;
    }
    if (raw.place.fileStart) startFile(raw.file);
    const FileLayout& layout = *file_.layout;
    if (raw.longLine) {
      // A classic file's blank lines kept before the long line may be a fault of their own.
      if (file_.sequential) {
        if (auto fault = file_.sequential->faultIfLineFollows()) return std::move(*fault);
      }
      addBlankLines(file_, raw.blankLinesAfter, options_);
      return Refusal::inRecord(RefusalKind::kLineTooLong, InputFile::kEvents, layout.name, nextRecordOf(file_));
    }
    std::uint64_t recordsBefore = 0;  // of a block whose records are counted from its first line
    if (auto refusal = tableOf(block, recordsBefore)) return refusal;
    // Each code and weight of the block names its first event by the file's record.
    if (block.table->codes.weighted()) block.table->codes.placeFirstEvents(layout.name, recordsBefore);
    const EventTable& table = *block.table;
    file_.events += static_cast<std::uint64_t>(table.eventDates.size());
    addBlankLines(file_, raw.blankLinesAfter, options_);
    const std::uint64_t size = raw.bytes.size();
    raw.bytes.clear();
    reader_.spare().tryPush(std::move(raw.bytes));
    if (raw.place.fileEnd) {
      if (file_.events == 0 && file_.filtered == 0) return Refusal::noRecords(InputFile::kEvents, layout.name);
      read_.files.push_back(FileRead{layout.name, file_.skipped, file_.filtered, layout.format});
      read_.filtered += file_.filtered;
      file_.sequential.reset();
    }
    const BlockCounts& k = block.counts;
    if (k.events > 0) {
      read_.firstSerial = read_.events == 0 ? k.lo : std::min(read_.firstSerial, k.lo);
      read_.lastSerial = read_.events == 0 ? k.hi : std::max(read_.lastSerial, k.hi);
      read_.events += k.events;
      read_.withoutActor += k.withoutActor;
      read_.emptyWeights += k.emptyWeights;
      sink_.takePrepared(table, size, block.prepared.get());
    }
    if (raw.place.fileEnd) sink_.endFile();
    return std::nullopt;
  }

 private:
  void startFile(const std::shared_ptr<const FileLayout>& layout) {
    if (first_) read_.format = layout->format;
    first_ = false;
    if (std::find(read_.formats.begin(), read_.formats.end(), layout->format) == read_.formats.end()) {
      read_.formats.push_back(layout->format);
    }
    file_ = FileState{};
    file_.layout = layout;
    if (!layout->classic) {
      read_.weighted = read_.weighted || layout->feed->weight.has_value();
      read_.headerAssumed = read_.headerAssumed || layout->feed->headerAssumed;
    }
  }

  // Gives the block its table: the one read ahead, or one read now with the reference readers.
  std::optional<Refusal> tableOf(ParsedBlock& block, std::uint64_t& recordsBefore) {
    const RawBlock& raw = block.raw;
    const FileLayout& layout = *file_.layout;
    // A classic file goes on with the reference reader once it has taken over.
    if (block.table && layout.classic && file_.sequential) block.table.reset();
    if (block.table) {
      if (!layout.classic) {
        recordsBefore = file_.nextLine - 1;
        addSkipped(file_.skipped, block.skipped, file_.nextLine - 1);
        file_.filtered += block.filtered;
      }
      // A classic file's breaks are counted so that a fault in a later block can name its line.
      file_.nextLine += block.lineFeeds;
      return std::nullopt;
    }
    Result<EventTable> table = readInTurn(file_, raw, options_);
    if (!table) return table.refusal();
    if (raw.longLineHead) {
      // The readers refuse a line beyond the longest; a head they did not refuse is blank.
      return Refusal::inRecord(RefusalKind::kLineTooLong, InputFile::kEvents, layout.name, nextRecordOf(file_));
    }
    block.table = std::move(*table);
    block.counts = countsOf(*block.table);
    block.prepared.reset();
    return std::nullopt;
  }

  const std::vector<EventInput>& inputs_;
  const EventReadOptions& options_;
  EventSink& sink_;
  BlockReader& reader_;
  const std::atomic<bool>* stop_;
  EventsRead& read_;
  std::string& current_;
  bool first_ = true;
  std::optional<std::size_t> lastInput_;
  FileState file_;
};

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
  bool any = false;
  try {
    sink.expectBytes(total);
    // Every core reads blocks, this thread among them when no other is free; the reader's thread
    // mostly waits for the file. A few more blocks than workers may be under way.
    const unsigned threads = options.chunks.threads != 0 ? options.chunks.threads : usableCores();
    const unsigned workers = std::max(1U, threads);
    // Inputs of a few dozen blocks are cut finer, into about sixteen blocks a worker: every
    // worker has some of them, and the blocks under way at once (each with its bytes and its
    // columns in memory never touched before) are a small part of the whole input, so that
    // fewer pages are faulted in and the last blocks leave less for one core to finish.
    EventReadOptions cut = options;
    if (total > 0) {
      cut.stream.blockBytes = std::min(options.stream.blockBytes,
                                       std::max(kSmallestBlock, static_cast<std::size_t>(total / (16 * workers))));
    }
    BlockReader reader(inputs, cut, progress, stop);
    std::thread readerThread;
    struct Join {
      BlockReader& reader;
      std::thread& thread;
      ~Join() {
        reader.quit();
        if (thread.joinable()) thread.join();
      }
    } join{reader, readerThread};
    readerThread = std::thread([&reader] { reader.run(); });

    // A worker reads a whole block on its own thread: many blocks are read at once.
    EventReadOptions one = options;
    one.chunks.threads = 1;
    one.chunks.chunksPerThread = 1;
    BlockTurns turns(inputs, options, sink, reader, stop, read, current);
    std::optional<Refusal> refusal;
    // A few blocks more than workers may be out: one waiting for its turn, one for the reader,
    // and on a few cores up to two more, so that this thread reads blocks too (the pipeline
    // leaves room for every helper first).
    const std::uint64_t ahead = std::uint64_t{workers} + 2 + std::min(workers - 1, 2U);
    runOrdered<RawBlock, ParsedBlock>(
        StreamShape{workers, ahead},
        [&](RawBlock& raw) {
          std::optional<RawBlock> next = reader.ready().pop();
          if (!next) return false;
          raw = std::move(*next);
          return true;
        },
        [&](RawBlock& raw, ParsedBlock& block) {
          block.raw = std::move(raw);
          try {
            parseAhead(block, one, sink);
          } catch (...) {
            block.table.reset();
            block.prepared.reset();
            block.error = std::current_exception();
          }
        },
        [&](std::uint64_t, ParsedBlock&& block) {
          refusal = turns.take(block);
          return !refusal;
        },
        [&] { reader.quit(); });
    if (refusal) return std::move(*refusal);
    any = turns.any();
  } catch (const std::bad_alloc&) {
    return Refusal::unreadable(InputFile::kEvents, current, "Not Enough Memory");
  }
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) return Refusal::stopped(InputFile::kEvents, current);
  if (!any) return Refusal::noRecords(InputFile::kEvents, "");
  read.filtering = !options.filters.empty();
  if (read.filtering && read.events == 0) return Refusal::filtersLeaveNoEvent();
  return read;
}

}  // namespace tallymill
