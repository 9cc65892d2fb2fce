#include "events/feed_chunks.h"

#include <algorithm>
#include <array>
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

// The pairs of actors as written that one chunk meets, to chunk-local ids in first-seen order,
// with their texts (writtenKey()). A pair is found by four ids: of the source and the target as
// written, each numbered here as the chunk's actors are (a short text compared as two words, in
// place), and of the source and the target at the level of the dyads, the chunk's actor ids. A
// row so costs two look-ups in a small table and one of four ids, not the hash of a long text.
class WrittenPairs {
 public:
  explicit WrittenPairs(std::uint64_t seed) : names_(seed), seed_(seed ^ 0x5851F42D4C957F2DULL) {
    slots_.assign(std::size_t{1} << 10, Slot{});
  }

  //! The id of an actor as written, read in bytes that end at `limit`; -1 for a missing one.
  [[gnu::always_inline]] std::int32_t name(std::string_view s, const char* limit) {
    return isMissingValue(s) ? -1 : names_.intern(s.data(), s.size(), limit);
  }
  //! The id of the pair of the source and target as written (name()) with the chunk's ids of
  //! the actors at the level of the dyads (kNoActor for a missing one); a pair met for the first
  //! time is spelled by spell(text).
  template <class Spell>
  [[gnu::always_inline]] std::int32_t intern(std::int32_t source, ActorId levelSource, std::int32_t target,
                                             ActorId levelTarget, std::string& text, Spell&& spell) {
    const std::uint64_t sources =
        (std::uint64_t{static_cast<std::uint32_t>(source)} << 32) | static_cast<std::uint32_t>(levelSource);
    const std::uint64_t targets =
        (std::uint64_t{static_cast<std::uint32_t>(target)} << 32) | static_cast<std::uint32_t>(levelTarget);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slotOf(sources, targets) & mask;
    for (; slots_[i].id >= 0; i = (i + 1) & mask) {
      if (slots_[i].sources == sources && slots_[i].targets == targets) return slots_[i].id;
    }
    spell(text);
    const std::int32_t id = pairs_.append(text);
    slots_[i] = Slot{sources, targets, id};
    if (static_cast<std::size_t>(pairs_.size()) * 2 > slots_.size()) grow();
    return id;
  }
  //! The pairs met, by local id.
  const TextPool& texts() const noexcept { return pairs_; }

 private:
  struct Slot {
    std::uint64_t sources = 0, targets = 0;  // the ids of each side, as written and at the level
    std::int32_t id = -1;                    // -1: free
  };
  std::size_t slotOf(std::uint64_t sources, std::uint64_t targets) const {
    return static_cast<std::size_t>(mixBits(mixBits(sources ^ seed_) ^ targets));
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id < 0) continue;
      std::size_t i = slotOf(slot.sources, slot.targets) & mask;
      while (slots_[i].id >= 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  ChunkInterner names_;
  std::uint64_t seed_;
  std::vector<Slot> slots_;
  TextPool pairs_;
};

// One piece of the rows, from just after a line feed to just after a line feed (the last piece
// ends with the last row), and what reading it found besides what every chunk finds. The codes
// of a weighted read are the keys of code and weight; of a read with a class column, the keys
// of the class text and that code key.
struct FeedChunk : LineChunk {
  explicit FeedChunk(std::uint64_t seed) : LineChunk(seed), written(seed) {}
  SkippedRows skipped;
  std::uint64_t filtered = 0;            // rows the row filters left out
  WrittenPairs written;                  // the actors as written, where the layout keeps them
  std::vector<std::int32_t> writtenIds;  // chunk-local written id -> the table's
  std::vector<std::uint64_t> codeLines;  // a weighted read's: the line of each code's first row
  std::string classedKey;                // scratch for the key of a row's class and code
  std::uint64_t lineFeeds = 0;           // the line feeds the reader met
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

// The bits set in `x`. Where the processor counts them in one instruction, the row reader is
// compiled a second time to use it (see readFeedChunk).
[[gnu::always_inline]] inline unsigned bitsSet(std::uint64_t x) {
  return static_cast<unsigned>(__builtin_popcountll(x));
}

// The first line feed in [p, end), or `end`; `count` is set to the bytes equal to `c` before it.
[[gnu::always_inline]] inline const char* countToLineFeed(const char* p, const char* end, char c,
                                                          std::uint64_t& count) {
  std::uint64_t n = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i wanted = _mm_set1_epi8(c);
  // 64 bytes at a time while none is a line feed, into sixteen byte counters, each taking at
  // most four a round and summed before they can overflow.
  bool found = false;
  while (!found && end - p >= 64) {
    __m128i counts = _mm_setzero_si128();
    for (int rounds = 0; rounds < 63 && end - p >= 64; ++rounds, p += 64) {
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
      const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
      const __m128i breaks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v0, lf), _mm_cmpeq_epi8(v1, lf)),
                                          _mm_or_si128(_mm_cmpeq_epi8(v2, lf), _mm_cmpeq_epi8(v3, lf)));
      if (_mm_movemask_epi8(breaks) != 0) {
        found = true;
        break;
      }
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v0, wanted));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v1, wanted));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v2, wanted));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v3, wanted));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    n += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) + static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  }
  // The line feed lies in the next 64 bytes, or fewer than 64 are left: 16 at a time.
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto breaks = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    const auto hits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
    if (breaks != 0) {
      count = n + bitsSet(hits & ((breaks & (~breaks + 1)) - 1));
      return p + __builtin_ctz(breaks);
    }
    n += bitsSet(hits);
  }
#endif
  for (; p < end && *p != '\n'; ++p) n += *p == c ? 1 : 0;
  count = n;
  return p;
}

// Every chunk may meet this many distinct actors, and as many codes, however short; more only
// in proportion to its bytes.
constexpr std::size_t kFewestDistinct = 4096;
constexpr std::size_t kBytesPerDistinct = 512;

// The row length the columns of a chunk read alone are first sized for; they grow past it.
constexpr std::size_t kGuessedRowBytes = 192;

// Room for the key of a row's code and weight, or of its pair as written.
struct KeyScratch {
  std::string text;
  char buffer[128];
};

// The chunk's id of the key of `code` and `weight` (an empty weight where it is missing); a
// new one notes the line of its first row.
CodeId internWeightedKey(FeedChunk& chunk, std::string_view code, std::string_view weight, std::uint64_t line,
                         KeyScratch& key, const std::string_view* classText) {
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

// The same, the key of a short code and weight without a class written in place (the key
// appendWeightedKey makes: the code's length in one byte, the code, the weight), each copied
// as sixteen bytes where `limit`, the end of the bytes they lie in, allows it.
[[gnu::always_inline]] inline CodeId internWeighted(FeedChunk& chunk, std::string_view code, std::string_view weight,
                                                    std::uint64_t line, KeyScratch& key,
                                                    const std::string_view* classText, const char* limit) {
  if (isMissingValue(weight)) weight = {};
  if (classText != nullptr || code.size() > 16 || weight.size() > 16 || limit - code.data() < 16 ||
      (!weight.empty() && limit - weight.data() < 16)) {
    return internWeightedKey(chunk, code, weight, line, key, classText);
  }
  key.buffer[0] = static_cast<char>(code.size());
  std::memcpy(key.buffer + 1, code.data(), 16);
  if (!weight.empty()) std::memcpy(key.buffer + 1 + code.size(), weight.data(), 16);
  const CodeId id = chunk.codes.intern(key.buffer, 1 + code.size() + weight.size(), key.buffer + sizeof key.buffer);
  if (static_cast<std::size_t>(id) == chunk.codeLines.size()) chunk.codeLines.push_back(line);
  return id;
}

// The chunk's id of the row's pair as written beside the pair as coded, whose actors have the
// chunk's ids `source` and `target`; the fields lie in bytes that end at `limit`.
template <class Field>
inline std::int32_t internWritten(FeedChunk& chunk, const FeedLayout& layout, const Field& field, std::string& text,
                                  ActorId source, ActorId target, const char* limit) {
  const std::string_view ws = field(*layout.writtenSource);
  const std::string_view wt = field(*layout.writtenTarget);
  return chunk.written.intern(chunk.written.name(ws, limit), source, chunk.written.name(wt, limit), target, text,
                              [&](std::string& out) {
                                std::string_view ls = field(layout.source), lt = field(layout.target);
                                if (layout.country) ls = firstCountry(ls), lt = firstCountry(lt);
                                writtenKey(out, isMissingValue(ws) ? nullptr : &ws, isMissingValue(wt) ? nullptr : &wt,
                                           isMissingValue(ls) ? nullptr : &ls, isMissingValue(lt) ? nullptr : &lt);
                              });
}

// Two fields of up to eight bytes each, both with eight bytes readable from their starts, are
// compared as words; others byte by byte.
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b, const char* limit) {
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  if (n <= 8 && limit - a.data() >= 8 && limit - b.data() >= 8) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a.data(), 8);
    std::memcpy(&y, b.data(), 8);
    const std::uint64_t keep = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    return ((x ^ y) & keep) == 0;
  }
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

// firstCountry (events/event_formats.h) without a library call for the short fields of a row.
[[gnu::always_inline]] inline std::string_view countryOf(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ';') continue;
    s = s.substr(0, i);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  }
  return s;
}

// The days of the short dates a chunk met last, by the date's text: feed rows come in rough
// date order, but not in runs of one date (GDELT's rows mix the day's events with earlier ones).
class RecentDays {
 public:
  // Whether `date` is held; its day is then in `serial`.
  [[gnu::always_inline]] bool find(std::string_view date, const char* limit, std::int32_t& serial) const {
    std::uint64_t word = 0;
    if (!wordOf(date, limit, word)) return false;
    const Slot& slot = slots_[slotOf(word)];
    if (slot.size != date.size() || slot.word != word) return false;
    serial = slot.serial;
    return true;
  }
  void keep(std::string_view date, const char* limit, std::int32_t serial) {
    std::uint64_t word = 0;
    if (wordOf(date, limit, word)) slots_[slotOf(word)] = Slot{word, serial, static_cast<std::uint32_t>(date.size())};
  }

 private:
  struct Slot {
    std::uint64_t word = 0;
    std::int32_t serial = 0;
    std::uint32_t size = 0;  // 0: no date held
  };
  static constexpr unsigned kBits = 10;
  // The text of a date of one to eight bytes, with eight readable, as a word.
  [[gnu::always_inline]] static bool wordOf(std::string_view date, const char* limit, std::uint64_t& word) {
    const std::size_t n = date.size();
    if (n == 0 || n > 8 || limit - date.data() < 8) return false;
    std::memcpy(&word, date.data(), 8);
    if (n < 8) word &= (std::uint64_t{1} << (8 * n)) - 1;
    return true;
  }
  static std::size_t slotOf(std::uint64_t word) {
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ULL) >> (64 - kBits));
  }
  std::array<Slot, std::size_t{1} << kBits> slots_{};
};

// Where a chunk writes its events: the columns from its first slot on, with room for `room`
// events. The one chunk of a block read on one thread grows its columns as it goes (it does not
// count its lines first); a chunk among several has room for all its lines.
struct RowColumns {
  RowColumns(EventTable& t, std::size_t f, std::size_t r, bool w, bool g)
      : table(t), first(f), room(r), keepWritten(w), growable(g) {
    point();
  }
  void point() {
    dates = table.eventDates.data() + first;
    sources = table.eventSources.data() + first;
    targets = table.eventTargets.data() + first;
    codes = table.eventCodes.data() + first;
    written = keepWritten ? table.eventWritten.data() + first : nullptr;
  }
  // Doubles the room of a growable chunk, which is alone in the columns.
  void grow() {
    room = std::max<std::size_t>(2 * room, 1024);
    table.eventDates.resize(room);
    table.eventSources.resize(room);
    table.eventTargets.resize(room);
    table.eventCodes.resize(room);
    if (keepWritten) table.eventWritten.resize(room);
    point();
  }
  EventTable& table;
  std::size_t first;
  std::size_t room;
  bool keepWritten;
  bool growable;
  std::int32_t* dates = nullptr;
  ActorId* sources = nullptr;
  ActorId* targets = nullptr;
  CodeId* codes = nullptr;
  std::int32_t* written = nullptr;
};

// The delimiters of a row whose places the reader notes: those that bound a field the layout
// reads. For every delimiter index d below `wanted`, next[d] is the first such index at or after
// d (`wanted` when none is left).
struct NotedDelimiters {
  explicit NotedDelimiters(const FeedLayout& layout) : wanted(layout.lastUsed() + 1), next(wanted + 1, wanted) {
    std::vector<bool> noted(wanted, false);
    const auto field = [&](std::uint32_t i) {
      if (i > 0) noted[i - 1] = true;
      if (i < wanted) noted[i] = true;
    };
    field(layout.date), field(layout.source), field(layout.target), field(layout.code);
    if (layout.weight) field(*layout.weight);
    if (layout.classColumn) field(*layout.classColumn);
    if (layout.writtenSource) field(*layout.writtenSource), field(*layout.writtenTarget);
    for (const BoundFilter& f : layout.filters) field(f.column);
    for (std::uint32_t d = wanted; d-- > 0;) next[d] = noted[d] ? d : next[d + 1];
  }
  std::uint32_t wanted;             // the delimiters up to the last field read
  std::vector<std::uint32_t> next;  // see above
};

// Reads the lines of `chunk` into `out` (see RowColumns). run() is false as soon as the chunk
// gives up (see feed_chunks.h) or another chunk has; it sets chunk.count, and chunk.lineFeeds to
// the line feeds met.
//
// Each 64 bytes are compared at once against the delimiter and the line feed. Of a row's
// delimiters only those that bound a field read have their places noted; runs of others are
// passed a whole mask at a time by counting its bits, and after the last field read a row's
// delimiters are only counted, for the field-count check. Only the fields read are cut out.
//
// Every member is inlined into run(), itself inlined into the reader built with and without the
// processor's bit count, so that both get the whole loop.
template <bool kWeighted>
class FeedRowReader {
 public:
  FeedRowReader(FeedChunk& chunk, RowColumns& out, const FeedLayout& layout, const NotedDelimiters& noted,
                const char* limit, bool skipBadRows, std::uint64_t firstLine, const std::atomic<bool>& givenUp)
      : chunk_(chunk),
        out_(out),
        layout_(layout),
        limit_(limit),
        skipBadRows_(skipBadRows),
        givenUp_(givenUp),
        classed_(layout.classColumn.has_value()),
        wanted_(noted.wanted),
        next_(noted.next.data()),
        distinctCap_(static_cast<std::int32_t>(std::min<std::size_t>(
            std::max(kFewestDistinct, static_cast<std::size_t>(chunk.end - chunk.begin) / kBytesPerDistinct),
            INT32_MAX))),
        at_(wanted_),
        lineStart_(chunk.begin),
        firstLine_(firstLine),
        line_(firstLine) {}

  [[gnu::always_inline]] bool run() {
    for (const char* block = chunk_.begin; block < chunk_.end;) {
      const Masks m = masksAt(block, chunk_.end, limit_, layout_.delimiter);
      std::uint64_t d = m.delimiters;
      for (std::uint64_t f = m.lineFeeds; f != 0; f &= f - 1) {
        const std::uint64_t before = (f & (~f + 1)) - 1;  // the bits below the next line feed
        note(d & before, block);
        d &= ~before;
        const char* const lineFeed = block + __builtin_ctzll(f);
        if (!takeLine(lineFeed)) return false;
        nextLine(lineFeed);
      }
      note(d, block);
      const char* const after = block + 64;
      if (delimiters_ < wanted_ || after >= chunk_.end) {
        block = after;
        continue;
      }
      // Every field read is cut out: the rest of the line is only its delimiters, counted on the
      // way to its line feed.
      std::uint64_t more = 0;
      const char* const lineEnd = countToLineFeed(after, chunk_.end, layout_.delimiter, more);
      delimiters_ += more;
      if (lineEnd == chunk_.end) break;  // the last row, without a line feed: taken below
      if (!takeLine(lineEnd)) return false;
      nextLine(lineEnd);
      block = lineStart_;
    }
    if (lineStart_ < chunk_.end && !takeLine(chunk_.end)) return false;  // the last row has no line feed
    chunk_.count = k_;
    chunk_.lineFeeds = line_ - firstLine_;
    return true;
  }

 private:
  [[gnu::always_inline]] void nextLine(const char* lineFeed) {
    lineStart_ = lineFeed + 1;
    delimiters_ = 0;
    ++line_;
  }

  // Notes the delimiters of `mask` (bits of the 64 bytes at `block`, all in the current line).
  [[gnu::always_inline]] void note(std::uint64_t mask, const char* block) {
    while (mask != 0) {
      if (delimiters_ >= wanted_) {
        delimiters_ += bitsSet(mask);
        return;
      }
      const std::uint64_t to = next_[delimiters_];
      const std::uint64_t pass = to - delimiters_;  // delimiters before the next one noted
      if (pass > 0) {
        if (bitsSet(mask) <= pass) {
          delimiters_ += bitsSet(mask);
          return;
        }
        for (std::uint64_t i = 0; i < pass; ++i) mask &= mask - 1;
        delimiters_ = to;
        if (to >= wanted_) continue;
      }
      at_[delimiters_++] = block + __builtin_ctzll(mask);
      mask &= mask - 1;
    }
  }

  [[gnu::always_inline]] std::string_view field(std::uint32_t i, const char* end) const {
    const char* b = i == 0 ? lineStart_ : at_[i - 1] + 1;
    const char* e = i < delimiters_ ? at_[i] : end;
    return cleanField(std::string_view(b, static_cast<std::size_t>(e - b)), layout_.unquote);
  }

  // Whether the chunk goes on: checked every 4096 rows, it gives up when another chunk has or
  // when it meets more distinct texts than a chunk of its size should.
  [[gnu::always_inline]] bool goesOn() {
    if ((++rows_ & 0xFFF) != 0) return true;
    return !givenUp_.load(std::memory_order_relaxed) && chunk_.actors.texts().size() <= distinctCap_ &&
           chunk_.codes.texts().size() <= distinctCap_ && chunk_.written.texts().size() <= distinctCap_;
  }

  // A row the reader cannot take: skipped and noted when bad rows are skipped, else the end of
  // the chunk (false).
  [[gnu::always_inline]] bool badRow() {
    if (!skipBadRows_) return false;
    chunk_.skipped.add(line_);
    return true;
  }

  // The day of `date` into lastSerial_; false when it is not a date.
  [[gnu::always_inline]] bool dayOf(std::string_view date) {
    if (haveDate_ && sameText(date, lastDate_, limit_)) return true;
    if (!dates_.find(date, limit_, lastSerial_)) {
      const auto day = decodeDateText(date);
      if (!day) return false;
      lastSerial_ = day->serial();
      dates_.keep(date, limit_, lastSerial_);
    }
    lastDate_ = date;
    haveDate_ = true;
    return true;
  }

  [[gnu::always_inline]] ActorId actor(std::string_view s) {
    if (layout_.country) s = countryOf(s);
    if (isMissingValue(s)) return kNoActor;
    return chunk_.actors.intern(s.data(), s.size(), limit_);
  }

  [[gnu::always_inline]] CodeId codeOf(std::string_view code, std::string_view weight,
                                       const std::string_view& classText) {
    if constexpr (kWeighted) {
      return internWeighted(chunk_, code, weight, line_, key_, classed_ ? &classText : nullptr, limit_);
    } else if (classed_) {
      key_.text.clear();
      appendClassedKey(key_.text, classText, code);
      return chunk_.codes.intern(key_.text.data(), key_.text.size(), key_.text.data() + key_.text.size());
    } else {
      return chunk_.codes.intern(code.data(), code.size(), limit_);
    }
  }

  // Takes the line from lineStart_ to `lineEnd` (its line feed, or the end of the rows); false
  // when the chunk gives up.
  [[gnu::always_inline]] bool takeLine(const char* lineEnd) {
    if (!goesOn()) return false;
    // A line or a field beyond the limits is the sequential reader's to refuse.
    if (static_cast<std::size_t>(lineEnd - lineStart_) > kLongestLine) return false;
    const char* end = lineEnd;
    if (end > lineStart_ && end[-1] == '\r') --end;
    const bool lastEmpty = end == lineStart_ || end[-1] == layout_.delimiter;
    if (!layout_.allows(delimiters_ + 1, lastEmpty)) return badRow();
    const std::string_view date = field(layout_.date, end);
    const std::string_view source = field(layout_.source, end);
    const std::string_view target = field(layout_.target, end);
    const std::string_view code = field(layout_.code, end);
    const std::string_view weight = kWeighted ? field(*layout_.weight, end) : std::string_view();
    const std::string_view classText = classed_ ? field(*layout_.classColumn, end) : std::string_view();
    if (date.size() > kLongestField || source.size() > kLongestField || target.size() > kLongestField ||
        code.size() > kLongestField || weight.size() > kLongestField || classText.size() > kLongestField) {
      return false;
    }
    if (!dayOf(date)) return badRow();
    const std::vector<BoundFilter>& filters = layout_.filters;
    if (!filters.empty() && !allHold(filters, [&](std::uint32_t i) { return field(i, end); })) {
      ++chunk_.filtered;
      return true;
    }
    const CodeId codeId = codeOf(code, weight, classText);
    if (k_ == out_.room) {
      if (!out_.growable) return false;  // never: a chunk among several has a slot for every line
      out_.grow();
    }
    out_.dates[k_] = lastSerial_;
    out_.sources[k_] = actor(source);
    out_.targets[k_] = actor(target);
    out_.codes[k_] = codeId;
    if (out_.keepWritten) {
      out_.written[k_] = internWritten(
          chunk_, layout_, [&](std::uint32_t i) { return field(i, end); }, key_.text, out_.sources[k_],
          out_.targets[k_], limit_);
    }
    ++k_;
    return true;
  }

  FeedChunk& chunk_;
  RowColumns& out_;
  const FeedLayout& layout_;
  const char* const limit_;
  const bool skipBadRows_;
  const std::atomic<bool>& givenUp_;
  const bool classed_;
  const std::uint32_t wanted_;
  const std::uint32_t* const next_;
  const std::int32_t distinctCap_;
  std::vector<const char*> at_;  // the places of the noted delimiters, by index
  const char* lineStart_;
  std::uint64_t delimiters_ = 0;  // met in the current line
  const std::uint64_t firstLine_;
  std::uint64_t line_;
  std::size_t k_ = 0;
  std::size_t rows_ = 0;  // rows looked at, taken or skipped
  std::string_view lastDate_;
  std::int32_t lastSerial_ = 0;
  bool haveDate_ = false;
  RecentDays dates_;
  KeyScratch key_;
};

template <bool kWeighted>
[[gnu::always_inline]] inline bool readFeedRows(FeedChunk& chunk, RowColumns& out, const FeedLayout& layout,
                                                const NotedDelimiters& noted, const char* limit, bool skipBadRows,
                                                std::uint64_t firstLine, const std::atomic<bool>& givenUp) {
  FeedRowReader<kWeighted> reader(chunk, out, layout, noted, limit, skipBadRows, firstLine, givenUp);
  return reader.run();
}

template <bool kWeighted>
bool readFeedChunkPlain(FeedChunk& chunk, RowColumns& out, const FeedLayout& layout, const NotedDelimiters& noted,
                        const char* limit, bool skipBadRows, std::uint64_t firstLine,
                        const std::atomic<bool>& givenUp) {
  return readFeedRows<kWeighted>(chunk, out, layout, noted, limit, skipBadRows, firstLine, givenUp);
}

#if defined(__x86_64__) && !defined(__POPCNT__) && (defined(__GNUC__) || defined(__clang__))
#define TALLYMILL_FEED_POPCNT 1
template <bool kWeighted>
__attribute__((target("popcnt"))) bool readFeedChunkPopcnt(FeedChunk& chunk, RowColumns& out, const FeedLayout& layout,
                                                           const NotedDelimiters& noted, const char* limit,
                                                           bool skipBadRows, std::uint64_t firstLine,
                                                           const std::atomic<bool>& givenUp) {
  return readFeedRows<kWeighted>(chunk, out, layout, noted, limit, skipBadRows, firstLine, givenUp);
}
#endif

// The row reader, with the processor's bit count where it has one.
bool readFeedChunk(bool weighted, FeedChunk& chunk, RowColumns& out, const FeedLayout& layout,
                   const NotedDelimiters& noted, const char* limit, bool skipBadRows, std::uint64_t firstLine,
                   const std::atomic<bool>& givenUp) {
#ifdef TALLYMILL_FEED_POPCNT
  static const bool popcnt = __builtin_cpu_supports("popcnt");
  if (popcnt) {
    return weighted ? readFeedChunkPopcnt<true>(chunk, out, layout, noted, limit, skipBadRows, firstLine, givenUp)
                    : readFeedChunkPopcnt<false>(chunk, out, layout, noted, limit, skipBadRows, firstLine, givenUp);
  }
#endif
  return weighted ? readFeedChunkPlain<true>(chunk, out, layout, noted, limit, skipBadRows, firstLine, givenUp)
                  : readFeedChunkPlain<false>(chunk, out, layout, noted, limit, skipBadRows, firstLine, givenUp);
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
        keepWritten_(layout.writtenSource.has_value()),
        noted_(layout) {}

  void size(EventTable& table, std::size_t slots) const {
    if (weighted_) table.codes.setWeighted();
    if (classed_) table.codes.setClassed();
    if (keepWritten_) table.eventWritten.resize(slots);
  }
  // A chunk's first line is the line of its first slot: every line is one slot.
  bool read(Chunk& chunk, EventTable& table, const std::atomic<bool>& givenUp) const {
    RowColumns out(table, chunk.first, chunk.lines, keepWritten_, false);
    return readFeedChunk(weighted_, chunk, out, layout_, noted_, limit_, skipBadRows_, firstLine_ + chunk.first,
                         givenUp);
  }
  // The one chunk of [begin, end), read without counting its lines first: its columns grow as
  // it goes. False where it gives up.
  bool readAlone(Chunk& chunk, EventTable& table, bool endsInput) const {
    size(table, 0);
    const std::size_t guess = static_cast<std::size_t>(chunk.end - chunk.begin) / kGuessedRowBytes + 1;
    table.eventDates.resize(guess);
    table.eventSources.resize(guess);
    table.eventTargets.resize(guess);
    table.eventCodes.resize(guess);
    if (keepWritten_) table.eventWritten.resize(guess);
    RowColumns out(table, 0, guess, keepWritten_, true);
    const std::atomic<bool> givenUp{false};
    if (!readFeedChunk(weighted_, chunk, out, layout_, noted_, limit_, skipBadRows_, firstLine_, givenUp)) {
      return false;
    }
    chunk.first = 0;
    chunk.lines = chunk.lineFeeds + (endsInput ? 1 : 0);
    return true;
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
  NotedDelimiters noted_;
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
  if (chunkCountFor(static_cast<std::size_t>(end - begin), options.chunks).chunks == 1) {
    // One chunk: read on this thread as the lines come, without a first pass to count them.
    chunks.emplace_back(seed);
    chunks.back().begin = begin;
    chunks.back().end = end;
    if (!reader.readAlone(chunks.back(), out.table, place.fileEnd)) return std::nullopt;
    if (progress != nullptr) progress->addDone(static_cast<std::uint64_t>(end - begin));
    if (!mergeChunks(chunks, 1, seed, reader, out.table)) return std::nullopt;
  } else if (!readLinesInChunks(begin, end, place.fileEnd, options.chunks, seed, progress, reader, out.table, chunks)) {
    return std::nullopt;
  }
  std::size_t slots = 0;
  for (const FeedChunk& chunk : chunks) slots += chunk.lines;
  lineFeeds = (from > 0 ? 1 : 0) + slots - (place.fileEnd ? 1 : 0);
  closeGaps(chunks, layout.writtenSource.has_value(), out);
  return out;
}

}  // namespace tallymill
