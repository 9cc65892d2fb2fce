#pragma once
// Reading input files whole, and writing output files all or nothing.
//
// Every input file is read once, whole, into memory, so that a file that changes while it is
// read cannot overrun anything; a large regular file is read on several threads at once. A pipe
// (standard input, or a FIFO named on the command line) is read to its end.
//
// Every output file is written to a temporary file beside its target and renamed over the target
// only when complete: a failed write never leaves a partial file, and an existing file stays
// intact until the new one is whole. Temporary files are listed (common/temporary_files.h), so
// that a signal that ends the process removes them first.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tallymill {

//! Whether a pipe named by a path (a FIFO, /dev/stdin) is read to its end or refused.
enum class Pipes { kRefuse, kRead };

//! The bytes of a file, followed by `kPadding` zero bytes that are not part of it, so that
//! scanners may look a few bytes ahead without a bounds test.
class FileBytes {
 public:
  static constexpr std::size_t kPadding = 64;

  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { release(); }

  //! A copy of `bytes`, padded; for tests and for data that did not come from a file.
  static FileBytes copyOf(std::string_view bytes);

  std::string_view view() const noexcept { return {data_, size_}; }
  std::size_t size() const noexcept { return size_; }
  void release() noexcept;

  //! Room for at least `n` more bytes after those held, for a writer that fills them itself (a
  //! decompressor): where they go. Large blocks grow in place where the system can move pages.
  //! Throws std::bad_alloc.
  char* room(std::size_t n);
  //! Counts `n` bytes written at room() as held; the padding after them is zero.
  void grew(std::size_t n) noexcept;
  //! The bytes room() may still take without growing.
  std::size_t spare() const noexcept { return capacity_ - size_; }

 private:
  friend std::optional<std::string> readStream(int fd, FileBytes& out);
  friend bool readLargeFile(const std::string& path, FileBytes& out, std::size_t minSize);
  friend std::optional<std::string> readWholeFile(const std::string& path, FileBytes& out, Pipes pipes);
  // Room for `capacity` bytes and the padding on the heap, keeping the bytes held; throws
  // std::bad_alloc.
  void reserve(std::size_t capacity);
  // Zeroes the padding after the bytes.
  void pad() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t mapped_ = 0;  // the length of the anonymous mapping that holds the bytes, or 0 (heap)
};

//! Reads the whole file at `path` into `out`: a regular file, or with Pipes::kRead a pipe, read to
//! its end once a writer has opened it. Returns the reason, in title case and without a final
//! full stop ("File Does Not Exist", "Permission Denied", "Not a Regular File", "Not Enough
//! Memory"), when it cannot be read; `out` is then left empty. A refused pipe is refused at once.
std::optional<std::string> readWholeFile(const std::string& path, FileBytes& out, Pipes pipes = Pipes::kRefuse);

//! Bytes read a block at a time. Room is made without being cleared first, and an emptied
//! buffer keeps its memory, so that a buffer used again for the next block costs nothing more.
class ByteBuffer {
 public:
  std::string_view view() const noexcept { return {data_.get(), size_}; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  //! Room for `n` more bytes after those held: where they go. Throws std::bad_alloc.
  char* room(std::size_t n);
  //! Counts `n` bytes written at room() as held.
  void grew(std::size_t n) noexcept { size_ += n; }
  //! Keeps the first `n` bytes (n at most size()).
  void truncate(std::size_t n) noexcept { size_ = n; }
  void clear() noexcept { size_ = 0; }
  void append(std::string_view bytes);
  //! Frees the memory.
  void release() noexcept {
    data_.reset();
    size_ = capacity_ = 0;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

//! Opens `path` to be read in blocks: a regular file (`regular` set, `size` its size), or a pipe
//! named by the path, opened once a writer has opened it. Returns the reason, worded as
//! readWholeFile words it, when it cannot be read; `fd` is then -1. The caller closes `fd`.
std::optional<std::string> openForReading(const std::string& path, int& fd, bool& regular, std::uint64_t& size);

//! Reads up to `n` bytes at the end of `out` from `fd` (at `offset` with pread when it is at
//! least 0, else with read), as many as there are; `got` is set to how many (0 at the end).
//! The reason when reading fails.
std::optional<std::string> readSome(int fd, std::int64_t offset, ByteBuffer& out, std::size_t n, std::size_t& got);

//! Reads from the open descriptor `fd` to its end (standard input, a pipe); the reason when that
//! fails, `out` then empty.
std::optional<std::string> readStream(int fd, FileBytes& out);

//! The size from which a file is worth reading on several threads.
inline constexpr std::size_t kLargeFileSize = std::size_t{32} << 20;

//! Reads the regular file at `path` into `out` on several threads, each with pread() into its
//! own stretch of one block asked for in large pages, when it holds at least `minSize` bytes.
//! False, with `out` empty, when it is smaller, is no regular file, cannot be read, or changes
//! size while it is read: the ordinary read then reads it and words any failure.
bool readLargeFile(const std::string& path, FileBytes& out, std::size_t minSize = kLargeFileSize);

//! Which file a path names: its device and inode, the same for every name of one file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
//! The identity of the file `path` names after following symbolic links, if it exists.
std::optional<FileIdentity> identityOf(const std::string& path);

//! A complete temporary file beside its target, waiting to be renamed over it. Dropping it
//! without commit() removes the temporary file, so the target never sees it.
class PreparedFile {
 public:
  PreparedFile() = default;
  PreparedFile(PreparedFile&& other) noexcept;
  PreparedFile& operator=(PreparedFile&& other) noexcept;
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;
  ~PreparedFile() { discard(); }

  //! Writes `bytes` after those written so far to a file opened by openPreparedFile and not yet
  //! finished; the reason when that fails (the temporary file is then removed).
  std::optional<std::string> append(std::string_view bytes);
  //! Flushes the file to the disk and closes it: it is then complete, waiting for commit(). The
  //! reason when that fails (the temporary file is then removed).
  std::optional<std::string> finish();
  //! Renames the finished temporary file over the target; the reason when that fails (the
  //! temporary file is then removed).
  std::optional<std::string> commit();
  //! Removes the temporary file, if there is one, finished or not.
  void discard() noexcept;

 private:
  friend std::optional<std::string> openPreparedFile(const std::string& path, PreparedFile& out);
  //! Pieces appended of at least this size are handed to the disk at once.
  static constexpr std::size_t kEarlyWritebackBytes = std::size_t{256} << 10;
  //! From this size, the file a commit replaces is let go off the caller's path: its cached
  //! pages while the new one is written, its blocks after the rename (see openPreparedFile).
  static constexpr std::int64_t kEarlyReleaseBytes = std::int64_t{8} << 20;
  //! Waits for the cached pages' release, if one is under way, and closes the old file.
  void dropOld() noexcept;
  std::string temp_;
  std::string target_;
  int fd_ = -1;                // open while bytes are still being appended
  std::uint64_t written_ = 0;  // the bytes appended so far
  int old_ = -1;               // the file to be replaced, held open while it is let go
  std::thread release_;        // gives back its cached pages
};

//! Checks the target as prepareFile does and opens its temporary file, empty, for bytes given a
//! piece at a time with append() and ended with finish(): a file of any size is written without
//! being held whole. Returns the reason on failure, with nothing left behind.
std::optional<std::string> openPreparedFile(const std::string& path, PreparedFile& out);

//! The first half of writeFileAtomically: checks the target and writes `bytes` to a temporary
//! file beside it, flushed to the disk. Returns the reason on failure, with nothing left behind.
//! Several files may be prepared at once on different threads.
std::optional<std::string> prepareFile(const std::string& path, std::string_view bytes, PreparedFile& out);

//! Why `path` may not be written as a table, checked before anything is written: the reason
//! when it names an open descriptor (/dev/stdout, /proc/self/fd/1) or an existing file that is
//! no regular file (a device, a pipe, a folder), otherwise nothing.
std::optional<std::string> targetRefusal(const std::string& path);

//! Writes `bytes` to `path` all or nothing. A symbolic link is resolved first; an existing target
//! that is not a regular file, or that may not be written, is refused and left alone, and so is a
//! name of an open descriptor. A new file gets the usual permissions (0666 less the umask), a
//! replaced file keeps its permission bits. Returns the reason on failure: "Permission Denied",
//! "Folder Does Not Exist", "Disk Full", "Not a Regular File", "Read-Only File", "Open
//! Descriptor, Not a File", or the system's own text for any other error.
std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view bytes);

//! The reason a system error number gives, as the writers word it ("Disk Full").
std::string reasonOfError(int err);

}  // namespace tallymill
