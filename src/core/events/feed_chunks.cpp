#include "events/feed_chunks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/cores.h"
#include "common/parallel.h"
#include "common/text_pool.h"
#include "events/chunk_interner.h"
#include "events/date_text.h"
#include "textfile/limits.h"
#include "textfile/numbers.h"

namespace tallymill {
namespace {

// One piece of the rows, from just after a line feed to just after a line feed (the last piece
// ends with the last row), and what reading it found.
struct FeedChunk {
  explicit FeedChunk(std::uint64_t seed) : actors(seed), codes(seed), written(seed) {}
  const char* begin = nullptr;
  const char* end = nullptr;
  std::uint64_t firstLine = 0;  // the line number of its first line
  std::size_t lines = 0;        // its lines: the most rows it can give
  std::size_t first = 0;        // its first slot in the columns
  std::size_t count = 0;        // the rows it took
  SkippedRows skipped;
  std::uint64_t filtered = 0;  // rows the row filters left out
  ChunkInterner actors;        // chunk-local ids, in the order the chunk met them
  ChunkInterner codes;         // codes, or for a weighted read the keys of code and weight
  ChunkInterner written;       // the actors as written, where the layout keeps them
  std::vector<ActorId> actorIds;
  std::vector<CodeId> codeIds;
  std::vector<std::int32_t> writtenIds;
  std::vector<std::uint64_t> codeLines;  // a weighted read's: the line of each code's first row
};

// The delimiters and the line feeds among the 64 bytes at `at` that lie before `end`, one bit
// each; bytes up to `limit` (at or after `end`) may be read.
struct Masks {
  std::uint64_t delimiters;
  std::uint64_t lineFeeds;
};

inline Masks masksAt(const char* at, const char* end, const char* limit, char delimiter) {
  char padded[64];
  const char* p = at;
  if (limit - at < 64) {
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, at, static_cast<std::size_t>(limit - at));
    p = padded;
  }
  Masks m{0, 0};
#if defined(__SSE2__)
  const __m128i d = _mm_set1_epi8(delimiter);
  const __m128i lf = _mm_set1_epi8('\n');
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    m.delimiters |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d)))} << (16 * i);
    m.lineFeeds |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))} << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    m.delimiters |= std::uint64_t{p[i] == delimiter} << i;
    m.lineFeeds |= std::uint64_t{p[i] == '\n'} << i;
  }
#endif
  const std::ptrdiff_t left = end - at;
  if (left < 64) {
    const std::uint64_t keep = (std::uint64_t{1} << left) - 1;
    m.delimiters &= keep;
    m.lineFeeds &= keep;
  }
  return m;
}

std::size_t countLineFeeds(const char* p, const char* end) {
  std::size_t n = 0;
#if defined(__SSE2__)
  const __m128i lineFeed = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    __m128i counts = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && end - p >= 16; ++blocks, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lineFeed));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    n += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

// Every chunk may meet this many distinct actors, and as many codes, however short; more only
// in proportion to its bytes.
constexpr std::size_t kFewestDistinct = 4096;
constexpr std::size_t kBytesPerDistinct = 512;

// Reads the lines of `chunk` into the columns from chunk.first on. False as soon as the chunk
// gives up (see feed_chunks.h) or another chunk has.
template <bool kWeighted>
bool readFeedChunk(FeedChunk& chunk, EventTable& table, const FeedLayout& layout, const char* limit, bool skipBadRows,
                   const std::atomic<bool>& givenUp) {
  std::int32_t* const dates = table.eventDates.data() + chunk.first;
  ActorId* const sources = table.eventSources.data() + chunk.first;
  ActorId* const targets = table.eventTargets.data() + chunk.first;
  CodeId* const codes = table.eventCodes.data() + chunk.first;
  const bool keepWritten = layout.writtenSource.has_value();
  std::int32_t* const written = keepWritten ? table.eventWritten.data() + chunk.first : nullptr;
  const std::vector<BoundFilter>& filters = layout.filters;
  std::string writtenText;
  const char delimiter = layout.delimiter;
  const bool unquote = layout.unquote;
  const bool country = layout.country;
  const std::uint32_t wanted = layout.lastUsed() + 1;  // the delimiters whose places are noted
  const auto distinctCap = static_cast<std::int32_t>(std::min<std::size_t>(
      std::max(kFewestDistinct, static_cast<std::size_t>(chunk.end - chunk.begin) / kBytesPerDistinct), INT32_MAX));
  std::vector<const char*> at(wanted);
  const char* lineStart = chunk.begin;
  std::uint64_t delimiters = 0;  // met in the current line
  std::uint64_t line = chunk.firstLine;
  std::size_t k = 0;
  std::size_t rows = 0;  // rows looked at, taken or skipped
  std::string_view lastDate;
  std::int32_t lastSerial = 0;
  bool haveDate = false;
  char keyBuffer[128];
  std::string longKey;

  const auto note = [&](std::uint64_t mask, const char* block) {
    while (mask != 0 && delimiters < wanted) {
      at[delimiters++] = block + __builtin_ctzll(mask);
      mask &= mask - 1;
    }
    delimiters += static_cast<std::uint64_t>(__builtin_popcountll(mask));
  };
  // Takes the line from lineStart to `lineEnd` (its line feed, or the end of the rows); false
  // when the chunk gives up.
  const auto takeLine = [&](const char* lineEnd) {
    if ((++rows & 0xFFF) == 0 &&
        (givenUp.load(std::memory_order_relaxed) || chunk.actors.texts().size() > distinctCap ||
         chunk.codes.texts().size() > distinctCap || chunk.written.texts().size() > distinctCap)) {
      return false;
    }
    // A line or a field beyond the limits is the sequential reader's to refuse.
    if (static_cast<std::size_t>(lineEnd - lineStart) > kLongestLine) return false;
    const char* end = lineEnd;
    if (end > lineStart && end[-1] == '\r') --end;
    const bool lastEmpty = end == lineStart || end[-1] == delimiter;
    if (!layout.allows(delimiters + 1, lastEmpty)) {
      if (!skipBadRows) return false;
      chunk.skipped.add(line);
      return true;
    }
    const auto field = [&](std::uint32_t i) {
      const char* b = i == 0 ? lineStart : at[i - 1] + 1;
      const char* e = i < delimiters ? at[i] : end;
      return cleanField(std::string_view(b, static_cast<std::size_t>(e - b)), unquote);
    };
    if (field(layout.date).size() > kLongestField || field(layout.source).size() > kLongestField ||
        field(layout.target).size() > kLongestField || field(layout.code).size() > kLongestField ||
        (layout.weight && field(*layout.weight).size() > kLongestField)) {
      return false;
    }
    const std::string_view date = field(layout.date);
    if (!haveDate || date != lastDate) {
      const auto day = decodeDateText(date);
      if (!day) {
        if (!skipBadRows) return false;
        chunk.skipped.add(line);
        return true;
      }
      lastDate = date;
      lastSerial = day->serial();
      haveDate = true;
    }
    if (!filters.empty() && !allHold(filters, field)) {
      ++chunk.filtered;
      return true;
    }
    const auto actor = [&](std::uint32_t i) -> ActorId {
      std::string_view s = field(i);
      if (country) s = firstCountry(s);
      if (isMissingValue(s)) return kNoActor;
      return chunk.actors.intern(s.data(), s.size(), limit);
    };
    const std::string_view code = field(layout.code);
    CodeId codeId;
    if constexpr (kWeighted) {
      std::string_view weight = field(*layout.weight);
      if (isMissingValue(weight)) weight = {};
      longKey.clear();
      appendWeightedKey(longKey, code, weight);
      if (longKey.size() + 16 <= sizeof keyBuffer) {
        std::memcpy(keyBuffer, longKey.data(), longKey.size());
        codeId = chunk.codes.intern(keyBuffer, longKey.size(), keyBuffer + sizeof keyBuffer);
      } else {
        codeId = chunk.codes.intern(longKey.data(), longKey.size(), longKey.data() + longKey.size());
      }
      // Ids come in first-seen order: a new one is the next to note.
      if (static_cast<std::size_t>(codeId) == chunk.codeLines.size()) chunk.codeLines.push_back(line);
    } else {
      codeId = chunk.codes.intern(code.data(), code.size(), limit);
    }
    dates[k] = lastSerial;
    sources[k] = actor(layout.source);
    targets[k] = actor(layout.target);
    codes[k] = codeId;
    if (keepWritten) {
      const std::string_view ws = field(*layout.writtenSource);
      const std::string_view wt = field(*layout.writtenTarget);
      std::string_view ls = field(layout.source), lt = field(layout.target);
      if (country) ls = firstCountry(ls), lt = firstCountry(lt);
      writtenKey(writtenText, isMissingValue(ws) ? nullptr : &ws, isMissingValue(wt) ? nullptr : &wt,
                 isMissingValue(ls) ? nullptr : &ls, isMissingValue(lt) ? nullptr : &lt);
      written[k] =
          chunk.written.intern(writtenText.data(), writtenText.size(), writtenText.data() + writtenText.size());
    }
    ++k;
    return true;
  };

  for (const char* block = chunk.begin; block < chunk.end; block += 64) {
    const Masks m = masksAt(block, chunk.end, limit, delimiter);
    std::uint64_t d = m.delimiters;
    for (std::uint64_t f = m.lineFeeds; f != 0; f &= f - 1) {
      const std::uint64_t before = (f & (~f + 1)) - 1;  // the bits below the next line feed
      note(d & before, block);
      d &= ~before;
      const char* const lineFeed = block + __builtin_ctzll(f);
      if (!takeLine(lineFeed)) return false;
      lineStart = lineFeed + 1;
      delimiters = 0;
      ++line;
    }
    note(d, block);
  }
  if (lineStart < chunk.end && !takeLine(chunk.end)) return false;  // the last row has no line feed
  chunk.count = k;
  return true;
}

// Splits [begin, end) into about `wanted` chunks, each but the last ending just after a LF.
std::vector<FeedChunk> splitAtLineFeeds(const char* begin, const char* end, std::size_t wanted, std::uint64_t seed) {
  std::vector<FeedChunk> chunks;
  chunks.reserve(wanted);
  const auto size = static_cast<std::size_t>(end - begin);
  const char* start = begin;
  for (std::size_t i = 1; i <= wanted && start < end; ++i) {
    const char* stop = end;
    if (i < wanted) {
      const char* aim = begin + size / wanted * i;
      if (aim < start) aim = start;
      const void* lf = std::memchr(aim, '\n', static_cast<std::size_t>(end - aim));
      stop = lf == nullptr ? end : static_cast<const char*>(lf) + 1;
    }
    chunks.emplace_back(seed);
    chunks.back().begin = start;
    chunks.back().end = stop;
    start = stop;
  }
  return chunks;
}

}  // namespace

std::optional<FeedTable> parseFeedInChunks(std::string_view bytes, const FeedLayout& layout,
                                           const EventReadOptions& options, Progress* progress) {
  std::uint64_t lineFeeds = 0;
  auto table = parseFeedBlockInChunks(bytes, layout, BlockPlace{}, 1, lineFeeds, options, progress);
  if (table && table->table.eventDates.empty())
    return std::nullopt;  // every row skipped: the sequential reader says so
  return table;
}

std::optional<FeedTable> parseFeedBlockInChunks(std::string_view bytes, const FeedLayout& layout, BlockPlace place,
                                                std::uint64_t firstLine, std::uint64_t& lineFeeds,
                                                const EventReadOptions& options, Progress* progress) {
  // Classes from a column are the sequential reader's.
  if (layout.classColumn) return std::nullopt;
  const ChunkPlan& plan = options.chunks;
  const std::uint64_t seed = options.hashSeed != 0 ? options.hashSeed : processHashSeed();
  const std::string_view lines = blockLines(bytes, place);
  std::size_t from = 0;
  if (layout.header && place.fileStart) {
    const std::size_t lf = lines.find('\n');
    from = lf == std::string_view::npos ? lines.size() : lf + 1;
    firstLine += 1;
  }
  if (from >= lines.size()) return std::nullopt;  // no rows: the sequential reader says so
  const char* const begin = lines.data() + from;
  const char* const end = lines.data() + lines.size();
  const char* const limit = bytes.data() + bytes.size();
  const auto used = static_cast<std::size_t>(end - begin);

  const unsigned threads = plan.threads != 0 ? plan.threads : usableCores();
  const std::size_t bySize = std::max<std::size_t>(1, used / std::max<std::size_t>(1, plan.minChunkBytes));
  const std::size_t wanted =
      std::min<std::size_t>(bySize, std::size_t{threads} * std::max<std::size_t>(1, plan.chunksPerThread));
  std::vector<FeedChunk> chunks = splitAtLineFeeds(begin, end, wanted, seed);

  // Every line is at most one row: count them, and give each chunk its first line and slot.
  forEachInParallel(chunks.size(), threads, [&](std::size_t i) {
    chunks[i].lines =
        countLineFeeds(chunks[i].begin, chunks[i].end) + (i + 1 == chunks.size() && place.fileEnd ? 1 : 0);
  });
  std::size_t slots = 0;
  for (FeedChunk& chunk : chunks) {
    chunk.first = slots;
    chunk.firstLine = firstLine + slots;
    slots += chunk.lines;
  }
  lineFeeds = (from > 0 ? 1 : 0) + slots - (place.fileEnd ? 1 : 0);

  FeedTable out;
  EventTable& table = out.table;
  const bool weighted = layout.weight.has_value();
  if (weighted) table.codes.setWeighted();
  const bool keepWritten = layout.writtenSource.has_value();
  if (keepWritten) table.eventWritten.resize(slots);
  forEachInParallel(4, slots > (std::size_t{1} << 20) ? 4 : 1, [&](std::size_t column) {
    switch (column) {
      case 0:
        table.eventDates.resize(slots);
        break;
      case 1:
        table.eventSources.resize(slots);
        break;
      case 2:
        table.eventTargets.resize(slots);
        break;
      default:
        table.eventCodes.resize(slots);
        break;
    }
  });

  std::atomic<bool> givenUp{false};
  forEachInParallel(chunks.size(), threads, [&](std::size_t i) {
    if (givenUp.load(std::memory_order_relaxed)) return;
    const bool read = weighted ? readFeedChunk<true>(chunks[i], table, layout, limit, options.skipBadRows, givenUp)
                               : readFeedChunk<false>(chunks[i], table, layout, limit, options.skipBadRows, givenUp);
    if (!read) {
      givenUp.store(true, std::memory_order_relaxed);
      return;
    }
    if (progress != nullptr) progress->addDone(static_cast<std::uint64_t>(chunks[i].end - chunks[i].begin));
  });
  if (givenUp.load()) return std::nullopt;

  // Merge the chunks' tables in chunk order: ids in the order of the first event in the file.
  Interner actors(seed);
  Interner codeKeys(seed);
  std::vector<std::vector<ActorId>> actorMerged(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    FeedChunk& chunk = chunks[i];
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
      if (id == before) {
        if (weighted) {
          std::string_view code, weightText;
          splitWeightedKey(key, code, weightText);
          float weight = 0.0f;
          if (readWeight(weightText, weight)) return std::nullopt;  // the sequential reader words it
          table.codes.addWeighted(code, codeFieldValue(code), weightText, weight,
                                  chunk.codeLines[static_cast<std::size_t>(c)]);
        } else {
          table.codes.add(key, codeFieldValue(key));
        }
      }
      chunk.codeIds[static_cast<std::size_t>(c)] = id;
    }
  }
  // A single chunk's ids are already those of the table: its texts are taken as they are.
  const bool oneChunk = chunks.size() == 1;
  if (keepWritten && oneChunk) table.writtenPairs = chunks.front().written.texts();
  if (keepWritten && !oneChunk) {
    Interner writtenKeys(seed);
    for (FeedChunk& chunk : chunks) {
      const TextPool& local = chunk.written.texts();
      chunk.writtenIds.resize(static_cast<std::size_t>(local.size()));
      for (std::int32_t w = 0; w < local.size(); ++w) {
        chunk.writtenIds[static_cast<std::size_t>(w)] = writtenKeys.intern(local.at(w));
      }
    }
    table.writtenPairs = writtenKeys.pool();
  }
  std::vector<ActorId> noEvents;
  table.actors = buildActorRoster(actors.pool(), noEvents, noEvents);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    FeedChunk& chunk = chunks[i];
    chunk.actorIds.resize(actorMerged[i].size());
    for (std::size_t a = 0; a < actorMerged[i].size(); ++a) {
      chunk.actorIds[a] = table.actors.find(actors.pool().at(actorMerged[i][a]));
    }
  }

  forEachInParallel(chunks.size(), threads, [&](std::size_t i) {
    const FeedChunk& chunk = chunks[i];
    ActorId* const sources = table.eventSources.data() + chunk.first;
    ActorId* const targets = table.eventTargets.data() + chunk.first;
    CodeId* const codes = table.eventCodes.data() + chunk.first;
    const ActorId* const actorIds = chunk.actorIds.data();
    const CodeId* const codeIds = chunk.codeIds.data();
    for (std::size_t k = 0; k < chunk.count; ++k) {
      if (sources[k] != kNoActor) sources[k] = actorIds[static_cast<std::size_t>(sources[k])];
      if (targets[k] != kNoActor) targets[k] = actorIds[static_cast<std::size_t>(targets[k])];
      codes[k] = codeIds[static_cast<std::size_t>(codes[k])];
    }
    if (keepWritten && !oneChunk) {
      std::int32_t* const written = table.eventWritten.data() + chunk.first;
      for (std::size_t k = 0; k < chunk.count; ++k) {
        written[k] = chunk.writtenIds[static_cast<std::size_t>(written[k])];
      }
    }
  });

  // Close the gaps that skipped rows and a header left, chunk by chunk in order.
  std::size_t taken = 0;
  for (FeedChunk& chunk : chunks) {
    if (chunk.first != taken) {
      const auto move = [&](auto& column) {
        std::memmove(column.data() + taken, column.data() + chunk.first, chunk.count * sizeof column[0]);
      };
      move(table.eventDates);
      move(table.eventSources);
      move(table.eventTargets);
      move(table.eventCodes);
      if (keepWritten) move(table.eventWritten);
    }
    taken += chunk.count;
    out.filtered += chunk.filtered;
    out.skipped.count += chunk.skipped.count;
    for (const std::uint64_t record : chunk.skipped.first) {
      if (out.skipped.first.size() < SkippedRows::kShown) out.skipped.first.push_back(record);
    }
  }
  table.eventDates.resize(taken);
  table.eventSources.resize(taken);
  table.eventTargets.resize(taken);
  table.eventCodes.resize(taken);
  if (keepWritten) table.eventWritten.resize(taken);
  return out;
}

}  // namespace tallymill
