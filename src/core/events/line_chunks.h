#pragma once
// The one way a range of whole lines is read in chunks on several threads.
//
// The range is split at line feeds into chunks of about equal size; the line feeds of each chunk
// are counted, so that every chunk knows its first slot in the columns (a line is at most one
// event); the columns are sized once; every chunk is read by a row reader on a thread of its
// own straight into its place, interning its codes in tables of its own; the chunks' tables are
// merged once, in chunk order, and every chunk's ids are rewritten to the merged ones. The
// result is the table one sequential pass makes of the same bytes: the same columns, the same
// roster and the same code book, with code ids in first-seen order.
//
//   bytes     960315,USA,ISR,042\n960316,ISR,PAL,223\n ... 201231,USA,IRN,031\n
//   chunks    [ lines 1 .. 180,000 ] [ lines 180,001 .. 361,044 ] ... [ ... last line ]
//   slots     0 .. 179,999             180,000 .. 361,043             ...
//
// Each format supplies its row reader, a class with:
//
//   using Chunk = ...;                  a LineChunk with what the format keeps of a chunk
//   static constexpr bool kBlanks;      whether counting notes the chunks that hold blanks
//   static constexpr bool kMayLackActor whether a source or target may be kNoActor
//   static constexpr bool kLargePages   whether the columns ask for large pages (sizeColumn)
//   void size(EventTable&, n)           sizes the format's own columns, if any, to n slots
//   bool read(Chunk&, EventTable&, givenUp)
//                                       reads the chunk's lines into its slots; false to give
//                                       up on the whole range (also once givenUp is set)
//   bool addCode(EventTable&, key, const Chunk&, localId)
//                                       adds a code first met in the chunk to the table's book;
//                                       false to give up
//   void merge(std::vector<Chunk>&, EventTable&)
//                                       merges the format's own tables, in chunk order
//   void rewrite(const Chunk&, EventTable&)
//                                       rewrites the format's own ids of the chunk's events

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/cores.h"
#include "common/parallel.h"
#include "common/progress.h"
#include "common/text_pool.h"
#include "events/chunk_interner.h"
#include "events/event_table.h"
#include "events/read_options.h"

namespace tallymill {

//! What every chunk of lines holds and finds.
struct LineChunk {
  explicit LineChunk(std::uint64_t seed) : actors(seed), codes(seed) {}
  const char* begin = nullptr;
  const char* end = nullptr;
  std::size_t lines = 0;  //!< its lines: the most events it can give
  std::size_t first = 0;  //!< its first slot in the columns
  std::size_t count = 0;  //!< the events it took, from its first slot on
  bool blanks = false;    //!< whether it holds a space or a tab anywhere (where counted)
  ChunkInterner actors;   //!< chunk-local ids, in the order the chunk met them
  ChunkInterner codes;
  std::vector<ActorId> actorIds;  //!< chunk-local actor id -> roster position
  std::vector<CodeId> codeIds;    //!< chunk-local code id -> code book id
};

//! The line feeds in [p, end) and, where asked for, whether a blank is among the bytes.
struct LineCount {
  std::size_t lineFeeds = 0;
  bool blanks = false;
};
LineCount countLineFeeds(const char* p, const char* end);
LineCount countLinesAndBlanks(const char* p, const char* end);

//! The starts of about `wanted` pieces of [begin, end), each but the last ending just after a
//! line feed; the last ends at `end`.
std::vector<const char*> splitAtLineFeeds(const char* begin, const char* end, std::size_t wanted);

//! Sizes a column of `n` entries, asking for large pages where the column is large.
void sizeColumn(std::vector<std::int32_t>& column, std::size_t n);

//! The threads a chunked read uses and the chunks it cuts [0, bytes) into.
struct ChunkCount {
  unsigned threads = 1;
  std::size_t chunks = 1;
};
ChunkCount chunkCountFor(std::size_t bytes, const ChunkPlan& plan);

//! Merges the chunks' actors and codes in chunk order into `table` and rewrites every chunk's
//! ids to the merged ones, on up to `threads` threads. False where the format gave up.
template <class Format>
bool mergeChunks(std::vector<typename Format::Chunk>& chunks, unsigned threads, std::uint64_t seed, Format& format,
                 EventTable& table) {
  using Chunk = typename Format::Chunk;
  // A code's id is the order of its first event, and the roster holds every actor once, sorted.
  Interner actors(seed);
  Interner codeKeys(seed);
  std::vector<std::vector<ActorId>> actorMerged(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    Chunk& chunk = chunks[i];
    const TextPool& localActors = chunk.actors.texts();
    actorMerged[i].resize(static_cast<std::size_t>(localActors.size()));
    for (std::int32_t a = 0; a < localActors.size(); ++a) {
      actorMerged[i][static_cast<std::size_t>(a)] = actors.intern(localActors.at(a));
    }
    const TextPool& localCodes = chunk.codes.texts();
    chunk.codeIds.resize(static_cast<std::size_t>(localCodes.size()));
    for (std::int32_t c = 0; c < localCodes.size(); ++c) {
      const std::string_view key = localCodes.at(c);
      const std::int32_t before = codeKeys.pool().size();
      const CodeId id = codeKeys.intern(key);
      if (id == before && !format.addCode(table, key, chunk, c)) return false;
      chunk.codeIds[static_cast<std::size_t>(c)] = id;
    }
  }
  format.merge(chunks, table);
  std::vector<ActorId> noEvents;
  table.actors = buildActorRoster(actors.pool(), noEvents, noEvents);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    Chunk& chunk = chunks[i];
    chunk.actorIds.resize(actorMerged[i].size());
    for (std::size_t a = 0; a < actorMerged[i].size(); ++a) {
      chunk.actorIds[a] = table.actors.find(actors.pool().at(actorMerged[i][a]));
    }
  }

  forEachInParallel(chunks.size(), threads, [&](std::size_t i) {
    const Chunk& chunk = chunks[i];
    // A chunk whose codes are the book's first, in its order (the first chunk), keeps its ids.
    bool sameCodes = true;
    for (std::size_t c = 0; c < chunk.codeIds.size() && sameCodes; ++c) {
      sameCodes = chunk.codeIds[c] == static_cast<CodeId>(c);
    }
    ActorId* const sources = table.eventSources.data() + chunk.first;
    ActorId* const targets = table.eventTargets.data() + chunk.first;
    CodeId* const codes = table.eventCodes.data() + chunk.first;
    const ActorId* const actorIds = chunk.actorIds.data();
    const CodeId* const codeIds = chunk.codeIds.data();
    for (std::size_t k = 0; k < chunk.count; ++k) {
      if (!Format::kMayLackActor || sources[k] != kNoActor) sources[k] = actorIds[static_cast<std::size_t>(sources[k])];
      if (!Format::kMayLackActor || targets[k] != kNoActor) targets[k] = actorIds[static_cast<std::size_t>(targets[k])];
      if (!sameCodes) codes[k] = codeIds[static_cast<std::size_t>(codes[k])];
    }
    format.rewrite(chunk, table);
  });
  return true;
}

//! Reads the whole lines of [begin, end) in chunks with `format` into `table` (see above); the
//! last line may lack its line feed where `endsInput`. `chunks` is left with the chunks read, in
//! order. False where the format gave up.
template <class Format>
bool readLinesInChunks(const char* begin, const char* end, bool endsInput, const ChunkPlan& plan, std::uint64_t seed,
                       Progress* progress, Format& format, EventTable& table,
                       std::vector<typename Format::Chunk>& chunks) {
  using Chunk = typename Format::Chunk;
  const ChunkCount count = chunkCountFor(static_cast<std::size_t>(end - begin), plan);
  const std::vector<const char*> starts = splitAtLineFeeds(begin, end, count.chunks);
  chunks.clear();
  chunks.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    chunks.emplace_back(seed);
    chunks.back().begin = starts[i];
    chunks.back().end = i + 1 < starts.size() ? starts[i + 1] : end;
  }

  // Every line is at most one event: count them, and give each chunk its first slot.
  forEachInParallel(chunks.size(), count.threads, [&](std::size_t i) {
    Chunk& chunk = chunks[i];
    const LineCount lines =
        Format::kBlanks ? countLinesAndBlanks(chunk.begin, chunk.end) : countLineFeeds(chunk.begin, chunk.end);
    chunk.lines = lines.lineFeeds + (i + 1 == chunks.size() && endsInput ? 1 : 0);
    chunk.blanks = lines.blanks;
  });
  std::size_t slots = 0;
  for (Chunk& chunk : chunks) {
    chunk.first = slots;
    slots += chunk.lines;
  }
  format.size(table, slots);
  // The four columns are sized on four threads: sizing writes each column once.
  forEachInParallel(4, slots > (std::size_t{1} << 20) ? 4 : 1, [&](std::size_t column) {
    std::vector<std::int32_t>* const columns[] = {&table.eventDates, &table.eventSources, &table.eventTargets,
                                                  &table.eventCodes};
    if constexpr (Format::kLargePages) {
      sizeColumn(*columns[column], slots);
    } else {
      columns[column]->resize(slots);
    }
  });

  std::atomic<bool> givenUp{false};
  forEachInParallel(chunks.size(), count.threads, [&](std::size_t i) {
    if (givenUp.load(std::memory_order_relaxed)) return;
    if (!format.read(chunks[i], table, givenUp)) {
      givenUp.store(true, std::memory_order_relaxed);
      return;
    }
    if (progress != nullptr) progress->addDone(static_cast<std::uint64_t>(chunks[i].end - chunks[i].begin));
  });
  if (givenUp.load()) return false;
  return mergeChunks(chunks, count.threads, seed, format, table);
}

}  // namespace tallymill
