#pragma once
// Input files as they are published compressed: a zip file of one or more members (GDELT,
// POLECAT) or a gzip file, read through libarchive. Which one a file is follows from its first
// bytes, not from its name, so standard input and a file with an unusual name work too.
//
// A member is read whole into memory, as every input file is; its size is not trusted
// beforehand, and no member may grow beyond the machine's memory (a small file that would
// expand into more is refused as Not Enough Memory rather than left to exhaust the machine).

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

//! One member of a compressed file, decompressed.
struct Member {
  std::string name;  //!< its name in a zip file; empty for a gzip stream
  FileBytes bytes;
};

//! Reads every regular member of the zip file, or the stream of the gzip file, at `path`, in
//! order. The reason when it fails: "Damaged or Unreadable Compressed Data", "Not Enough Memory",
//! or why the file could not be opened. `out` is then empty.
std::optional<std::string> readCompressedFile(const std::string& path, Compression kind, std::vector<Member>& out);

//! The same for compressed bytes already in memory (standard input, a pipe).
std::optional<std::string> readCompressedBytes(std::string_view bytes, Compression kind, std::vector<Member>& out);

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

//! At least the first `size` bytes of the first member (all of it when shorter), for a preview.
std::optional<std::string> readCompressedHead(const std::string& path, Compression kind, std::size_t size,
                                              std::string& out);

}  // namespace tallymill
