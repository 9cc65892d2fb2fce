#pragma once
// Faults injected at the system calls of the atomic writer. The test executable is linked with
// --wrap for write, fsync and rename, so every call to them goes through the wrappers in
// fault_injection.cpp; while a FaultScope is alive, the chosen call fails with the chosen error.

#include <cstddef>

namespace tallymill::testing {

enum class FaultyCall { kWrite, kFsync, kRename };

class FaultScope {
 public:
  //! Makes `call` fail with `error`; a write first lets `bytesBeforeFault` bytes through, as a
  //! disk that fills up part way does.
  FaultScope(FaultyCall call, int error, std::size_t bytesBeforeFault = 0);
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
  ~FaultScope();

  //! How often the faulty call was made while the scope was alive.
  static int calls();
};

}  // namespace tallymill::testing
