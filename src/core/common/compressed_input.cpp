#include "common/compressed_input.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/descriptor.h"

namespace tallymill {
namespace {

constexpr std::string_view kDamaged = "Damaged or Unreadable Compressed Data";
constexpr std::string_view kNoMemory = "Not Enough Memory";
constexpr std::size_t kBlock = std::size_t{1} << 20;  // libarchive's reads of the compressed file

struct ArchiveFree {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

Archive newReader(Compression kind) {
  Archive a(archive_read_new());
  if (!a) throw std::bad_alloc();
  if (kind == Compression::kZip) {
    archive_read_support_format_zip(a.get());
  } else {
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_raw(a.get());
  }
  return a;
}

// Whether the header just read is a member to read: a gzip stream libarchive does not take
// would pass through as raw bytes; folders are no members.
std::optional<std::string> checkHeader(archive* a, archive_entry* entry, bool& member) {
  member = false;
  if (archive_format(a) == ARCHIVE_FORMAT_RAW && archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
    return std::string(kDamaged);
  }
  member = archive_entry_filetype(entry) != AE_IFDIR;
  return std::nullopt;
}

}  // namespace

// A gzip file is inflated with zlib itself, member after member, so that every member's CRC-32
// and length are checked against its trailer: a changed byte is damage, not other data.
class GzipStream {
 public:
  GzipStream() = default;
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;
  ~GzipStream() {
    if (started_) inflateEnd(&z_);
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
  }

  // Reads from `fd` (closed here when `owns`), after the bytes `head` already read from it.
  bool start(int fd, bool owns, std::string head) {
    fd_ = fd;
    ownsFd_ = owns;
    head_ = std::move(head);
    input_.resize(kBlock);
    z_ = z_stream{};
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) return false;
    started_ = true;
    return true;
  }

  // Inflates up to `n` bytes into `at`; `got` how many, `end` once the last member has ended.
  std::optional<std::string> read(char* at, std::size_t n, std::size_t& got, bool& end) {
    got = 0;
    end = false;
    while (got < n && !ended_) {
      if (z_.avail_in == 0 && !fill()) return std::string(kDamaged);
      if (z_.avail_in == 0) {
        // The file ends inside a member, or before the first byte of one.
        if (inMember_ || !anyMember_) return std::string(kDamaged);
        ended_ = true;
        break;
      }
      if (!inMember_) {
        // Between members only another member may follow.
        if (static_cast<unsigned char>(z_.next_in[0]) != 0x1F) return std::string(kDamaged);
        if (inflateReset(&z_) != Z_OK) return std::string(kDamaged);
        inMember_ = true;
        anyMember_ = true;
      }
      z_.next_out = reinterpret_cast<Bytef*>(at + got);
      const std::size_t want = std::min<std::size_t>(n - got, UINT32_MAX);
      z_.avail_out = static_cast<uInt>(want);
      const int r = inflate(&z_, Z_NO_FLUSH);
      got += want - z_.avail_out;
      if (r == Z_STREAM_END) {
        inMember_ = false;
      } else if (r != Z_OK && !(r == Z_BUF_ERROR && z_.avail_in == 0)) {
        return std::string(kDamaged);  // a CRC-32 or length that does not match, bad data
      }
    }
    end = ended_;
    return std::nullopt;
  }

  std::uint64_t bytesRead() const { return read_; }

 private:
  // Refills the input; false when reading fails. No more input leaves avail_in 0.
  bool fill() {
    if (headGiven_ < head_.size()) {
      const std::size_t k = std::min(head_.size() - headGiven_, input_.size());
      std::memcpy(input_.data(), head_.data() + headGiven_, k);
      headGiven_ += k;
      z_.next_in = reinterpret_cast<Bytef*>(input_.data());
      z_.avail_in = static_cast<uInt>(k);
      read_ += k;
      return true;
    }
    for (;;) {
      const ssize_t k = ::read(fd_, input_.data(), input_.size());
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) return false;
      z_.next_in = reinterpret_cast<Bytef*>(input_.data());
      z_.avail_in = static_cast<uInt>(k);
      read_ += static_cast<std::uint64_t>(k);
      return true;
    }
  }

  int fd_ = -1;
  bool ownsFd_ = false;
  std::string head_;
  std::size_t headGiven_ = 0;
  std::vector<char> input_;
  z_stream z_{};
  bool started_ = false;
  bool inMember_ = false;
  bool anyMember_ = false;
  bool ended_ = false;
  std::uint64_t read_ = 0;
};

struct CompressedReader::State {
  std::unique_ptr<GzipStream> gzip;  // a gzip file; otherwise libarchive reads a zip file
  bool gzipMemberGiven = false;
  Archive archive;
  int fd = -1;
  std::string head;  // bytes of the pipe read before it was opened here
  std::size_t headGiven = 0;
  std::vector<char> buffer;
  bool raw = false;
};

CompressedReader::CompressedReader() : state_(new State) {}
CompressedReader::~CompressedReader() { delete state_; }

std::optional<std::string> CompressedReader::open(const std::string& path, Compression kind) {
  if (kind == Compression::kGzip) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string(kDamaged);
    state_->gzip = std::make_unique<GzipStream>();
    if (!state_->gzip->start(fd, true, {})) return std::string(kNoMemory);
    return std::nullopt;
  }
  try {
    state_->archive = newReader(kind);
    if (archive_read_open_filename(state_->archive.get(), path.c_str(), kBlock) != ARCHIVE_OK) {
      return std::string(kDamaged);
    }
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemory);
  }
  return std::nullopt;
}

std::optional<std::string> CompressedReader::openStream(int fd, std::string head, Compression kind) {
  State& s = *state_;
  if (kind == Compression::kGzip) {
    s.gzip = std::make_unique<GzipStream>();
    if (!s.gzip->start(fd, false, std::move(head))) return std::string(kNoMemory);
    return std::nullopt;
  }
  s.fd = fd;
  s.head = std::move(head);
  try {
    s.buffer.resize(kBlock);
    s.archive = newReader(kind);
    const auto readCallback = [](archive*, void* data, const void** out) -> la_ssize_t {
      State& st = *static_cast<State*>(data);
      if (st.headGiven < st.head.size()) {
        *out = st.head.data() + st.headGiven;
        const la_ssize_t n = static_cast<la_ssize_t>(st.head.size() - st.headGiven);
        st.headGiven = st.head.size();
        return n;
      }
      for (;;) {
        const ssize_t n = ::read(st.fd, st.buffer.data(), st.buffer.size());
        if (n < 0 && errno == EINTR) continue;
        *out = st.buffer.data();
        return n < 0 ? -1 : static_cast<la_ssize_t>(n);
      }
    };
    if (archive_read_open(s.archive.get(), &s, nullptr, readCallback, nullptr) != ARCHIVE_OK) {
      return std::string(kDamaged);
    }
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemory);
  }
  return std::nullopt;
}

std::optional<std::string> CompressedReader::nextMember(bool& found, std::string& name) {
  found = false;
  if (state_->gzip) {
    // A gzip file is one stream of data, however many members it is made of.
    found = !state_->gzipMemberGiven;
    state_->gzipMemberGiven = true;
    name.clear();
    return std::nullopt;
  }
  archive* a = state_->archive.get();
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(a, &entry);
    if (next == ARCHIVE_EOF) return std::nullopt;
    if (next < ARCHIVE_WARN) return std::string(kDamaged);
    bool member = false;
    if (auto reason = checkHeader(a, entry, member)) return reason;
    if (!member) continue;
    const char* text = archive_entry_pathname(entry);
    name = text != nullptr && archive_format(a) != ARCHIVE_FORMAT_RAW ? text : "";
    found = true;
    return std::nullopt;
  }
}

std::optional<std::string> CompressedReader::read(ByteBuffer& out, std::size_t n, bool& end) {
  end = false;
  char* at = nullptr;
  try {
    at = out.room(n);
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemory);
  }
  std::size_t got = 0;
  if (state_->gzip) {
    auto reason = state_->gzip->read(at, n, got, end);
    out.grew(got);
    return reason;
  }
  while (got < n) {
    const la_ssize_t r = archive_read_data(state_->archive.get(), at + got, n - got);
    if (r < 0) return std::string(kDamaged);
    if (r == 0) {
      end = true;
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  out.grew(got);
  return std::nullopt;
}

std::uint64_t CompressedReader::compressedBytesRead() const {
  if (state_->gzip) return state_->gzip->bytesRead();
  const la_int64_t n = archive_filter_bytes(state_->archive.get(), -1);
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

std::optional<std::string> countMembers(const std::string& path, Compression kind, std::size_t& count) {
  count = 0;
  if (kind == Compression::kGzip) {
    count = 1;
    return std::nullopt;
  }
  try {
    Archive a = newReader(kind);
    if (archive_read_open_filename(a.get(), path.c_str(), kBlock) != ARCHIVE_OK) return std::string(kDamaged);
    for (;;) {
      archive_entry* entry = nullptr;
      const int next = archive_read_next_header(a.get(), &entry);
      if (next == ARCHIVE_EOF) return std::nullopt;
      if (next < ARCHIVE_WARN) return std::string(kDamaged);
      bool member = false;
      if (auto reason = checkHeader(a.get(), entry, member)) return reason;
      if (member) ++count;
      if (archive_read_data_skip(a.get()) < ARCHIVE_WARN) return std::string(kDamaged);
    }
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemory);
  }
}

Compression compressionOf(std::string_view b) {
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0x1F && static_cast<unsigned char>(b[1]) == 0x8B &&
      b[2] == '\x08') {
    return Compression::kGzip;
  }
  if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((b[2] == '\x03' && b[3] == '\x04') || (b[2] == '\x05' && b[3] == '\x06'))) {
    return Compression::kZip;
  }
  return Compression::kNone;
}

Compression compressionOfFile(const std::string& path) {
  // A pipe is not opened here: even a moment's reader would let its writer start writing.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return Compression::kNone;
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return Compression::kNone;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Compression::kNone;
  char head[4] = {};
  const ssize_t n = ::pread(fd.get(), head, sizeof head, 0);
  if (n <= 0) return Compression::kNone;
  return compressionOf(std::string_view(head, static_cast<std::size_t>(n)));
}

std::optional<std::string> readCompressedHead(const std::string& path, Compression kind, std::size_t size,
                                              std::string& out) {
  out.clear();
  CompressedReader reader;
  if (auto reason = reader.open(path, kind)) return reason;
  bool found = false;
  std::string name;
  if (auto reason = reader.nextMember(found, name)) return reason;
  if (!found) return std::nullopt;
  ByteBuffer head;
  bool end = false;
  if (auto reason = reader.read(head, std::max<std::size_t>(size, 1), end)) return reason;
  try {
    out.assign(head.view());
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemory);
  }
  return std::nullopt;
}

}  // namespace tallymill
