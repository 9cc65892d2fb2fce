#pragma once
// What event files hold, before anything is summed: per file the format, the rows read and
// skipped, the dates; over all files the actors, codes and pairs with how many events name them.
//
// The files are read as a run reads them (events/event_stream.h), a block at a time, and never
// form a table: the work on a block is done on the block's worker, and what is kept between
// blocks is one count per distinct actor, code and (source, target) pair. A date window counts
// only the events within it in everything past the rows read; the rows outside it are counted
// per file.
//
// Memory: the distinct actors and codes with their texts, and 16 bytes per distinct pair in a
// table kept between a third and two thirds full (24 to 48 bytes a pair), besides the blocks
// under way.
//
// The summary is a value that every front end prints its own way; summaryText() and
// summaryJson() are the command line's.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date_value.h"
#include "common/progress.h"
#include "common/result.h"
#include "events/event_stream.h"
#include "events/read_options.h"
#include "scale/scale_table.h"

namespace tallymill {

//! What one file (one member of a zip file) held.
struct FileSummary {
  std::string name;                            //!< as the load's lines name it
  EventFormat format = EventFormat::kClassic;  //!< never kAuto
  std::uint64_t rows = 0;                      //!< events read
  std::uint64_t skipped = 0;                   //!< rows skipped (--skip-bad-rows)
  std::uint64_t filtered = 0;                  //!< rows the row filters left out
  std::uint64_t outsideWindow = 0;             //!< events read that the date window leaves out
  std::uint64_t withoutActor = 0;              //!< events read without a source or a target
  std::int32_t firstSerial = 0;                //!< the earliest and the latest date read
  std::int32_t lastSerial = 0;
};

//! A text with the number of counted events that name it.
struct NameCount {
  std::string name;
  std::uint64_t count = 0;
  friend bool operator==(const NameCount&, const NameCount&) = default;
};

//! A directed pair of actors with the number of counted events between them.
struct PairCount {
  std::string source, target;
  std::uint64_t count = 0;
  friend bool operator==(const PairCount&, const PairCount&) = default;
};

//! An actor with its counted events as a source and as a target.
struct ActorCount {
  std::string name;
  std::uint64_t asSource = 0, asTarget = 0;
  friend bool operator==(const ActorCount&, const ActorCount&) = default;
};

struct SummaryOptions {
  std::optional<DateValue> from, to;  //!< the date window; nothing counts every event
  std::size_t top = 20;               //!< the most frequent sources, targets, pairs and codes kept
  bool everyActor = false;            //!< keep every actor's counts (EventSummary::actors)
  const ScaleTable* scale = nullptr;  //!< when set, the codes without a scale value are listed
};

struct EventSummary {
  std::vector<FileSummary> files;  //!< in the order read
  bool filtering = false;          //!< row filters were in force
  std::uint64_t rows = 0;          //!< events read in all
  std::uint64_t counted = 0;       //!< of them, within the date window
  std::int32_t countedFirst = 0;   //!< the earliest and the latest date counted (when any is)
  std::int32_t countedLast = 0;
  std::uint64_t withoutSource = 0;  //!< counted events without a source
  std::uint64_t withoutTarget = 0;  //!< counted events without a target
  std::uint64_t actors = 0;         //!< distinct actors of the counted events, as source or target
  std::uint64_t codes = 0;          //!< distinct event codes (by spelling) of the counted events
  std::uint64_t pairs = 0;          //!< distinct (source, target) pairs of the counted events
  //! The most frequent, most first, equal counts by name in byte order; at most `top` each.
  std::vector<NameCount> topSources, topTargets, topCodes;
  std::vector<PairCount> topPairs;
  //! Every actor by name in byte order, when SummaryOptions::everyActor asks for them.
  std::vector<ActorCount> everyActor;
  //! With a scale: the codes counted that have no scale value, most frequent first.
  std::optional<std::vector<NameCount>> unscaledCodes;
};

//! Reads `inputs` as one stream (events/event_stream.h) and sums up what they hold; a refusal
//! is the run's refusal, word for word.
Result<EventSummary> summarizeEvents(const std::vector<EventInput>& inputs, const EventReadOptions& read,
                                     const SummaryOptions& options, Progress* progress = nullptr,
                                     const std::atomic<bool>* stop = nullptr);

//! The summary of events loaded already (the window's table), as one file named `name` in
//! `format`; no rows are skipped there. The table is taken `sliceEvents` events at a time, so
//! that only a slice's pairs are held beside the counts.
EventSummary summarizeTable(const EventTable& events, std::string name, EventFormat format,
                            const SummaryOptions& options, std::size_t sliceEvents = std::size_t{1} << 20);

//! The summary as lines for a reader: one section per file, then all files, then the lists.
std::string summaryText(const EventSummary& summary);
//! The summary as one JSON object (dates as ISO text, counts as numbers), ending in a line break.
std::string summaryJson(const EventSummary& summary);
//! Every actor, one a line: name, events as source, events as target, separated by tabs.
std::string actorListText(const EventSummary& summary);

}  // namespace tallymill
