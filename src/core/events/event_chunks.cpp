#include "events/event_chunks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/cores.h"
#include "common/parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sched.h>
#include <sys/mman.h>

#include "common/cores.h"
#include "common/parallel.h"
#include "common/text_pool.h"
#include "events/chunk_interner.h"
#include "events/date_text.h"
#include "events/event_parse.h"
#include "textfile/field_reader.h"
#include "textfile/limits.h"
#include "textfile/numbers.h"

namespace tallymill {
namespace {

// One piece of the file, from just after a line break to just after a line break (the last
// piece ends after the last record), and what reading it found.
struct Chunk {
  explicit Chunk(std::uint64_t seed) : actors(seed), codes(seed) {}
  const char* begin = nullptr;
  const char* end = nullptr;
  std::size_t first = 0;  // index of its first event in the columns
  std::size_t count = 0;  // its events: one per line
  bool blanks = false;    // whether it holds a space or a tab anywhere
  ChunkInterner actors;   // chunk-local ids, in the order the chunk met them
  ChunkInterner codes;
  std::vector<ActorId> actorIds;  // chunk-local actor id -> roster position
  std::vector<CodeId> codeIds;    // chunk-local code id -> code book id
};

// Finds, in order, the bytes that end or trouble an unquoted field of a one-record-a-line file:
// commas, line feeds, carriage returns and double quotes. The chunk is taken 64 bytes at a time
// into a bit mask of those bytes, so most bytes are looked at by a vector compare only.
class StructuralScanner {
 public:
  // Scans [begin, end); bytes up to `limit` (at or after `end`) may be read.
  StructuralScanner(const char* begin, const char* end, const char* limit)
      : block_(begin), end_(end), limit_(limit), bits_(maskOf(begin)) {}

  // The next structural byte, or `end` when none is left.
  const char* next() {
    while (bits_ == 0) {
      block_ += 64;
      if (block_ >= end_) return end_;
      bits_ = maskOf(block_);
    }
    const char* const at = block_ + __builtin_ctzll(bits_);
    bits_ &= bits_ - 1;
    return at;
  }

 private:
  // The structural bytes of [at, at + 64) that lie before end_, one bit each.
  std::uint64_t maskOf(const char* at) const {
    std::uint64_t bits;
    if (limit_ - at >= 64) {
      bits = structuralBits(at);
    } else {
      char padded[64] = {};
      std::memcpy(padded, at, static_cast<std::size_t>(limit_ - at));
      bits = structuralBits(padded);
    }
    const std::ptrdiff_t left = end_ - at;
    return left >= 64 ? bits : bits & ((std::uint64_t{1} << left) - 1);
  }

  static std::uint64_t structuralBits(const char* at) {
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i quote = _mm_set1_epi8('"');
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, lineFeed)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, carriageReturn), _mm_cmpeq_epi8(v, quote)));
      bits |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(hit))} << (16 * i);
    }
    return bits;
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
      const char c = at[i];
      bits |= std::uint64_t{c == ',' || c == '\n' || c == '\r' || c == '"'} << i;
    }
    return bits;
#endif
  }

  const char* block_;
  const char* end_;
  const char* limit_;
  std::uint64_t bits_;
};

// The line feeds in [p, end), and whether a blank (space or tab) is among the bytes.
struct LineCount {
  std::size_t lineFeeds = 0;
  bool blanks = false;
};

LineCount countLines(const char* p, const char* end) {
  LineCount out;
#if defined(__SSE2__)
  // Sixteen byte counters, each taking at most 255 blocks before they are summed.
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  __m128i blanks = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i counts = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && end - p >= 16; ++blocks, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lineFeed));
      blanks = _mm_or_si128(blanks, _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    out.lineFeeds +=
        static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
  out.blanks = _mm_movemask_epi8(blanks) != 0;
#endif
  for (; p < end; ++p) {
    out.lineFeeds += *p == '\n';
    out.blanks = out.blanks || isBlank(*p);
  }
  return out;
}

// The text of [begin, end) without blanks at either end; kTrim false when there are none.
template <bool kTrim>
inline std::string_view trimmed(const char* begin, const char* end) {
  if constexpr (kTrim) {
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
  }
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// Every chunk may meet this many distinct actor codes, and as many event codes, however short.
constexpr std::size_t kFewestDistinct = 4096;

// Reads the lines of `chunk` into the columns from chunk.first on; `limit` is the end of the
// file's bytes. False as soon as a line is not exactly four unquoted fields ended by LF or CR LF
// (or by the end of the last chunk), a date names no day, the chunk meets more distinct codes
// than it may, or another chunk has given up. Fields are trimmed of blanks only where the chunk
// holds any (kTrim).
template <bool kTrim>
bool readChunk(Chunk& chunk, EventTable& table, const char* limit, const std::atomic<bool>& givenUp) {
  std::int32_t* const dates = table.eventDates.data() + chunk.first;
  ActorId* const sources = table.eventSources.data() + chunk.first;
  ActorId* const targets = table.eventTargets.data() + chunk.first;
  CodeId* const codes = table.eventCodes.data() + chunk.first;
  const char* const end = chunk.end;
  StructuralScanner scanner(chunk.begin, end, limit);
  const char* fieldStart = chunk.begin;
  ShortKey lastDate;
  std::size_t lastDateSize = 0;
  bool haveDate = false;
  std::int32_t lastSerial = 0;
  // A chunk that meets more distinct codes than one in 16 of its lines is left to the sequential
  // reader: tables of their own in every chunk would then cost more memory than the columns.
  const auto distinctCap = static_cast<std::int32_t>(
      std::min<std::size_t>(std::max<std::size_t>(kFewestDistinct, chunk.count / 16), INT32_MAX));
  std::size_t k = 0;
  while (fieldStart < end) {
    if (k == chunk.count) return false;
    if ((k & 0xFFF) == 0 && (givenUp.load(std::memory_order_relaxed) || chunk.actors.texts().size() > distinctCap ||
                             chunk.codes.texts().size() > distinctCap)) {
      return false;
    }
    std::string_view fields[4];
    const char* const lineStart = fieldStart;
    for (int f = 0; f < 3; ++f) {
      const char* const comma = scanner.next();
      if (comma == end || *comma != ',') return false;
      fields[f] = trimmed<kTrim>(fieldStart, comma);
      fieldStart = comma + 1;
    }
    const char* const lineEnd = scanner.next();
    fields[3] = trimmed<kTrim>(fieldStart, lineEnd);
    // A line or a field beyond the limits is the sequential reader's to refuse.
    if (static_cast<std::size_t>(lineEnd - lineStart) > kLongestLine) return false;
    for (const std::string_view field : fields) {
      if (field.size() > kLongestField) return false;
    }
    if (lineEnd == end) {
      fieldStart = end;
    } else if (*lineEnd == '\n') {
      fieldStart = lineEnd + 1;
    } else if (*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') {
      scanner.next();  // the line feed
      fieldStart = lineEnd + 2;
    } else {
      return false;  // a fifth field, a quote or a lone carriage return
    }

    // Sorted files repeat each date text many times over: decode a date only when it changes.
    const std::string_view date = fields[0];
    const ShortKey dateKey = date.size() <= 16 ? shortKeyOf(date.data(), date.size(), limit) : ShortKey{};
    if (date.size() > 16 || !haveDate || dateKey.low != lastDate.low || dateKey.high != lastDate.high ||
        date.size() != lastDateSize) {
      const auto day = decodeDateText(date);
      if (!day) return false;
      lastDate = dateKey;
      lastDateSize = date.size();
      lastSerial = day->serial();
      haveDate = true;
    }
    dates[k] = lastSerial;
    sources[k] = chunk.actors.intern(fields[1].data(), fields[1].size(), limit);
    targets[k] = chunk.actors.intern(fields[2].data(), fields[2].size(), limit);
    codes[k] = chunk.codes.intern(fields[3].data(), fields[3].size(), limit);
    ++k;
  }
  return k == chunk.count;
}

// Sizes a column of `n` entries. The memory of a large column is asked for in large pages
// first, which makes its first writing several times cheaper; the kernel may refuse the hint.
template <class Column>
void sizeColumn(Column& column, std::size_t n) {
  column.reserve(n);
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto from = (reinterpret_cast<std::uintptr_t>(column.data()) + kLargePage - 1) & ~(kLargePage - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(column.data() + n)) & ~(kLargePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
  column.resize(n);
}

// Splits [begin, end) into about `wanted` chunks, each but the last ending just after a LF.
std::vector<Chunk> splitAtLineFeeds(const char* begin, const char* end, std::size_t wanted, std::uint64_t seed) {
  std::vector<Chunk> chunks;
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

std::optional<EventTable> parseEventLinesInChunks(std::string_view bytes, const EventReadOptions& options,
                                                  Progress* progress) {
  if (detectLayout(bytes) == EventLayout::kCoderTabs) return std::nullopt;
  return parseEventLineBlock(bytes, BlockPlace{}, options, progress);
}

std::optional<EventTable> parseEventLineBlock(std::string_view bytes, BlockPlace place, const EventReadOptions& options,
                                              Progress* progress) {
  const ChunkPlan& plan = options.chunks;
  const std::uint64_t seed = options.hashSeed != 0 ? options.hashSeed : processHashSeed();
  if (place.fileStart) bytes = withoutByteOrderMark(bytes);
  // Blank lines and blanks after the last record are no records. A block inside the file ends
  // just after a line feed, and its every line must be a record.
  std::size_t used = bytes.size();
  if (place.fileEnd) {
    while (used > 0 && isBlankOrBreak(bytes[used - 1])) --used;
  }
  if (used == 0) return std::nullopt;
  const char* const begin = bytes.data();
  const char* const end = begin + used;

  const unsigned threads = plan.threads != 0 ? plan.threads : usableCores();
  const std::size_t bySize = std::max<std::size_t>(1, used / std::max<std::size_t>(1, plan.minChunkBytes));
  const std::size_t wanted =
      std::min<std::size_t>(bySize, std::size_t{threads} * std::max<std::size_t>(1, plan.chunksPerThread));
  std::vector<Chunk> chunks = splitAtLineFeeds(begin, end, wanted, seed);

  // Every line is one record: count them, and give each chunk its place in the columns.
  forEachInParallel(chunks.size(), threads, [&](std::size_t i) {
    Chunk& chunk = chunks[i];
    const LineCount lines = countLines(chunk.begin, chunk.end);
    chunk.count = lines.lineFeeds + (i + 1 == chunks.size() && place.fileEnd ? 1 : 0);
    chunk.blanks = lines.blanks;
  });
  std::size_t events = 0;
  for (Chunk& chunk : chunks) {
    chunk.first = events;
    events += chunk.count;
  }

  // The four columns are sized on four threads: sizing writes each column once.
  EventTable table;
  forEachInParallel(4, events > (std::size_t{1} << 20) ? 4 : 1, [&](std::size_t column) {
    switch (column) {
      case 0:
        sizeColumn(table.eventDates, events);
        break;
      case 1:
        sizeColumn(table.eventSources, events);
        break;
      case 2:
        sizeColumn(table.eventTargets, events);
        break;
      default:
        sizeColumn(table.eventCodes, events);
        break;
    }
  });

  std::atomic<bool> givenUp{false};
  forEachInParallel(chunks.size(), threads, [&](std::size_t i) {
    if (givenUp.load(std::memory_order_relaxed)) return;
    const char* const limit = bytes.data() + bytes.size();
    const bool read = chunks[i].blanks ? readChunk<true>(chunks[i], table, limit, givenUp)
                                       : readChunk<false>(chunks[i], table, limit, givenUp);
    if (!read) {
      givenUp.store(true, std::memory_order_relaxed);
      return;
    }
    if (progress != nullptr) progress->addDone(static_cast<std::uint64_t>(chunks[i].end - chunks[i].begin));
  });
  if (givenUp.load()) return std::nullopt;

  // Merge the chunks' codes in chunk order: a code's id is the order of its first event in the
  // file, and the roster holds every actor once, sorted.
  Interner actors(seed);
  Interner codeSpellings(seed);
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
      const std::string_view code = localCodes.at(c);
      const std::int32_t before = codeSpellings.pool().size();
      const CodeId id = codeSpellings.intern(code);
      if (id == before) {
        // A new spelling: note its whole-number value; an empty code field is the number 0.
        table.codes.add(code, codeFieldValue(code));
      }
      chunk.codeIds[static_cast<std::size_t>(c)] = id;
    }
  }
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
    ActorId* const sources = table.eventSources.data() + chunk.first;
    ActorId* const targets = table.eventTargets.data() + chunk.first;
    CodeId* const codes = table.eventCodes.data() + chunk.first;
    const ActorId* const actorIds = chunk.actorIds.data();
    const CodeId* const codeIds = chunk.codeIds.data();
    for (std::size_t k = 0; k < chunk.count; ++k) {
      sources[k] = actorIds[static_cast<std::size_t>(sources[k])];
      targets[k] = actorIds[static_cast<std::size_t>(targets[k])];
      codes[k] = codeIds[static_cast<std::size_t>(codes[k])];
    }
  });
  return table;
}

}  // namespace tallymill
