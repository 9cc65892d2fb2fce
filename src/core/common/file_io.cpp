#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "common/descriptor.h"

namespace tallymill {
namespace {

std::string systemReason(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "Permission Denied";
    case ENOENT:
      return "Folder Does Not Exist";
    case ENOTDIR:
      return "Folder Does Not Exist";
    case ENOSPC:
    case EDQUOT:
      return "Disk Full";
    case EISDIR:
      return "Not a Regular File";
    default: {
      char buf[256];
      // The GNU strerror_r returns the text, which may or may not be in buf; it is thread-safe.
      return std::string(::strerror_r(err, buf, sizeof buf));
    }
  }
}

std::string readReason(int err) {
  if (err == ENOENT || err == ENOTDIR) return "File Does Not Exist";
  return systemReason(err);
}

// Follows a chain of symbolic links to the path they finally name (which need not exist yet).
std::optional<std::string> resolveLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), PATH_MAX);
    if (n < 0) return std::nullopt;
    std::string next(target.data(), static_cast<std::size_t>(n));
    if (next.empty() || next[0] != '/') {
      const auto slash = path.find_last_of('/');
      next = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
    }
    path = std::move(next);
  }
  return std::nullopt;
}

bool writeAll(int fd, std::string_view bytes, int& err) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The process's umask, read once: setting it to learn it is not safe while other threads
// create files, so the kernel's own report is preferred and the set-and-restore done only once.
mode_t processUmask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

}  // namespace

FileBytes FileBytes::copyOf(std::string_view bytes) {
  FileBytes out;
  out.reserve(bytes.size());
  if (!bytes.empty()) std::memcpy(out.data_.get(), bytes.data(), bytes.size());
  out.size_ = bytes.size();
  return out;
}

void FileBytes::reserve(std::size_t capacity) {
  if (data_ && capacity <= capacity_) return;
  auto grown = std::make_unique_for_overwrite<char[]>(capacity + kPadding);
  if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
  std::memset(grown.get() + capacity, 0, kPadding);
  data_ = std::move(grown);
  capacity_ = capacity;
}

std::optional<std::string> readWholeFile(const std::string& path, FileBytes& out) {
  out.release();
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return readReason(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return readReason(errno);
  if (!S_ISREG(st.st_mode)) return std::string("Not a Regular File");

  FileBytes bytes;
  std::size_t expected = static_cast<std::size_t>(st.st_size);
  try {
    bytes.reserve(expected + 1);
  } catch (const std::bad_alloc&) {
    return std::string("Not Enough Memory");
  }
  for (;;) {
    if (bytes.size_ == bytes.capacity_) {
      try {
        bytes.reserve(bytes.capacity_ * 2 + 4096);
      } catch (const std::bad_alloc&) {
        return std::string("Not Enough Memory");
      }
    }
    const ssize_t n = ::read(fd.get(), bytes.data_.get() + bytes.size_, bytes.capacity_ - bytes.size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return readReason(errno);
    }
    if (n == 0) break;
    bytes.size_ += static_cast<std::size_t>(n);
  }
  // Zero the padding after the bytes read, whatever the capacity turned out to be.
  std::memset(bytes.data_.get() + bytes.size_, 0, bytes.capacity_ + FileBytes::kPadding - bytes.size_);
  out = std::move(bytes);
  return std::nullopt;
}

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : temp_(std::move(other.temp_)), target_(std::move(other.target_)) {
  other.temp_.clear();
}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
  if (this != &other) {
    discard();
    temp_ = std::move(other.temp_);
    target_ = std::move(other.target_);
    other.temp_.clear();
  }
  return *this;
}

void PreparedFile::discard() noexcept {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

std::optional<std::string> PreparedFile::commit() {
  if (temp_.empty()) return std::string("Not a Regular File");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    discard();
    return systemReason(err);
  }
  temp_.clear();
  return std::nullopt;
}

std::optional<std::string> prepareFile(const std::string& requested, std::string_view bytes, PreparedFile& out) {
  out.discard();
  const auto resolved = resolveLinks(requested);
  if (!resolved) return std::string("Too Many Symbolic Links");
  const std::string& path = *resolved;

  struct stat st {};
  bool exists = false;
  if (::stat(path.c_str(), &st) == 0) {
    exists = true;
    if (!S_ISREG(st.st_mode)) return std::string("Not a Regular File");
    // A file without any write bit is read-only for everybody, root included.
    if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) return std::string("Read-Only File");
  } else if (errno != ENOENT) {
    return systemReason(errno);
  }

  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::string("Not a Regular File");
  std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + name + ".tmp-XXXXXX";
  std::vector<char> templ(temp.begin(), temp.end());
  templ.push_back('\0');
  Descriptor fd(::mkostemp(templ.data(), O_CLOEXEC));
  if (fd.get() < 0) return systemReason(errno);
  temp.assign(templ.data());

  int err = 0;
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~processUmask());
  bool ok = ::fchmod(fd.get(), mode) == 0 || (err = errno, false);
  ok = ok && writeAll(fd.get(), bytes, err);
  ok = ok && (::fsync(fd.get()) == 0 || (err = errno, false));
  const int raw = fd.release();
  if (::close(raw) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return systemReason(err);
  }
  out.temp_ = std::move(temp);
  out.target_ = path;
  return std::nullopt;
}

std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view bytes) {
  PreparedFile file;
  if (auto reason = prepareFile(path, bytes, file)) return reason;
  return file.commit();
}

}  // namespace tallymill
