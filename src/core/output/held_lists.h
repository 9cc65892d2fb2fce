#pragma once
// The dyads' lists of a table of events held whole (the window, tallymill-cli --in-memory).
//
// A held table is summed the way a read is: its events go to the sinks of the streamed read
// (output/streamed_lists.h, output/panel.h) a slice of consecutive events at a time, each slice a
// block table with ids of its own as a read block has them (its roster sorted, its codes in the
// order of the table's ids, which is the order the input met them). So the date window, the
// duplicate filter and the lists exist once, and a table comes out bit for bit as the streamed
// read of the same input gives it.
//
// The slices are made and prepared on the process's pool, many at once, and taken in order.
// Memory beyond the lists: at most one slice per worker under way, and per worker 4 bytes for
// each actor, code and pair of actors as written of the table (to give a slice its own ids).

#include <cstddef>

#include "dyads/dyad_list.h"
#include "events/event_table.h"
#include "output/analysis_options.h"
#include "output/request.h"
#include "output/streamed_lists.h"

namespace tallymill {

//! The events of one slice of a held table, unless the caller chooses fewer (tests do) or the
//! table is cut finer to spread it over the workers (to about four slices a worker).
inline constexpr std::size_t kHeldSliceEvents = std::size_t{1} << 18;

//! The lists of `events` for `dyads` (or, with a panel chosen, for the panel's dyads) under
//! `options`, with the counted events of each day when `tallyDays`: what the sinks make of a
//! read of the same events. May throw std::bad_alloc.
StreamedEvents listHeldEvents(const EventTable& events, const DyadList& dyads, const AnalysisOptions& options,
                              bool tallyDays, std::size_t sliceEvents = kHeldSliceEvents);
//! The lists a run of `request` takes of `events`: for its dyads (or its panel), under its
//! options, with the days tallied when its tables total each period's events.
StreamedEvents listHeldEvents(const EventTable& events, const OutputRequest& request);

}  // namespace tallymill
