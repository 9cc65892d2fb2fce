#pragma once
// Work made on several threads and taken in order on the calling one.
//
// Items come from a source one at a time, in order, however many there are; each is made into a
// result on the process's pool (common/parallel.h) and on the calling thread, many at once, and
// the results are taken one by one in the order the source gave the items, on the calling
// thread. At most `ahead` items are drawn from the source beyond the last result taken, so the
// memory a run holds is bounded whatever the length of the stream. Taking may stop early: the
// threads then stop as soon as the item each is making is made, and every result made but not
// taken is destroyed before the call returns (a result that owns a temporary file removes it
// then). Nothing is left running when the call returns, however it returns.
//
//   source    next 0  next 1  next 2  next 3  next 4 ...     (one thread at a time, in order)
//   pool        make 0    make 2    make 3 ...
//   caller        make 1   take 0, take 1, take 2, ...       (in order)
//
// The calling thread makes items too, leaving room in the window for the helpers first: on one
// core it is the only worker, and on many it is one more. A pool thread helps while an item may
// be drawn and goes back to the pool when the window is full, so that it is free for other
// steps (the makers' own among them); taking offers the work to the pool again.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "common/parallel.h"

namespace tallymill {

//! How an ordered pipeline over a stream shares its work.
struct StreamShape {
  unsigned workers = 1;     //!< threads that make items, the calling one included (at least one)
  std::uint64_t ahead = 1;  //!< items that may be drawn beyond the last result taken (at least one)
};

namespace ordered_detail {

// The state of one run of runOrdered: the results made and not yet taken, in a ring of `ahead`
// slots, and who draws.
template <class In, class Out, class Next, class Make>
class Run {
 public:
  Run(std::uint64_t ahead, unsigned workers, Next& next, Make& make)
      : ahead_(ahead),
        helpers_(workers - 1),
        reserve_(std::min<std::uint64_t>(workers - 1, ahead - 1)),
        slots_(static_cast<std::size_t>(ahead)),
        next_(next),
        make_(make) {}

  // The job pool threads join to help.
  void setJob(std::shared_ptr<parallel_detail::Job> job) { job_ = std::move(job); }

  // A pool thread's share: draws and makes items while one may be drawn, then goes back to the
  // pool (where it may serve other steps, the makers' own among them) until offered again.
  void help() {
    {
      const std::lock_guard lock(mutex_);
      --offered_;
      ++helping_;
    }
    for (;;) {
      {
        // Another thread's draw is short: it is waited for; a full window is not.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !drawing_ || stop_ || ended_; });
        if (!canDraw()) {
          --helping_;
          return;
        }
        drawing_ = true;
      }
      if (!drawAndMake()) {
        const std::lock_guard lock(mutex_);
        --helping_;
        return;
      }
    }
  }

  // Offers the job to as many pool threads as may help now and are not already offered it.
  void offerHelp() {
    std::size_t wanted = 0;
    {
      const std::lock_guard lock(mutex_);
      const std::uint64_t open = canDraw() ? taken_ + ahead_ - drawn_ : 0;
      const std::uint64_t most = std::min<std::uint64_t>(helpers_, open);
      if (offered_ + helping_ < most) wanted = static_cast<std::size_t>(most - offered_ - helping_);
      offered_ += wanted;
    }
    if (wanted > 0) parallel_detail::offer(job_, wanted);
  }

  // The result of item `i` once made, the calling thread making items meanwhile where no pool
  // thread is free to; false once the source has ended before it.
  bool await(std::uint64_t i, Out& item, std::exception_ptr& error) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[static_cast<std::size_t>(i % ahead_)];
    for (;;) {
      if (slot.ready || (ended_ && i >= drawn_)) break;
      // The calling thread leaves room in the window for every helper to draw one more item
      // while it makes its own, so that they go on until it takes again.
      if (canDraw() && drawn_ + reserve_ < taken_ + ahead_) {
        drawing_ = true;
        lock.unlock();
        drawAndMake();
        lock.lock();
        continue;
      }
      changed_.wait(lock);
    }
    if (!slot.ready) return false;
    error = slot.error;
    item = std::move(slot.item);
    slot = Slot{};
    return true;
  }

  void taken(std::uint64_t count) {
    {
      const std::lock_guard lock(mutex_);
      taken_ = count;
    }
    offerHelp();
  }

  // Tells the helpers to stop; true when the source had not ended.
  bool stop() {
    bool early = false;
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
      early = !ended_;
    }
    changed_.notify_all();
    return early;
  }

 private:
  struct Slot {
    bool ready = false;
    std::exception_ptr error;
    Out item{};
  };

  bool canDraw() const { return !drawing_ && !ended_ && !stop_ && drawn_ < taken_ + ahead_; }

  // Draws one item (the caller holds the drawing turn) and makes it; false at the end.
  bool drawAndMake() {
    In in{};
    bool got = false;
    std::exception_ptr error;
    try {
      got = next_(in);
    } catch (...) {
      error = std::current_exception();
      got = true;
    }
    std::uint64_t index = 0;
    {
      const std::lock_guard lock(mutex_);
      drawing_ = false;
      if (!got || error) ended_ = true;
      if (got) index = drawn_++;
    }
    changed_.notify_all();
    if (!got) return false;
    Out out{};
    if (!error) {
      try {
        make_(in, out);
      } catch (...) {
        error = std::current_exception();
      }
    }
    {
      const std::lock_guard lock(mutex_);
      Slot& slot = slots_[static_cast<std::size_t>(index % ahead_)];
      slot.ready = true;
      slot.error = error;
      slot.item = std::move(out);
    }
    changed_.notify_all();
    return true;
  }

  const std::uint64_t ahead_;
  const std::uint64_t helpers_;  // pool threads that may help at once
  const std::uint64_t reserve_;  // items the calling thread leaves to the helpers
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;  // guarded by mutex_, as everything below
  std::uint64_t drawn_ = 0;
  std::uint64_t taken_ = 0;
  bool drawing_ = false;  // a thread is in next()
  bool ended_ = false;    // the source has nothing more
  bool stop_ = false;
  std::uint64_t offered_ = 0;  // offers to pool threads not yet taken up
  std::uint64_t helping_ = 0;  // pool threads in help()
  std::shared_ptr<parallel_detail::Job> job_;
  Next& next_;
  Make& make_;
};

}  // namespace ordered_detail

//! Draws items with `next(In&)` (false at the end of the stream; called on one thread at a time,
//! in order; it may wait for its input, never for what taking does, since the calling thread
//! draws too), makes each with `make(In&, Out&)` and hands each result to
//! `take(index, Out&&)` in the order drawn; `take` returns false to stop. An exception thrown by
//! `next` or `make` is thrown here when its item's turn comes. Whenever the run ends before the
//! source does, `quit()` is called first, so that a `next` that waits can be woken. In and Out
//! must be default-constructible and movable.
template <class In, class Out, class Next, class Make, class Take, class Quit>
void runOrdered(const StreamShape& shape, Next&& next, Make&& make, Take&& take, Quit&& quit) {
  using Run = ordered_detail::Run<In, Out, std::remove_reference_t<Next>, std::remove_reference_t<Make>>;
  Run run(std::max<std::uint64_t>(1, shape.ahead), std::max(1U, shape.workers), next, make);
  // However the loop below is left, the helpers are told to stop and waited for first; the
  // results not taken go with `run`, after them.
  const auto job = std::make_shared<parallel_detail::Job>([&run] { run.help(); });
  run.setJob(job);
  struct StopAndWait {
    Run& run;
    Quit& quit;
    parallel_detail::Job& job;
    ~StopAndWait() {
      if (run.stop()) quit();
      job.close();
    }
  } stopAndWait{run, quit, *job};
  run.offerHelp();

  for (std::uint64_t i = 0;; ++i) {
    Out item{};
    std::exception_ptr error;
    if (!run.await(i, item, error)) return;  // every item taken
    if (error) std::rethrow_exception(error);
    const bool more = take(i, std::move(item));
    run.taken(i + 1);
    if (!more) return;
  }
}

//! How an ordered pipeline of a known number of items divides its work.
struct PipelineShape {
  std::uint64_t items = 0;  //!< items to make
  std::uint64_t group = 1;  //!< consecutive items one worker makes at once
  unsigned workers = 1;     //!< threads that make items (at least one)
  std::uint64_t ahead = 1;  //!< items that may be made beyond the last one taken
};

//! Makes items 0 .. shape.items - 1 with `make(first, count, out)`, which fills out[0..count)
//! with items first to first + count - 1, in groups of shape.group consecutive items, and hands
//! each to `take(index, item)` in ascending order; `take` returns false to stop. An exception
//! thrown by `make` is thrown here when its first item's turn comes. T must be
//! default-constructible and movable.
template <class T, class Make, class Take>
void runInOrder(const PipelineShape& shape, Make&& make, Take&& take) {
  const std::uint64_t group = std::max<std::uint64_t>(1, shape.group);
  struct Group {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::vector<T> items;
  };
  std::uint64_t nextFirst = 0;  // drawn on one thread at a time
  const StreamShape stream{std::max(1U, shape.workers), (std::max(shape.ahead, group) + group - 1) / group};
  runOrdered<Group, Group>(
      stream,
      [&](Group& g) {
        if (nextFirst >= shape.items) return false;
        g.first = nextFirst;
        g.count = std::min(group, shape.items - nextFirst);
        nextFirst += g.count;
        return true;
      },
      [&](Group& g, Group& out) {
        out.first = g.first;
        out.count = g.count;
        out.items.resize(static_cast<std::size_t>(g.count));
        make(g.first, g.count, out.items.data());
      },
      [&](std::uint64_t, Group&& g) {
        for (std::uint64_t k = 0; k < g.count; ++k) {
          if (!take(g.first + k, std::move(g.items[static_cast<std::size_t>(k)]))) return false;
        }
        return true;
      },
      [] {});
}

}  // namespace tallymill
