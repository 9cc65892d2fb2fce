#include "common/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/cores.h"
#include "common/descriptor.h"
#include "common/parallel.h"
#include "common/temporary_files.h"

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
    case ENOMEM:
      return "Not Enough Memory";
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

constexpr std::string_view kOpenDescriptor = "Open Descriptor, Not a File";

// Whether `path` is an entry of /proc/PID/fd or /proc/PID/task/TID/fd.
bool isDescriptorEntry(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return false;
  const std::string_view dir(resolved);
  return dir.substr(0, 6) == "/proc/" && dir.size() >= 3 && dir.substr(dir.size() - 3) == "/fd";
}

// Whether `path`, or a symbolic link it leads through, names an open descriptor of some process
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1). Such a name stands for whatever the descriptor has
// open, a pipe or a log, not for a file to replace.
bool leadsToOpenDescriptor(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    if (isDescriptorEntry(path)) return true;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), PATH_MAX);
    if (n <= 0) return false;
    std::string next(target.data(), static_cast<std::size_t>(n));
    if (next[0] != '/') {
      const auto slash = path.find_last_of('/');
      next = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
    }
    path = std::move(next);
  }
  return false;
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

// The longest file name the folder takes.
std::size_t longestName(const std::string& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// Reads [from, to) of the file into `into + from`; false when the file ends early or fails.
bool readStretch(int fd, char* into, std::size_t from, std::size_t to) {
  while (from < to) {
    const std::size_t want = std::min(to - from, std::size_t{1} << 30);
    const ssize_t n = ::pread(fd, into + from, want, static_cast<off_t>(from));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    from += static_cast<std::size_t>(n);
  }
  return true;
}

constexpr std::size_t kStretch = std::size_t{16} << 20;  // each thread reads at least this much
constexpr unsigned kMostThreads = 8;                     // more gain nothing on a memory bus

}  // namespace

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_), mapped_(other.mapped_) {
  other.data_ = nullptr;
  other.size_ = other.capacity_ = other.mapped_ = 0;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = other.mapped_ = 0;
  }
  return *this;
}

void FileBytes::release() noexcept {
  if (data_ != nullptr) {
    if (mapped_ != 0)
      ::munmap(data_, mapped_);
    else
      ::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
}

void FileBytes::reserve(std::size_t capacity) {
  if (data_ != nullptr && capacity <= capacity_) return;
  if (capacity > SIZE_MAX - kPadding) throw std::bad_alloc();
  char* grown = static_cast<char*>(std::malloc(capacity + kPadding));
  if (grown == nullptr) throw std::bad_alloc();
  if (size_ != 0) std::memcpy(grown, data_, size_);
  const std::size_t size = size_;
  release();
  size_ = size;
  data_ = grown;
  capacity_ = capacity;
  pad();
}

void FileBytes::pad() noexcept { std::memset(data_ + size_, 0, capacity_ + kPadding - size_); }

char* FileBytes::room(std::size_t n) {
  if (data_ != nullptr && capacity_ - size_ >= n) return data_ + size_;
  if (n > SIZE_MAX / 4 - size_) throw std::bad_alloc();
  const std::size_t capacity = std::max(size_ + n, capacity_ + capacity_ / 2);
  if (data_ != nullptr && mapped_ == 0) {
    reserve(capacity);
    return data_ + size_;
  }
  // Anonymous pages: zero, and moved rather than copied when the block grows.
  const std::size_t mapped = capacity + kPadding;
  void* block = data_ == nullptr ? ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : ::mremap(data_, mapped_, mapped, MREMAP_MAYMOVE);
  if (block == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (mapped >= (std::size_t{2} << 20)) ::madvise(block, mapped, MADV_HUGEPAGE);
#endif
  data_ = static_cast<char*>(block);
  mapped_ = mapped;
  capacity_ = capacity;
  return data_ + size_;
}

void FileBytes::grew(std::size_t n) noexcept {
  size_ += n;
  std::memset(data_ + size_, 0, kPadding);
}

FileBytes FileBytes::copyOf(std::string_view bytes) {
  FileBytes out;
  out.reserve(bytes.size());
  if (!bytes.empty()) std::memcpy(out.data_, bytes.data(), bytes.size());
  out.size_ = bytes.size();
  out.pad();
  return out;
}

std::optional<std::string> readStream(int fd, FileBytes& out) {
  out.release();
  FileBytes bytes;
  try {
    bytes.reserve(std::size_t{1} << 16);
    for (;;) {
      if (bytes.size_ == bytes.capacity_) bytes.reserve(bytes.capacity_ * 2);
      const ssize_t n = ::read(fd, bytes.data_ + bytes.size_, bytes.capacity_ - bytes.size_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return readReason(errno);
      }
      if (n == 0) break;
      bytes.size_ += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    return std::string("Not Enough Memory");
  }
  bytes.pad();
  out = std::move(bytes);
  return std::nullopt;
}

bool readLargeFile(const std::string& path, FileBytes& out, std::size_t minSize) {
  out.release();
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size < minSize || size == 0) return false;

  // Anonymous memory is zero, so the padding after the bytes is zero as well.
  const std::size_t mapped = size + FileBytes::kPadding;
  void* block = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
  ::madvise(block, mapped, MADV_HUGEPAGE);  // a hint: without large pages it is merely slower
#endif
  FileBytes bytes;
  bytes.data_ = static_cast<char*>(block);
  bytes.mapped_ = mapped;
  bytes.capacity_ = size;

  const unsigned cores = usableCores();
  const auto threads =
      static_cast<unsigned>(std::clamp<std::size_t>(size / kStretch, 1, std::min(cores, kMostThreads)));
  const std::size_t step = (size + threads - 1) / threads;
  std::atomic<bool> whole{true};
  auto readPart = [&](unsigned part) {
    const std::size_t from = std::min(size, step * part);
    const std::size_t to = std::min(size, from + step);
    if (!readStretch(fd.get(), bytes.data_, from, to)) whole.store(false);
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);  // no growth (and no throw) once a thread runs
  for (unsigned part = 1; part < threads; ++part) {
    try {
      helpers.emplace_back(readPart, part);
    } catch (const std::system_error&) {
      readPart(part);  // no thread to be had: read this stretch here
    }
  }
  readPart(0);
  for (auto& helper : helpers) helper.join();

  // A file that grew while it was read is read again the ordinary way.
  char beyond = 0;
  ssize_t more;
  do {
    more = ::pread(fd.get(), &beyond, 1, static_cast<off_t>(size));
  } while (more < 0 && errno == EINTR);
  if (!whole.load() || more != 0) return false;
  bytes.size_ = size;
  out = std::move(bytes);
  return true;
}

std::optional<std::string> readWholeFile(const std::string& path, FileBytes& out, Pipes pipes) {
  out.release();
  if (readLargeFile(path, out)) return std::nullopt;
  struct stat named {};
  if (pipes == Pipes::kRead && ::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)) {
    // A pipe is read to its end; opening it waits for its writer.
    Descriptor pipe(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (pipe.get() < 0) return readReason(errno);
    return readStream(pipe.get(), out);
  }
  // Opened without waiting, so that a pipe or a device is refused at once.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return readReason(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return readReason(errno);
  if (!S_ISREG(st.st_mode)) return std::string("Not a Regular File");

  FileBytes bytes;
  try {
    bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
    for (;;) {
      if (bytes.size_ == bytes.capacity_) bytes.reserve(bytes.capacity_ * 2 + 4096);
      const ssize_t n = ::read(fd.get(), bytes.data_ + bytes.size_, bytes.capacity_ - bytes.size_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return readReason(errno);
      }
      if (n == 0) break;
      bytes.size_ += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    return std::string("Not Enough Memory");
  }
  bytes.pad();
  out = std::move(bytes);
  return std::nullopt;
}

std::optional<std::string> openForReading(const std::string& path, int& fd, bool& regular, std::uint64_t& size) {
  fd = -1;
  regular = false;
  size = 0;
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the pipe's writer
    if (fd < 0) return readReason(errno);
    return std::nullopt;
  }
  Descriptor opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (opened.get() < 0) return readReason(errno);
  struct stat st {};
  if (::fstat(opened.get(), &st) != 0) return readReason(errno);
  if (!S_ISREG(st.st_mode)) return std::string("Not a Regular File");
  regular = true;
  size = static_cast<std::uint64_t>(st.st_size);
  fd = opened.release();
  return std::nullopt;
}

char* ByteBuffer::room(std::size_t n) {
  if (capacity_ - size_ < n) {
    if (n > SIZE_MAX / 4 - size_) throw std::bad_alloc();
    const std::size_t capacity = std::max(size_ + n, capacity_ + capacity_ / 2);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

void ByteBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
  size_ += bytes.size();
}

namespace {

// Reads up to n bytes into `at` from `fd` (at `offset` with pread when it is at least 0);
// `got` how many. The error number, or 0.
int readInto(int fd, std::int64_t offset, char* at, std::size_t n, std::size_t& got) {
  got = 0;
  while (got < n) {
    const ssize_t r = offset >= 0
                          ? ::pread(fd, at + got, n - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)))
                          : ::read(fd, at + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return 0;
}

// A read of a regular file this large is split into parts read at once, one thread a part: the
// copy out of the page cache is what limits a reader, and several threads copy faster than one.
constexpr std::size_t kReadPart = std::size_t{1} << 20;
constexpr unsigned kMostReadParts = 8;

}  // namespace

std::optional<std::string> readSome(int fd, std::int64_t offset, ByteBuffer& out, std::size_t n, std::size_t& got) {
  got = 0;
  char* at = nullptr;
  try {
    at = out.room(n);
  } catch (const std::bad_alloc&) {
    return std::string("Not Enough Memory");
  }
  const std::size_t parts = offset >= 0 ? std::min<std::size_t>(n / kReadPart, kMostReadParts) : 1;
  if (parts <= 1) {
    if (const int err = readInto(fd, offset, at, n, got); err != 0) {
      got = 0;
      return readReason(err);
    }
    out.grew(got);
    return std::nullopt;
  }
  // What is read is the parts up to the first that comes short: the end of the file.
  const std::size_t step = (n + parts - 1) / parts;
  std::vector<std::size_t> gotParts(parts, 0);
  std::vector<int> errors(parts, 0);
  const auto readPart = [&](std::size_t k) {
    const std::size_t from = step * k;
    const std::size_t size = std::min(n, from + step) - from;
    errors[k] = readInto(fd, offset + static_cast<std::int64_t>(from), at + from, size, gotParts[k]);
  };
  // Threads of their own: the pool's are parsing the blocks read before, and a copy left to
  // this thread alone is what a large input then waits on.
  std::vector<std::thread> helpers;
  helpers.reserve(parts - 1);  // no growth (and no throw) once a thread runs
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      helpers.emplace_back(readPart, k);
    } catch (const std::system_error&) {
      readPart(k);  // no thread to be had: read this part here
    }
  }
  readPart(0);
  for (std::thread& t : helpers) t.join();
  for (std::size_t k = 0; k < parts; ++k) {
    if (errors[k] != 0) {
      got = 0;
      return readReason(errors[k]);
    }
    got += gotParts[k];
    if (gotParts[k] < std::min(n, step * (k + 1)) - step * k) break;
  }
  out.grew(got);
  return std::nullopt;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      fd_(other.fd_),
      written_(other.written_),
      old_(other.old_),
      release_(std::move(other.release_)) {
  other.temp_.clear();
  other.fd_ = -1;
  other.old_ = -1;
}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
  if (this != &other) {
    discard();
    temp_ = std::move(other.temp_);
    target_ = std::move(other.target_);
    fd_ = other.fd_;
    written_ = other.written_;
    old_ = other.old_;
    release_ = std::move(other.release_);
    other.temp_.clear();
    other.fd_ = -1;
    other.old_ = -1;
  }
  return *this;
}

void PreparedFile::dropOld() noexcept {
  if (release_.joinable()) release_.join();
  if (old_ >= 0) ::close(old_);
  old_ = -1;
}

void PreparedFile::discard() noexcept {
  dropOld();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  written_ = 0;
  if (!temp_.empty()) temporary_files::remove(temp_);
  temp_.clear();
}

std::optional<std::string> PreparedFile::append(std::string_view bytes) {
  if (fd_ < 0) return std::string("Not a Regular File");
  int err = 0;
  if (!writeAll(fd_, bytes, err)) {
    discard();
    return systemReason(err);
  }
#if defined(__linux__)
  // A large piece starts on its way to the disk now, while the next ones are made, so that
  // finish() waits only for the last. A hint: what goes wrong is reported by finish()'s flush.
  if (bytes.size() >= kEarlyWritebackBytes) {
    ::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
  }
#endif
  written_ += bytes.size();
  return std::nullopt;
}

std::optional<std::string> PreparedFile::finish() {
  if (fd_ < 0) return std::string("Not a Regular File");
  int err = 0;
  bool ok = ::fsync(fd_) == 0 || (err = errno, false);
  const int raw = fd_;
  fd_ = -1;
  if (::close(raw) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) return std::nullopt;
  discard();
  return systemReason(err);
}

std::optional<std::string> PreparedFile::commit() {
  if (temp_.empty() || fd_ >= 0) return std::string("Not a Regular File");
  if (release_.joinable()) release_.join();
  if (const int err = temporary_files::renameInto(temp_, target_); err != 0) {
    discard();
    return systemReason(err);
  }
  temp_.clear();
  if (old_ >= 0) {
    // The replaced file is gone from the folder; its blocks are freed (and, on a disk that is
    // told of freed blocks, discarded) when its last descriptor closes. That closing waits for
    // no one: it goes on while the caller carries on (or the process ends).
    const int old = std::exchange(old_, -1);
    try {
      std::thread([old] { ::close(old); }).detach();
    } catch (const std::system_error&) {
      ::close(old);
    }
  }
  return std::nullopt;
}

std::optional<std::string> targetRefusal(const std::string& path) {
  if (leadsToOpenDescriptor(path)) return std::string(kOpenDescriptor);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::string("Not a Regular File");
  return std::nullopt;
}

std::optional<std::string> openPreparedFile(const std::string& requested, PreparedFile& out) {
  out.discard();
  if (auto refused = targetRefusal(requested)) return refused;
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
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::string("Not a Regular File");
  // The temporary file is named after its target where that name fits the folder, so that a
  // stray one says what it was for; a target whose name is near the limit gets a short one.
  constexpr std::string_view kSuffix = ".tmp-XXXXXX";
  std::string temp = folder;
  if (1 + name.size() + kSuffix.size() <= longestName(folder.empty() ? std::string(".") : folder)) {
    temp.append(".").append(name).append(kSuffix);
  } else {
    temp.append(".tallymill").append(kSuffix);
  }
  Descriptor fd(temporary_files::create(temp));
  if (fd.get() < 0) return systemReason(errno);

  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~processUmask());
  if (::fchmod(fd.get(), mode) != 0) {
    const int err = errno;
    temporary_files::remove(temp);
    return systemReason(err);
  }
  out.temp_ = std::move(temp);
  out.target_ = path;
  out.fd_ = fd.release();
#if defined(__linux__)
  // The rename of a commit drops the old file when this is its only name: every page of it in
  // the cache and every block of it on the disk are given back right there, which for a large
  // table takes as long as writing a good part of the new one. So the old file is held open:
  // its cached pages are given back now, on a thread of their own, while the new file is made,
  // and its blocks once the commit's rename is done and the last descriptor closes. Only the
  // cache changes before the commit; without one, the old file stays as it is.
  if (exists && st.st_nlink == 1 && st.st_size >= PreparedFile::kEarlyReleaseBytes) {
    // Not blocking: a name swapped for a pipe meanwhile must not hold the run up.
    const int old = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat opened {};
    if (old >= 0 && ::fstat(old, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino) {
      out.old_ = old;
      try {
        out.release_ = std::thread([old] { ::posix_fadvise(old, 0, 0, POSIX_FADV_DONTNEED); });
      } catch (const std::system_error&) {
        // No thread to be had: the pages go with the file.
      }
    } else if (old >= 0) {
      ::close(old);
    }
  }
#endif
  return std::nullopt;
}

std::optional<std::string> prepareFile(const std::string& path, std::string_view bytes, PreparedFile& out) {
  if (auto reason = openPreparedFile(path, out)) return reason;
  if (auto reason = out.append(bytes)) return reason;
  return out.finish();
}

std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view bytes) {
  PreparedFile file;
  if (auto reason = prepareFile(path, bytes, file)) return reason;
  return file.commit();
}

std::string reasonOfError(int err) { return systemReason(err); }

}  // namespace tallymill
