#include "common/compressed_input.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "common/descriptor.h"

namespace tallymill {
namespace {

constexpr std::string_view kDamaged = "Damaged or Unreadable Compressed Data";
constexpr std::string_view kNoMemory = "Not Enough Memory";
constexpr std::size_t kBlock = std::size_t{1} << 20;  // libarchive's reads of the compressed file
constexpr std::size_t kPiece = std::size_t{8} << 20;  // decompressed at a time into a member

struct ArchiveFree {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

// The most a member may hold: the memory the machine has available now (its physical memory
// where the system does not say), so that a small file that expands without end is refused
// before it exhausts the machine.
std::size_t memoryLimit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  std::size_t limit =
      pages > 0 && pageSize > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) : SIZE_MAX;
  std::ifstream info("/proc/meminfo");
  std::string key;
  std::size_t kib = 0;
  std::string unit;
  while (info >> key >> kib >> unit) {
    if (key == "MemAvailable:") return std::min(limit, kib * 1024);
  }
  return limit;
}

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

// Reads members from an opened archive; stops after the first once `headSize` bytes are held
// (0: read everything).
std::optional<std::string> readMembers(archive* a, std::vector<Member>& out, std::size_t headSize) {
  const std::size_t limit = memoryLimit();
  try {
    archive_entry* entry = nullptr;
    for (;;) {
      const int next = archive_read_next_header(a, &entry);
      if (next == ARCHIVE_EOF) break;
      if (next < ARCHIVE_WARN) return std::string(kDamaged);
      // A gzip file whose header libarchive does not take would pass through as raw bytes.
      if (archive_format(a) == ARCHIVE_FORMAT_RAW && archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
        return std::string(kDamaged);
      }
      if (archive_entry_filetype(entry) == AE_IFDIR) continue;
      Member member;
      const char* name = archive_entry_pathname(entry);
      if (name != nullptr && archive_format(a) != ARCHIVE_FORMAT_RAW) member.name = name;
      // The size a zip member declares sizes the first block; the reading below checks it.
      std::size_t want = kPiece;
      if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
        want = std::min<std::size_t>(static_cast<std::size_t>(archive_entry_size(entry)) + 1, limit);
      }
      if (headSize != 0) want = std::min(want, std::max(headSize, kPiece));  // the head only
      for (;;) {
        if (member.bytes.spare() == 0) {
          if (member.bytes.size() >= limit) return std::string(kNoMemory);
          member.bytes.room(std::min(want, limit - member.bytes.size()));
          want = kPiece;
        }
        char* at = member.bytes.room(1);
        const la_ssize_t n = archive_read_data(a, at, std::min(member.bytes.spare(), kPiece));
        if (n < 0) return std::string(kDamaged);
        if (n == 0) break;
        member.bytes.grew(static_cast<std::size_t>(n));
        if (headSize != 0 && member.bytes.size() >= headSize) break;
      }
      out.push_back(std::move(member));
      if (headSize != 0) break;
    }
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemory);
  }
  return std::nullopt;
}

std::optional<std::string> finish(std::optional<std::string> reason, std::vector<Member>& out) {
  if (reason) out.clear();
  return reason;
}

}  // namespace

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
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return Compression::kNone;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Compression::kNone;
  char head[4] = {};
  const ssize_t n = ::pread(fd.get(), head, sizeof head, 0);
  if (n <= 0) return Compression::kNone;
  return compressionOf(std::string_view(head, static_cast<std::size_t>(n)));
}

std::optional<std::string> readCompressedFile(const std::string& path, Compression kind, std::vector<Member>& out) {
  out.clear();
  try {
    Archive a = newReader(kind);
    if (archive_read_open_filename(a.get(), path.c_str(), kBlock) != ARCHIVE_OK) return std::string(kDamaged);
    return finish(readMembers(a.get(), out, 0), out);
  } catch (const std::bad_alloc&) {
    return finish(std::string(kNoMemory), out);
  }
}

std::optional<std::string> readCompressedBytes(std::string_view bytes, Compression kind, std::vector<Member>& out) {
  out.clear();
  try {
    Archive a = newReader(kind);
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return std::string(kDamaged);
    return finish(readMembers(a.get(), out, 0), out);
  } catch (const std::bad_alloc&) {
    return finish(std::string(kNoMemory), out);
  }
}

std::optional<std::string> readCompressedHead(const std::string& path, Compression kind, std::size_t size,
                                              std::string& out) {
  out.clear();
  std::vector<Member> members;
  try {
    Archive a = newReader(kind);
    if (archive_read_open_filename(a.get(), path.c_str(), kBlock) != ARCHIVE_OK) return std::string(kDamaged);
    if (auto reason = readMembers(a.get(), members, std::max<std::size_t>(size, 1))) return reason;
    if (!members.empty()) out.assign(members.front().bytes.view());
  } catch (const std::bad_alloc&) {
    return std::string(kNoMemory);
  }
  return std::nullopt;
}

}  // namespace tallymill
