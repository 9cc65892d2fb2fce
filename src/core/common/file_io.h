#pragma once
// Whole-file reading and all-or-nothing writing.
//
// Every input file is read once, whole, into memory, so that a file that changes while it is
// read cannot overrun anything. Every output file is written to a temporary file beside its
// target and renamed over the target only when complete: a failed write never leaves a partial
// file, and an existing file stays intact until the new one is whole.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tallymill {

//! The bytes of a file, followed by `kPadding` zero bytes that are not part of it, so that
//! scanners may look a few bytes ahead without a bounds test.
class FileBytes {
 public:
  static constexpr std::size_t kPadding = 64;

  FileBytes() = default;
  //! A copy of `bytes`, padded; for tests and for data that did not come from a file.
  static FileBytes copyOf(std::string_view bytes);

  std::string_view view() const noexcept { return {data_.get(), size_}; }
  std::size_t size() const noexcept { return size_; }
  void release() noexcept {
    data_.reset();
    size_ = 0;
    capacity_ = 0;
  }

 private:
  friend std::optional<std::string> readWholeFile(const std::string& path, FileBytes& out);
  void reserve(std::size_t capacity);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

//! Reads the whole file at `path` into `out`. Returns the reason, in title case and without a
//! final full stop ("File Does Not Exist", "Permission Denied", "Not a Regular File"), when the
//! file cannot be read; `out` is then left empty.
std::optional<std::string> readWholeFile(const std::string& path, FileBytes& out);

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

  //! Renames the temporary file over the target; the reason when that fails (the temporary file
  //! is then removed).
  std::optional<std::string> commit();
  //! Removes the temporary file, if there is one.
  void discard() noexcept;

 private:
  friend std::optional<std::string> prepareFile(const std::string& path, std::string_view bytes, PreparedFile& out);
  std::string temp_;
  std::string target_;
};

//! The first half of writeFileAtomically: checks the target and writes `bytes` to a temporary
//! file beside it, flushed to the disk. Returns the reason on failure, with nothing left behind.
//! Several files may be prepared at once on different threads.
std::optional<std::string> prepareFile(const std::string& path, std::string_view bytes, PreparedFile& out);

//! Writes `bytes` to `path` all or nothing. A symbolic link is resolved first; an existing target
//! that is not a regular file, or that may not be written, is refused and left alone. A new file
//! gets the usual permissions (0666 less the umask), a replaced file keeps its permission bits.
//! Returns the reason on failure: "Permission Denied", "Folder Does Not Exist", "Disk Full",
//! "Not a Regular File", "Read-Only File", or the system's own text for any other error.
std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace tallymill
