// tallymill._tallymill: the in-process runs (src/embed) for the Python package beside it
// (tallymill/__init__.py), which makes the arguments and the data frame.
//
// A run (or an inspect) goes on a thread of its own with the interpreter's lock released; the calling thread
// waits for it in short steps, looking for signals between them, so that Ctrl-C (or any signal
// whose handler raises) sets the run's stop flag: the read and the summing stop within a block,
// the run ends refused, and the handler's exception is raised once the thread is done.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "embed.h"

namespace py = pybind11;

namespace {

//! A NumPy array that owns the vector's storage (no copy).
template <class T>
py::array_t<T> ownedArray(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule release(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), release);
}

//! Day serials as days from 1970-01-01.
py::array_t<std::int64_t> unixDays(const std::vector<std::int32_t>& serials) {
  std::vector<std::int64_t> days(serials.size());
  for (std::size_t i = 0; i < serials.size(); ++i) days[i] = tallymill::embed::unixDay(serials[i]);
  return ownedArray(std::move(days));
}

//! Runs `work` on a thread of its own without the interpreter's lock, looking for signals every
//! few milliseconds; a handler's exception sets `stop`, and is raised once `work` has ended.
template <class Work>
auto runInterruptibly(Work work, std::atomic<bool>& stop) {
  using Result = decltype(work());
  std::optional<Result> result;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread worker([&] {
    try {
      result.emplace(work());
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    done = true;
    ended.notify_all();
  });
  bool interrupted = false;
  for (;;) {
    {
      py::gil_scoped_release unlocked;
      std::unique_lock lock(mutex);
      if (ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) break;
    }
    if (!interrupted && PyErr_CheckSignals() != 0) {
      interrupted = true;
      stop.store(true);
    }
  }
  {
    py::gil_scoped_release unlocked;
    worker.join();
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

py::dict tallyArgs(const std::vector<std::string>& args, const std::vector<std::string>& scaleFolders) {
  std::atomic<bool> stop{false};
  tallymill::embed::TallyRun run =
      runInterruptibly([&] { return tallymill::embed::tally(args, &stop, scaleFolders); }, stop);
  py::dict out;
  out["ok"] = run.ok;
  out["usage_error"] = run.usageError ? py::object(py::str(*run.usageError)) : py::object(py::none());
  out["usage_option"] = run.usageOption;
  out["lines"] = run.lines;
  py::list warns;
  for (const std::uint8_t w : run.warns) warns.append(py::bool_(w != 0));
  out["warns"] = warns;
  out["refusal"] = run.refusal ? py::object(py::str(*run.refusal)) : py::object(py::none());
  tallymill::LongColumns& t = run.table;
  out["range"] = t.range;
  out["with_totals"] = t.withTotals;
  out["values_are_counts"] = t.valuesAreCounts;
  out["sources"] = t.sources;
  out["targets"] = t.targets;
  out["days"] = ownedArray(std::move(t.days));
  out["period_start"] = unixDays(t.periodStart);
  out["period_end"] = unixDays(t.periodEnd);
  out["dyad"] = ownedArray(std::move(t.dyad));
  out["value"] = ownedArray(std::move(t.value));
  out["events"] = ownedArray(std::move(t.events));
  out["total_events"] = ownedArray(std::move(t.totalEvents));
  return out;
}

py::tuple inspectArgs(const std::vector<std::string>& args) {
  std::atomic<bool> stop{false};
  const tallymill::embed::InspectRun run =
      runInterruptibly([&] { return tallymill::embed::inspect(args, &stop); }, stop);
  return py::make_tuple(run.status, py::bytes(run.output), py::bytes(run.errors));
}

}  // namespace

PYBIND11_MODULE(_tallymill, m) {
  m.doc() = "The in-process runs of tallymill; use the package tallymill.";
  m.def("tally_args", &tallyArgs, py::arg("args"), py::arg("scale_folders"),
        "Runs tallymill-cli's arguments (without --out) and returns the long table's columns and lines.");
  m.def("inspect_args", &inspectArgs, py::arg("args"),
        "Runs tallymill-cli inspect's arguments: (status, standard output, standard error).");
}
