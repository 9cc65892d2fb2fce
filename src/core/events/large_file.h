#pragma once
// Reading a large input file on several threads at once.
//
// A file of hundreds of megabytes is read faster by a few threads that each read their own
// stretch of it with pread() into one block of memory than by one thread; the block is asked
// for in large pages, which makes filling it cheaper still. The bytes are followed by zero
// padding, as FileBytes's are. Whatever goes wrong, or when the file changes size while it is
// read, nothing is kept: the caller reads the file the ordinary way, which also words the
// reason of any failure.

#include <cstddef>
#include <string>
#include <string_view>

namespace tallymill {

//! The bytes of a file, followed by at least `kPadding` zero bytes that are not part of it.
class LargeFileBytes {
 public:
  static constexpr std::size_t kPadding = 64;

  LargeFileBytes() = default;
  LargeFileBytes(const LargeFileBytes&) = delete;
  LargeFileBytes& operator=(const LargeFileBytes&) = delete;
  ~LargeFileBytes() { release(); }

  std::string_view view() const noexcept { return {data_, size_}; }
  void release() noexcept;

 private:
  friend bool readLargeFile(const std::string& path, LargeFileBytes& out, std::size_t minSize);
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
};

//! The size from which a file is worth reading on several threads.
inline constexpr std::size_t kLargeFileSize = std::size_t{32} << 20;

//! Reads the regular file at `path` into `out` on several threads when it holds at least
//! `minSize` bytes. False, with `out` empty, when it is smaller, is no regular file, cannot be
//! read, or changes size while it is read.
bool readLargeFile(const std::string& path, LargeFileBytes& out, std::size_t minSize = kLargeFileSize);

}  // namespace tallymill
