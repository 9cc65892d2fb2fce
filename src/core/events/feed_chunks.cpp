#include "events/feed_chunks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text_pool.h"
#include "events/chunk_interner.h"
#include "events/date_text.h"
#include "events/line_chunks.h"
#include "textfile/limits.h"
#include "textfile/numbers.h"

namespace tallymill {
namespace {

// One piece of the rows, from just after a line feed to just after a line feed (the last piece
// ends with the last row), and what reading it found besides what every chunk finds. The codes
// of a weighted read are the keys of code and weight; of a read with a class column, the keys
// of the class text and that code key.
struct FeedChunk : LineChunk {
  explicit FeedChunk(std::uint64_t seed) : LineChunk(seed), written(seed) {}
  SkippedRows skipped;
  std::uint64_t filtered = 0;            // rows the row filters left out
  ChunkInterner written;                 // the actors as written, where the layout keeps them
  std::vector<std::int32_t> writtenIds;  // chunk-local written id -> the table's
  std::vector<std::uint64_t> codeLines;  // a weighted read's: the line of each code's first row
  std::string classedKey;                // scratch for the key of a row's class and code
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

// Every chunk may meet this many distinct actors, and as many codes, however short; more only
// in proportion to its bytes.
constexpr std::size_t kFewestDistinct = 4096;
constexpr std::size_t kBytesPerDistinct = 512;

// Room for the key of a row's code and weight, or of its pair as written.
struct KeyScratch {
  std::string text;
  char buffer[128];
};

// The chunk's id of the key of `code` and `weight` (an empty weight where it is missing); a
// new one notes the line of its first row.
inline CodeId internWeighted(FeedChunk& chunk, std::string_view code, std::string_view weight, std::uint64_t line,
                             KeyScratch& key, const std::string_view* classText) {
  if (isMissingValue(weight)) weight = {};
  key.text.clear();
  if (classText != nullptr) {
    chunk.classedKey.clear();
    appendWeightedKey(chunk.classedKey, code, weight);
    appendClassedKey(key.text, *classText, chunk.classedKey);
  } else {
    appendWeightedKey(key.text, code, weight);
  }
  CodeId id;
  if (key.text.size() + 16 <= sizeof key.buffer) {
    std::memcpy(key.buffer, key.text.data(), key.text.size());
    id = chunk.codes.intern(key.buffer, key.text.size(), key.buffer + sizeof key.buffer);
  } else {
    id = chunk.codes.intern(key.text.data(), key.text.size(), key.text.data() + key.text.size());
  }
  // Ids come in first-seen order: a new one is the next to note.
  if (static_cast<std::size_t>(id) == chunk.codeLines.size()) chunk.codeLines.push_back(line);
  return id;
}

// The chunk's id of the row's pair as written beside the pair as coded.
template <class Field>
inline std::int32_t internWritten(FeedChunk& chunk, const FeedLayout& layout, const Field& field, std::string& text) {
  const std::string_view ws = field(*layout.writtenSource);
  const std::string_view wt = field(*layout.writtenTarget);
  std::string_view ls = field(layout.source), lt = field(layout.target);
  if (layout.country) ls = firstCountry(ls), lt = firstCountry(lt);
  writtenKey(text, isMissingValue(ws) ? nullptr : &ws, isMissingValue(wt) ? nullptr : &wt,
             isMissingValue(ls) ? nullptr : &ls, isMissingValue(lt) ? nullptr : &lt);
  return chunk.written.intern(text.data(), text.size(), text.data() + text.size());
}

// Reads the lines of `chunk` into the columns from chunk.first on. False as soon as the chunk
// gives up (see feed_chunks.h) or another chunk has.
template <bool kWeighted>
bool readFeedChunk(FeedChunk& chunk, EventTable& table, const FeedLayout& layout, const char* limit, bool skipBadRows,
                   std::uint64_t firstLine, const std::atomic<bool>& givenUp) {
  std::int32_t* const dates = table.eventDates.data() + chunk.first;
  ActorId* const sources = table.eventSources.data() + chunk.first;
  ActorId* const targets = table.eventTargets.data() + chunk.first;
  CodeId* const codes = table.eventCodes.data() + chunk.first;
  const bool keepWritten = layout.writtenSource.has_value();
  std::int32_t* const written = keepWritten ? table.eventWritten.data() + chunk.first : nullptr;
  const std::vector<BoundFilter>& filters = layout.filters;
  const char delimiter = layout.delimiter;
  const bool unquote = layout.unquote;
  const bool country = layout.country;
  const bool classed = layout.classColumn.has_value();
  const std::uint32_t wanted = layout.lastUsed() + 1;  // the delimiters whose places are noted
  const auto distinctCap = static_cast<std::int32_t>(std::min<std::size_t>(
      std::max(kFewestDistinct, static_cast<std::size_t>(chunk.end - chunk.begin) / kBytesPerDistinct), INT32_MAX));
  std::vector<const char*> at(wanted);
  const char* lineStart = chunk.begin;
  std::uint64_t delimiters = 0;  // met in the current line
  std::uint64_t line = firstLine;
  std::size_t k = 0;
  std::size_t rows = 0;  // rows looked at, taken or skipped
  std::string_view lastDate;
  std::int32_t lastSerial = 0;
  bool haveDate = false;
  KeyScratch key;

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
        (layout.weight && field(*layout.weight).size() > kLongestField) ||
        (classed && field(*layout.classColumn).size() > kLongestField)) {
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
      const std::string_view classText = classed ? field(*layout.classColumn) : std::string_view();
      codeId = internWeighted(chunk, code, field(*layout.weight), line, key, classed ? &classText : nullptr);
    } else if (classed) {
      key.text.clear();
      appendClassedKey(key.text, field(*layout.classColumn), code);
      codeId = chunk.codes.intern(key.text.data(), key.text.size(), key.text.data() + key.text.size());
    } else {
      codeId = chunk.codes.intern(code.data(), code.size(), limit);
    }
    dates[k] = lastSerial;
    sources[k] = actor(layout.source);
    targets[k] = actor(layout.target);
    codes[k] = codeId;
    if (keepWritten) written[k] = internWritten(chunk, layout, field, key.text);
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

// The row reader of a feed under its layout (events/line_chunks.h).
class FeedLines {
 public:
  using Chunk = FeedChunk;
  static constexpr bool kBlanks = false;
  static constexpr bool kMayLackActor = true;
  static constexpr bool kLargePages = false;

  FeedLines(const FeedLayout& layout, const char* limit, bool skipBadRows, std::uint64_t firstLine, std::uint64_t seed)
      : layout_(layout),
        limit_(limit),
        skipBadRows_(skipBadRows),
        firstLine_(firstLine),
        seed_(seed),
        weighted_(layout.weight.has_value()),
        classed_(layout.classColumn.has_value()),
        keepWritten_(layout.writtenSource.has_value()) {}

  void size(EventTable& table, std::size_t slots) const {
    if (weighted_) table.codes.setWeighted();
    if (classed_) table.codes.setClassed();
    if (keepWritten_) table.eventWritten.resize(slots);
  }
  // A chunk's first line is the line of its first slot: every line is one slot.
  bool read(Chunk& chunk, EventTable& table, const std::atomic<bool>& givenUp) const {
    const std::uint64_t first = firstLine_ + chunk.first;
    return weighted_ ? readFeedChunk<true>(chunk, table, layout_, limit_, skipBadRows_, first, givenUp)
                     : readFeedChunk<false>(chunk, table, layout_, limit_, skipBadRows_, first, givenUp);
  }
  bool addCode(EventTable& table, std::string_view key, const Chunk& chunk, std::int32_t local) const {
    // A class column's key is the class text, then the key of the code (both length-prefixed
    // in front, as a weighted key is).
    std::string_view classText;
    if (classed_) splitWeightedKey(key, classText, key);
    if (!weighted_) {
      table.codes.add(key, codeFieldValue(key));
    } else {
      std::string_view code, weightText;
      splitWeightedKey(key, code, weightText);
      float weight = 0.0f;
      if (readWeight(weightText, weight)) return false;  // the sequential reader words it
      table.codes.addWeighted(code, codeFieldValue(code), weightText, weight,
                              chunk.codeLines[static_cast<std::size_t>(local)]);
    }
    if (classed_) table.codes.addClass(classText);
    return true;
  }
  // A single chunk's ids are already those of the table: its texts are taken as they are.
  void merge(std::vector<Chunk>& chunks, EventTable& table) {
    oneChunk_ = chunks.size() == 1;
    if (!keepWritten_) return;
    if (oneChunk_) {
      table.writtenPairs = chunks.front().written.texts();
      return;
    }
    Interner writtenKeys(seed_);
    for (FeedChunk& chunk : chunks) {
      const TextPool& local = chunk.written.texts();
      chunk.writtenIds.resize(static_cast<std::size_t>(local.size()));
      for (std::int32_t w = 0; w < local.size(); ++w) {
        chunk.writtenIds[static_cast<std::size_t>(w)] = writtenKeys.intern(local.at(w));
      }
    }
    table.writtenPairs = writtenKeys.pool();
  }
  void rewrite(const Chunk& chunk, EventTable& table) const {
    if (!keepWritten_ || oneChunk_) return;
    std::int32_t* const written = table.eventWritten.data() + chunk.first;
    for (std::size_t k = 0; k < chunk.count; ++k) {
      written[k] = chunk.writtenIds[static_cast<std::size_t>(written[k])];
    }
  }

 private:
  const FeedLayout& layout_;
  const char* limit_;
  bool skipBadRows_;
  std::uint64_t firstLine_;
  std::uint64_t seed_;
  bool weighted_;
  bool classed_;
  bool keepWritten_;
  bool oneChunk_ = false;
};

// Closes the gaps that skipped rows left, chunk by chunk in order, and gathers what the chunks
// counted.
void closeGaps(std::vector<FeedChunk>& chunks, bool keepWritten, FeedTable& out) {
  EventTable& table = out.table;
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
  FeedLines reader(layout, bytes.data() + bytes.size(), options.skipBadRows, firstLine, seed);
  FeedTable out;
  std::vector<FeedChunk> chunks;
  if (!readLinesInChunks(begin, end, place.fileEnd, options.chunks, seed, progress, reader, out.table, chunks)) {
    return std::nullopt;
  }
  std::size_t slots = 0;
  for (const FeedChunk& chunk : chunks) slots += chunk.lines;
  lineFeeds = (from > 0 ? 1 : 0) + slots - (place.fileEnd ? 1 : 0);
  closeGaps(chunks, layout.writtenSource.has_value(), out);
  return out;
}

}  // namespace tallymill
