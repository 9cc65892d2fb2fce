#include "events/large_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "common/descriptor.h"
#include "events/event_chunks.h"

namespace tallymill {
namespace {

constexpr std::size_t kStretch = std::size_t{16} << 20;  // each thread reads at least this much
constexpr unsigned kMostThreads = 8;                     // more gain nothing on a memory bus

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

}  // namespace

void LargeFileBytes::release() noexcept {
  if (data_ != nullptr) ::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

bool readLargeFile(const std::string& path, LargeFileBytes& out, std::size_t minSize) {
  out.release();
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size < minSize || size == 0) return false;

  // Anonymous memory is zero, so the padding after the bytes is zero as well.
  const std::size_t mapped = size + LargeFileBytes::kPadding;
  void* block = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
  ::madvise(block, mapped, MADV_HUGEPAGE);  // a hint: without large pages it is merely slower
#endif
  out.data_ = static_cast<char*>(block);
  out.mapped_ = mapped;

  const unsigned cores = usableCores();
  const auto threads =
      static_cast<unsigned>(std::clamp<std::size_t>(size / kStretch, 1, std::min(cores, kMostThreads)));
  const std::size_t step = (size + threads - 1) / threads;
  std::atomic<bool> whole{true};
  auto readPart = [&](unsigned part) {
    const std::size_t from = std::min(size, step * part);
    const std::size_t to = std::min(size, from + step);
    if (!readStretch(fd.get(), out.data_, from, to)) whole.store(false);
  };
  std::vector<std::thread> helpers;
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
  if (!whole.load() || more != 0) {
    out.release();
    return false;
  }
  out.size_ = size;
  return true;
}

}  // namespace tallymill
