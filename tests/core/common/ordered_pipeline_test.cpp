// The ordered pipeline: results come in the order the source gave the items, however many
// threads make them; no more than `ahead` items are out at once; a run ended early wakes its
// source and destroys what it made but did not take; a failure surfaces at its item's turn.

#include "common/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tallymill {
namespace {

// Counts the live results, so that a test sees every one destroyed.
struct Counted {
  Counted() = default;
  explicit Counted(std::uint64_t v, std::atomic<int>& live) : value(v), alive(std::make_shared<Alive>(live)) {}
  struct Alive {
    explicit Alive(std::atomic<int>& l) : live(l) { ++live; }
    ~Alive() { --live; }
    std::atomic<int>& live;
  };
  std::uint64_t value = 0;
  std::shared_ptr<Alive> alive;
};

// Makes item i slowly when i is even, so that later items are often made first.
void unevenWork(std::uint64_t i) {
  if (i % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST(OrderedPipeline, TakesEveryItemInTheOrderDrawnWithinTheWindow) {
  struct Case {
    unsigned workers;
    std::uint64_t ahead;
    std::uint64_t items;
  };
  for (const Case c : {Case{1, 1, 50}, Case{4, 5, 200}, Case{8, 2, 200}, Case{3, 4, 0}}) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.ahead << " ahead, " << c.items << " items");
    std::uint64_t drawn = 0;
    std::atomic<std::uint64_t> taken{0};
    std::uint64_t mostOut = 0;
    std::vector<std::uint64_t> seen;
    runOrdered<std::uint64_t, std::uint64_t>(
        StreamShape{c.workers, c.ahead},
        [&](std::uint64_t& in) {
          if (drawn == c.items) return false;
          mostOut = std::max(mostOut, drawn - taken + 1);
          in = drawn++;
          return true;
        },
        [&](std::uint64_t& in, std::uint64_t& out) {
          unevenWork(in);
          out = in * 3;
        },
        [&](std::uint64_t index, std::uint64_t&& out) {
          EXPECT_EQ(index, seen.size());
          seen.push_back(out);
          ++taken;
          return true;
        },
        [] { ADD_FAILURE() << "a run to the end of its source quit it"; });
    ASSERT_EQ(seen.size(), c.items);
    for (std::uint64_t i = 0; i < c.items; ++i) EXPECT_EQ(seen[i], 3 * i);
    EXPECT_LE(mostOut, c.ahead);
  }
}

TEST(OrderedPipeline, StoppingEarlyQuitsTheSourceAndDestroysWhatWasNotTaken) {
  std::atomic<int> live{0};
  std::atomic<bool> quit{false};
  std::uint64_t drawn = 0;
  std::vector<std::uint64_t> seen;
  const std::thread::id caller = std::this_thread::get_id();
  runOrdered<std::uint64_t, Counted>(
      StreamShape{4, 6},
      [&](std::uint64_t& in) {
        // A source without end. After twelve items it waits on a pool thread, as a pipe would,
        // until it is quit (the calling thread draws too, and must not wait for itself).
        if (drawn >= 12 && std::this_thread::get_id() != caller) {
          while (!quit.load()) std::this_thread::yield();
          return false;
        }
        in = drawn++;
        return true;
      },
      [&](std::uint64_t& in, Counted& out) {
        unevenWork(in);
        out = Counted(in, live);
      },
      [&](std::uint64_t, Counted&& out) {
        seen.push_back(out.value);
        return seen.size() < 10;
      },
      [&] { quit.store(true); });
  EXPECT_TRUE(quit.load());
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(live.load(), 0);
}

TEST(OrderedPipeline, AFailureSurfacesAtItsItemsTurn) {
  for (const bool inSource : {false, true}) {
    SCOPED_TRACE(inSource ? "the source fails" : "making fails");
    std::uint64_t drawn = 0;
    std::vector<std::uint64_t> seen;
    const auto run = [&] {
      runOrdered<std::uint64_t, std::uint64_t>(
          StreamShape{3, 4},
          [&](std::uint64_t& in) {
            if (inSource && drawn == 7) throw std::runtime_error("source");
            in = drawn++;
            return true;
          },
          [&](std::uint64_t& in, std::uint64_t& out) {
            if (in == 7) throw std::runtime_error("make");
            out = in;
          },
          [&](std::uint64_t, std::uint64_t&& out) {
            seen.push_back(out);
            return true;
          },
          [] {});
    };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6}));
  }
}

TEST(OrderedPipeline, KnownCountInGroupsKeepsItsOrder) {
  struct Case {
    std::uint64_t items, group;
    unsigned workers;
  };
  for (const Case c : {Case{10, 3, 4}, Case{1, 8, 2}, Case{64, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.items << " items in groups of " << c.group);
    std::vector<std::uint64_t> seen;
    runInOrder<std::uint64_t>(
        PipelineShape{c.items, c.group, c.workers, 2 * c.group},
        [&](std::uint64_t first, std::uint64_t count, std::uint64_t* out) {
          EXPECT_LE(count, c.group);
          for (std::uint64_t k = 0; k < count; ++k) out[k] = (first + k) * (first + k);
        },
        [&](std::uint64_t index, std::uint64_t item) {
          EXPECT_EQ(index, seen.size());
          seen.push_back(item);
          return true;
        });
    ASSERT_EQ(seen.size(), c.items);
    for (std::uint64_t i = 0; i < c.items; ++i) EXPECT_EQ(seen[i], i * i);
  }
}

}  // namespace
}  // namespace tallymill
