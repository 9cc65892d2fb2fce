#pragma once
// Running independent pieces of work on several threads.
//
// The threads are a pool made once per process, as many as the cores the process may use less
// one: every parallel step of a run (the chunks of each block read, the lists of each block, the
// columns of a table) shares them, so that no step pays for starting threads. The calling thread
// always works too, so a step finishes however busy the pool is, and a step started on a pool
// thread may start steps of its own.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace tallymill {
namespace parallel_detail {

//! One step's work that pool threads may join: each takes indices until none is left.
class Job {
 public:
  explicit Job(std::function<void()> drain) : drain_(std::move(drain)) {}
  //! Runs the step's drain on a pool thread, unless the step has ended.
  void join();
  //! Ends the step: waits for the pool threads in it; later ones do nothing.
  void close();

 private:
  std::function<void()> drain_;
  std::mutex mutex_;
  std::condition_variable done_;
  int active_ = 0;
  bool closed_ = false;
};

//! Offers `job` to up to `helpers` threads of the pool.
void offer(const std::shared_ptr<Job>& job, std::size_t helpers);

}  // namespace parallel_detail

//! Runs `work(i)` for every index i in [0, count) on up to `threads` threads, the calling one
//! included. The first exception thrown by any call is thrown again here, once every call under
//! way has ended; indices not yet started are then left out.
template <class Work>
void forEachInParallel(std::size_t count, unsigned threads, Work&& work) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr error;
  std::mutex errorMutex;
  auto drain = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(errorMutex);
      if (!error) error = std::current_exception();
      next.store(count, std::memory_order_relaxed);
    }
  };
  const std::size_t wanted = threads < count ? threads : count;
  if (wanted > 1) {
    auto job = std::make_shared<parallel_detail::Job>(drain);
    parallel_detail::offer(job, wanted - 1);
    drain();
    job->close();
  } else {
    drain();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace tallymill
