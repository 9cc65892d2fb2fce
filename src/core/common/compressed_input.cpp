#include "common/compressed_input.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

struct CompressedReader::State {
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
