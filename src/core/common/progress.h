#pragma once
// A long load or run reports how far it has got through a Progress that another thread may
// read at any time. The worker only stores; it never waits for the reader.

#include <atomic>
#include <cstdint>

namespace tallymill {

class Progress {
 public:
  void setTotal(std::uint64_t total) noexcept { total_.store(total, std::memory_order_relaxed); }
  void setDone(std::uint64_t done) noexcept { done_.store(done, std::memory_order_relaxed); }
  void addDone(std::uint64_t n) noexcept { done_.fetch_add(n, std::memory_order_relaxed); }

  std::uint64_t done() const noexcept { return done_.load(std::memory_order_relaxed); }
  std::uint64_t total() const noexcept { return total_.load(std::memory_order_relaxed); }
  //! Share of the work done, 0 to 1.
  double fraction() const noexcept {
    const auto t = total();
    const auto d = done();
    return t == 0 ? 0.0 : (d >= t ? 1.0 : static_cast<double>(d) / static_cast<double>(t));
  }

 private:
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
};

//! Reports to `progress` when it is given; a null pointer means nobody is watching.
inline void reportDone(Progress* progress, std::uint64_t done) noexcept {
  if (progress != nullptr) progress->setDone(done);
}

}  // namespace tallymill
