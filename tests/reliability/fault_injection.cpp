#include "fault_injection.h"

#include <sys/types.h>

#include <cerrno>

extern "C" {
ssize_t __real_write(int fd, const void* buf, size_t count);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
ssize_t __wrap_write(int fd, const void* buf, size_t count);
int __wrap_fsync(int fd);
int __wrap_rename(const char* from, const char* to);
}

namespace tallymill::testing {
namespace {

struct Armed {
  bool on = false;
  FaultyCall call = FaultyCall::kWrite;
  int error = 0;
  std::size_t allowance = 0;
  int calls = 0;
};
Armed armed;

bool hits(FaultyCall call) {
  if (!armed.on || armed.call != call) return false;
  ++armed.calls;
  return true;
}

}  // namespace

FaultScope::FaultScope(FaultyCall call, int error, std::size_t bytesBeforeFault) {
  armed = Armed{true, call, error, bytesBeforeFault, 0};
}

FaultScope::~FaultScope() { armed.on = false; }

int FaultScope::calls() { return armed.calls; }

}  // namespace tallymill::testing

using tallymill::testing::FaultyCall;
using tallymill::testing::hits;

ssize_t __wrap_write(int fd, const void* buf, size_t count) {
  if (hits(FaultyCall::kWrite)) {
    auto& a = tallymill::testing::armed;
    if (a.allowance == 0) {
      errno = a.error;
      return -1;
    }
    const size_t n = count < a.allowance ? count : a.allowance;
    a.allowance -= n;
    return __real_write(fd, buf, n);
  }
  return __real_write(fd, buf, count);
}

int __wrap_fsync(int fd) {
  if (hits(FaultyCall::kFsync)) {
    errno = tallymill::testing::armed.error;
    return -1;
  }
  return __real_fsync(fd);
}

int __wrap_rename(const char* from, const char* to) {
  if (hits(FaultyCall::kRename)) {
    errno = tallymill::testing::armed.error;
    return -1;
  }
  return __real_rename(from, to);
}
