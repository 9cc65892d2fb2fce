#pragma once
// Input files as they are published compressed: a zip file of one or more members (GDELT,
// POLECAT) or a gzip file, read through libarchive. Which one a file is follows from its first
// bytes, not from its name, so standard input and a file with an unusual name work too.
//
// Members are read a block at a time (CompressedReader), never held whole; only a preview reads
// the head of the first member into memory. A member's size is not trusted beforehand.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"

namespace tallymill {

enum class Compression { kNone, kGzip, kZip };

//! What the first bytes of a file say it is.
Compression compressionOf(std::string_view firstBytes);

//! What the regular file at `path` is, from its first bytes; kNone when it is no regular file
//! or cannot be read (the ordinary reader then words why).
Compression compressionOfFile(const std::string& path);

//! Reads the members of a zip or gzip file one after another, a block at a time, so that no
//! member is ever held whole.
class CompressedReader {
 public:
  CompressedReader();
  ~CompressedReader();
  CompressedReader(const CompressedReader&) = delete;
  CompressedReader& operator=(const CompressedReader&) = delete;

  //! Opens the file at `path`; the reason when it cannot be.
  std::optional<std::string> open(const std::string& path, Compression kind);
  //! Opens the open descriptor `fd` (a pipe), whose first bytes `head` have been read already.
  std::optional<std::string> openStream(int fd, std::string head, Compression kind);
  //! Moves to the next regular member: true with its name (empty for a gzip stream), false after
  //! the last; the reason when the data is damaged.
  std::optional<std::string> nextMember(bool& found, std::string& name);
  //! Appends up to `n` bytes of the member to `out`; `end` is set once the member has ended.
  std::optional<std::string> read(ByteBuffer& out, std::size_t n, bool& end);
  //! The bytes of the compressed file read so far.
  std::uint64_t compressedBytesRead() const;

 private:
  struct State;
  State* state_;
};

//! How many regular members the zip or gzip file at `path` holds, found from its headers
//! without inflating them; the reason when it cannot be read.
std::optional<std::string> countMembers(const std::string& path, Compression kind, std::size_t& count);

//! The first `size` bytes of the first member (all of it when shorter), for a preview.
std::optional<std::string> readCompressedHead(const std::string& path, Compression kind, std::size_t size,
                                              std::string& out);

}  // namespace tallymill
