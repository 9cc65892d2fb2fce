#pragma once
// Work made on several threads and taken in order on the calling one.
//
// Items 0, 1, 2, ... are made in groups of consecutive items by worker threads, at most `ahead`
// items beyond the last one taken, and taken one by one in ascending order on the calling
// thread. Taking may stop early; the workers then stop as soon as their group is made, and every
// item made but not taken is destroyed before the call returns (an item that owns a temporary
// file removes it then). Nothing is left running when the call returns, however it returns.
//
//   workers   [make 0..3] [make 8..11] ...      [make 4..7] [make 12..15] ...
//   caller    take 0, take 1, take 2, take 3, take 4, ...

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tallymill {

//! How an ordered pipeline divides its work.
struct PipelineShape {
  std::uint64_t items = 0;  //!< items to make
  std::uint64_t group = 1;  //!< consecutive items one worker makes at once
  unsigned workers = 1;     //!< threads that make items (at least one)
  std::uint64_t ahead = 1;  //!< items that may be made beyond the last one taken
};

//! Makes every item with `make(first, count, out)`, which fills out[0..count) with items first to
//! first + count - 1, and hands each to `take(index, item)` in ascending order; `take` returns
//! false to stop. An exception thrown by `make` is thrown here when its first item's turn comes,
//! after the workers have stopped. T must be default-constructible and movable.
template <class T, class Make, class Take>
void runInOrder(const PipelineShape& shape, Make&& make, Take&& take) {
  const std::uint64_t group = std::max<std::uint64_t>(1, shape.group);
  const std::uint64_t window = std::max<std::uint64_t>(shape.ahead, group);
  struct Slot {
    bool ready = false;
    std::exception_ptr error;
    T item{};
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots(static_cast<std::size_t>(window));
  std::uint64_t nextToMake = 0;  // guarded by mutex
  std::uint64_t taken = 0;       // guarded by mutex
  bool stop = false;             // guarded by mutex

  const auto work = [&] {
    std::vector<T> made(static_cast<std::size_t>(group));
    for (;;) {
      std::uint64_t first = 0, count = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
          return stop || nextToMake >= shape.items ||
                 nextToMake + std::min(group, shape.items - nextToMake) <= taken + window;
        });
        if (stop || nextToMake >= shape.items) return;
        first = nextToMake;
        count = std::min(group, shape.items - first);
        nextToMake += count;
      }
      std::exception_ptr error;
      try {
        make(first, count, made.data());
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        for (std::uint64_t k = 0; k < count; ++k) {
          Slot& slot = slots[static_cast<std::size_t>((first + k) % window)];
          slot.ready = true;
          slot.error = error;
          slot.item = std::move(made[static_cast<std::size_t>(k)]);
          made[static_cast<std::size_t>(k)] = T{};
        }
      }
      changed.notify_all();
    }
  };

  // However the loop below is left, the workers are told to stop and are joined first.
  std::vector<std::thread> threads;
  struct StopAndJoin {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    std::vector<std::thread>& threads;
    ~StopAndJoin() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      changed.notify_all();
      for (auto& t : threads) t.join();
    }
  } stopAndJoin{mutex, changed, stop, threads};
  const unsigned workers = std::max(1U, shape.workers);
  threads.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      if (threads.empty()) throw;
      break;  // no more threads to be had: the ones running make every item
    }
  }

  for (std::uint64_t i = 0; i < shape.items; ++i) {
    T item;
    {
      std::unique_lock lock(mutex);
      Slot& slot = slots[static_cast<std::size_t>(i % window)];
      changed.wait(lock, [&] { return slot.ready; });
      if (slot.error) std::rethrow_exception(slot.error);
      item = std::move(slot.item);
      slot = Slot{};
    }
    const bool more = take(i, std::move(item));
    {
      std::lock_guard lock(mutex);
      taken = i + 1;
    }
    changed.notify_all();
    if (!more) break;
  }
}

}  // namespace tallymill
