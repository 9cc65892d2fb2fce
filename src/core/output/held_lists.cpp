#include "output/held_lists.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "common/cores.h"
#include "common/ordered_pipeline.h"
#include "common/text_pool.h"
#include "output/panel.h"

namespace tallymill {
namespace {

//! A worker's means of giving a slice ids of its own: per id of the table, the slice's id (-1
//! for none), set for the ids of one slice at a time and cleared after it.
struct SliceIds {
  std::vector<std::int32_t> actor, code, written;
};

//! The workers' SliceIds, each made once and handed from slice to slice.
class SliceIdsPool {
 public:
  explicit SliceIdsPool(const EventTable& events) : events_(events) {}
  std::unique_ptr<SliceIds> take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<SliceIds> ids = std::move(free_.back());
        free_.pop_back();
        return ids;
      }
    }
    auto ids = std::make_unique<SliceIds>();
    ids->actor.assign(static_cast<std::size_t>(events_.actors.actorCount()), -1);
    ids->code.assign(static_cast<std::size_t>(events_.codes.size()), -1);
    ids->written.assign(static_cast<std::size_t>(events_.writtenPairs.size()), -1);
    return ids;
  }
  void give(std::unique_ptr<SliceIds> ids) {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(ids));
  }

 private:
  const EventTable& events_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SliceIds>> free_;
};

//! The table's ids that `mark` meets (each id or -1 for none), ascending: ids[met[i]] becomes i.
template <class Each>
std::vector<std::int32_t> slicedIds(std::vector<std::int32_t>& ids, Each each) {
  std::vector<std::int32_t> met;
  std::int32_t* const at = ids.data();
  each([&](std::int32_t id) {
    if (id < 0 || at[id] >= 0) return;
    at[id] = 0;
    met.push_back(id);
  });
  std::sort(met.begin(), met.end());
  for (std::size_t i = 0; i < met.size(); ++i) ids[static_cast<std::size_t>(met[i])] = static_cast<std::int32_t>(i);
  return met;
}

void clearIds(std::vector<std::int32_t>& ids, const std::vector<std::int32_t>& met) {
  for (const std::int32_t id : met) ids[static_cast<std::size_t>(id)] = -1;
}

//! Events [first, end) of `events` as a read of those lines alone gives them: ids of their own,
//! the actors in roster order (the table's ids are), the codes in the order of the table's ids
//! (the order the input met them), so that the run numbers them as the table does.
EventTable sliceOf(const EventTable& events, std::size_t first, std::size_t end, SliceIds& ids) {
  EventTable slice;
  const std::size_t n = end - first;
  slice.eventDates.assign(events.eventDates.begin() + static_cast<std::ptrdiff_t>(first),
                          events.eventDates.begin() + static_cast<std::ptrdiff_t>(end));
  const ActorId* sources = events.eventSources.data() + first;
  const ActorId* targets = events.eventTargets.data() + first;
  const std::vector<std::int32_t> actors = slicedIds(ids.actor, [&](auto&& meet) {
    for (std::size_t e = 0; e < n; ++e) meet(sources[e]), meet(targets[e]);
  });
  TextPool roster;
  for (const std::int32_t a : actors) roster.append(events.actors.at(a));
  slice.actors = ActorRoster(std::move(roster));
  const std::int32_t* const actorAt = ids.actor.data();
  const auto local = [actorAt](ActorId a) { return a == kNoActor ? kNoActor : actorAt[a]; };
  slice.eventSources.resize(n);
  slice.eventTargets.resize(n);
  ActorId* const sliceSources = slice.eventSources.data();
  ActorId* const sliceTargets = slice.eventTargets.data();
  for (std::size_t e = 0; e < n; ++e) {
    sliceSources[e] = local(sources[e]);
    sliceTargets[e] = local(targets[e]);
  }
  clearIds(ids.actor, actors);

  const CodeId* codes = events.eventCodes.data() + first;
  const std::vector<std::int32_t> met = slicedIds(ids.code, [&](auto&& meet) {
    for (std::size_t e = 0; e < n; ++e) meet(codes[e]);
  });
  const CodeBook& book = events.codes;
  if (book.weighted()) slice.codes.setWeighted();
  if (book.classed()) slice.codes.setClassed();
  for (const CodeId c : met) {
    if (book.weighted()) {
      slice.codes.addWeighted(book.spelling(c), book.value(c), book.weightText(c), book.weight(c), book.firstRecord(c),
                              book.firstFile(c));
    } else {
      slice.codes.add(book.spelling(c), book.value(c));
    }
    if (book.classed()) slice.codes.addClass(book.classText(c));
  }
  slice.eventCodes.resize(n);
  CodeId* const sliceCodes = slice.eventCodes.data();
  const std::int32_t* const codeAt = ids.code.data();
  for (std::size_t e = 0; e < n; ++e) sliceCodes[e] = codeAt[codes[e]];
  clearIds(ids.code, met);

  if (events.eventWritten.size() == events.eventDates.size() && n > 0) {
    const std::int32_t* written = events.eventWritten.data() + first;
    const std::vector<std::int32_t> pairs = slicedIds(ids.written, [&](auto&& meet) {
      for (std::size_t e = 0; e < n; ++e) meet(written[e]);
    });
    for (const std::int32_t w : pairs) slice.writtenPairs.append(events.writtenPairs.at(w));
    slice.eventWritten.resize(n);
    for (std::size_t e = 0; e < n; ++e) slice.eventWritten[e] = ids.written[static_cast<std::size_t>(written[e])];
    clearIds(ids.written, pairs);
  }
  return slice;
}

//! The fewest events of a slice cut finer than asked to spread a table over the workers: every
//! slice costs the sinks some work of its own (with --one-a-day, some for each day it spans).
constexpr std::size_t kFewestSliceEvents = std::size_t{1} << 16;

//! Gives `sink` the events of `events` a slice at a time, in order: each slice made and prepared
//! on any worker, taken in its turn on this thread.
void feedSlices(const EventTable& events, std::size_t sliceEvents, EventSink& sink) {
  const std::size_t n = events.eventDates.size();
  if (n == 0) return;
  sliceEvents = std::max<std::size_t>(sliceEvents, 1);
  const unsigned workers = usableCores();
  // Small slices (tests choose them) go a group at a time, so that a worker's turn is about
  // kHeldSliceEvents events whatever their size.
  const std::size_t group = std::max<std::size_t>(1, kHeldSliceEvents / sliceEvents);
  // A table of a few slices a worker is cut finer, into about four a worker, so that the workers
  // end about together.
  const std::size_t quarter = std::size_t{4} * workers;
  sliceEvents = std::min(sliceEvents, std::max(kFewestSliceEvents, (n + quarter - 1) / quarter));
  struct Slice {
    std::unique_ptr<EventTable> table;
    std::unique_ptr<PreparedBlock> prepared;
  };
  SliceIdsPool pool(events);
  PipelineShape shape;
  shape.items = (n + sliceEvents - 1) / sliceEvents;
  shape.group = group;
  shape.workers = workers;
  shape.ahead = std::uint64_t{workers} * shape.group;
  runInOrder<Slice>(
      shape,
      [&](std::uint64_t first, std::uint64_t count, Slice* out) {
        for (std::uint64_t k = 0; k < count; ++k) {
          const std::size_t begin = static_cast<std::size_t>(first + k) * sliceEvents;
          std::unique_ptr<SliceIds> ids = pool.take();
          out[k].table = std::make_unique<EventTable>(sliceOf(events, begin, std::min(n, begin + sliceEvents), *ids));
          pool.give(std::move(ids));
          out[k].prepared = sink.prepare(*out[k].table);
        }
      },
      [&](std::uint64_t, Slice&& slice) {
        sink.takePrepared(*slice.table, 0, slice.prepared.get());
        return true;
      });
}

//! What the run's book says of the whole table even where no slice was given (a table without
//! events): whether its codes carry weights and classes.
void keepBookKind(const EventTable& events, StreamedEvents& lists) {
  if (events.codes.weighted() && !lists.codes.weighted()) lists.codes.setWeighted();
  if (events.codes.classed() && !lists.codes.classed()) lists.codes.setClassed();
}

}  // namespace

StreamedEvents listHeldEvents(const EventTable& events, const DyadList& dyads, const AnalysisOptions& options,
                              bool tallyDays, std::size_t sliceEvents) {
  const std::uint64_t seed = processHashSeed();
  StreamedEvents lists;
  if (options.panel != PanelKind::kNone) {
    PanelListSink sink(options, seed);
    feedSlices(events, sliceEvents, sink);
    lists = sink.finish();
  } else {
    DyadListSink sink(dyads, options, seed);
    if (tallyDays) sink.tallyDays();
    feedSlices(events, sliceEvents, sink);
    lists = sink.finish();
  }
  keepBookKind(events, lists);
  return lists;
}

StreamedEvents listHeldEvents(const EventTable& events, const OutputRequest& request) {
  return listHeldEvents(events, request.dyads != nullptr ? *request.dyads : DyadList{}, request.options,
                        request.form.totalEvents);
}

}  // namespace tallymill
