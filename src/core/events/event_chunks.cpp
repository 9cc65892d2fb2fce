#include "events/event_chunks.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text_pool.h"
#include "events/chunk_interner.h"
#include "events/date_text.h"
#include "events/event_parse.h"
#include "events/line_chunks.h"
#include "textfile/field_reader.h"
#include "textfile/limits.h"
#include "textfile/numbers.h"

namespace tallymill {
namespace {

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

// The text of [begin, end) without blanks at either end; kTrim false when there are none.
template <bool kTrim>
inline std::string_view trimmed(const char* begin, const char* end) {
  if constexpr (kTrim) {
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
  }
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// The id of a field's code in a chunk's table; `limit` is the end of the file's bytes. Codes are
// short, and nearly always 16 bytes from a field's start lie within the bytes.
[[gnu::always_inline]] inline std::int32_t internField(ChunkInterner& table, std::string_view field,
                                                       const char* limit) {
  return field.size() <= 16 && limit - field.data() >= 16 ? table.internShort(field.data(), field.size(), limit)
                                                          : table.internOutOfLine(field.data(), field.size(), limit);
}

// Every chunk may meet this many distinct actor codes, and as many event codes, however short.
constexpr std::size_t kFewestDistinct = 4096;

// Reads the lines of `chunk` into the columns from chunk.first on; `limit` is the end of the
// file's bytes. False as soon as a line is not exactly four unquoted fields ended by LF or CR LF
// (or by the end of the last chunk), a date names no day, the chunk meets more distinct codes
// than it may, or another chunk has given up. Fields are trimmed of blanks only where the chunk
// holds any (kTrim).
template <bool kTrim>
bool readChunk(LineChunk& chunk, EventTable& table, const char* limit, const std::atomic<bool>& givenUp) {
  std::int32_t* const dates = table.eventDates.data() + chunk.first;
  ActorId* const sources = table.eventSources.data() + chunk.first;
  ActorId* const targets = table.eventTargets.data() + chunk.first;
  CodeId* const codes = table.eventCodes.data() + chunk.first;
  const char* const end = chunk.end;
  StructuralScanner scanner(chunk.begin, end, limit);
  const char* fieldStart = chunk.begin;
  ShortKey lastDate;
  std::size_t lastDateSize = 17;  // no date of at most 16 bytes: the first date is decoded
  std::int32_t lastSerial = 0;
  // A chunk that meets more distinct codes than one in 16 of its lines is left to the sequential
  // reader: tables of their own in every chunk would then cost more memory than the columns.
  const auto distinctCap = static_cast<std::int32_t>(
      std::min<std::size_t>(std::max<std::size_t>(kFewestDistinct, chunk.lines / 16), INT32_MAX));
  std::size_t k = 0;
  while (fieldStart < end) {
    if (k == chunk.lines) return false;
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
    // A line or a field beyond the limits is the sequential reader's to refuse; the fields of a
    // line no longer than the longest field are none of them longer.
    if (static_cast<std::size_t>(lineEnd - lineStart) > kLongestField) {
      if (static_cast<std::size_t>(lineEnd - lineStart) > kLongestLine) return false;
      for (const std::string_view field : fields) {
        if (field.size() > kLongestField) return false;
      }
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
    if (date.size() > 16 || dateKey.low != lastDate.low || dateKey.high != lastDate.high ||
        date.size() != lastDateSize) {
      const auto day = decodeDateText(date);
      if (!day) return false;
      lastDate = dateKey;
      lastDateSize = date.size();
      lastSerial = day->serial();
    }
    dates[k] = lastSerial;
    sources[k] = internField(chunk.actors, fields[1], limit);
    targets[k] = internField(chunk.actors, fields[2], limit);
    codes[k] = internField(chunk.codes, fields[3], limit);
    ++k;
  }
  chunk.count = k;
  return k == chunk.lines;
}

// The row reader of a one-record-a-line classic file (events/line_chunks.h).
class ClassicLines {
 public:
  using Chunk = LineChunk;
  static constexpr bool kBlanks = true;
  static constexpr bool kMayLackActor = false;
  static constexpr bool kLargePages = true;

  explicit ClassicLines(const char* limit) : limit_(limit) {}

  void size(EventTable& /*table*/, std::size_t /*slots*/) {}
  bool read(Chunk& chunk, EventTable& table, const std::atomic<bool>& givenUp) const {
    return chunk.blanks ? readChunk<true>(chunk, table, limit_, givenUp)
                        : readChunk<false>(chunk, table, limit_, givenUp);
  }
  // A new spelling: note its whole-number value; an empty code field is the number 0.
  static bool addCode(EventTable& table, std::string_view code, const Chunk& /*chunk*/, std::int32_t /*local*/) {
    table.codes.add(code, codeFieldValue(code));
    return true;
  }
  void merge(std::vector<Chunk>& /*chunks*/, EventTable& /*table*/) {}
  void rewrite(const Chunk& /*chunk*/, EventTable& /*table*/) const {}

 private:
  const char* limit_;
};

}  // namespace

std::optional<EventTable> parseEventLinesInChunks(std::string_view bytes, const EventReadOptions& options,
                                                  Progress* progress) {
  if (detectLayout(bytes) == EventLayout::kCoderTabs) return std::nullopt;
  return parseEventLineBlock(bytes, BlockPlace{}, options, progress);
}

std::optional<EventTable> parseEventLineBlock(std::string_view bytes, BlockPlace place, const EventReadOptions& options,
                                              Progress* progress, std::uint64_t* lineBreaks) {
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
  ClassicLines lines(bytes.data() + bytes.size());
  EventTable table;
  std::vector<LineChunk> chunks;
  if (!readLinesInChunks(begin, begin + used, place.fileEnd, options.chunks, seed, progress, lines, table, chunks)) {
    return std::nullopt;
  }
  if (lineBreaks != nullptr) {
    // Every line read is one event, and every one of them but a file's last ends at a LF or a
    // CR LF (a lone CR is never taken); the blanks and breaks cut off a file's end follow.
    std::uint64_t breaks = table.eventDates.size() - (place.fileEnd ? 1U : 0U);
    for (std::size_t i = used; i < bytes.size(); ++i) {
      breaks += bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) ? 1U : 0U;
    }
    *lineBreaks = breaks;
  }
  return table;
}

}  // namespace tallymill
