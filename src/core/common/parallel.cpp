#include "common/parallel.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

#include "common/cores.h"

namespace tallymill::parallel_detail {
namespace {

// Set in the child of a fork: the pool's threads are not there, and its lock and its condition
// may have been left as a thread of the parent held them, so that the child never touches them;
// every step then runs on its calling thread alone.
std::atomic<bool> forkedChild{false};

// The pool: made at its first use, kept until the process ends (its threads wait for work and
// hold nothing of a step between steps).
class Pool {
 public:
  Pool() {
    ::pthread_atfork(nullptr, nullptr, [] { forkedChild.store(true, std::memory_order_relaxed); });
    const unsigned cores = usableCores();
    for (unsigned t = 1; t < cores; ++t) {
      try {
        std::thread([this] { work(); }).detach();
        ++threads_;
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the steps' own threads do the rest
      }
    }
  }

  void offer(const std::shared_ptr<Job>& job, std::size_t helpers) {
    if (forkedChild.load(std::memory_order_relaxed)) return;
    {
      const std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < helpers && i < threads_; ++i) queue_.push_back(job);
    }
    waiting_.notify_all();
  }

 private:
  [[noreturn]] void work() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        waiting_.wait(lock, [this] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job->join();
    }
  }

  std::mutex mutex_;
  std::condition_variable waiting_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::size_t threads_ = 0;
};

Pool& pool() {
  static Pool* const instance = new Pool;  // never destroyed: its threads outlive main
  return *instance;
}

}  // namespace

void Job::join() {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    ++active_;
  }
  drain_();
  const std::lock_guard lock(mutex_);
  if (--active_ == 0) done_.notify_all();
}

void Job::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  done_.wait(lock, [this] { return active_ == 0; });
}

void offer(const std::shared_ptr<Job>& job, std::size_t helpers) { pool().offer(job, helpers); }

}  // namespace tallymill::parallel_detail
