/*
 * Counts cores from the Linux affinity mask, or else from the hardware thread count.
 */
#include "common/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tallymill {

unsigned usableCores() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1.
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace tallymill
