#pragma once
// The code table of one chunk of an event file: texts to chunk-local ids in first-seen order,
// fast on the short codes event files are made of.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/text_pool.h"

namespace tallymill {

// The words of a text of up to 16 bytes, zero-padded: two texts of up to 16 bytes are equal
// exactly when their lengths and words are.
struct ShortKey {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
};

// Masks that keep the first n bytes of a text's two words, for n from 0 to 16.
constexpr std::array<ShortKey, 17> kKeepFirst = [] {
  std::array<ShortKey, 17> masks{};
  for (std::size_t n = 0; n <= 16; ++n) {
    const std::size_t inLow = n < 8 ? n : 8;
    const std::size_t inHigh = n - inLow;
    masks[n].low = inLow == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * inLow)) - 1;
    masks[n].high = inHigh == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * inHigh)) - 1;
  }
  return masks;
}();

// The key of text [p, p + n), n at most 16. Loads 16 bytes at once where `limit`, the end of the
// bytes p points into, allows it.
inline ShortKey shortKeyOf(const char* p, std::size_t n, const char* limit) {
  ShortKey key;
  if (limit - p >= 16) {
    std::memcpy(&key.low, p, 8);
    std::memcpy(&key.high, p + 8, 8);
    key.low &= kKeepFirst[n].low;
    key.high &= kKeepFirst[n].high;
  } else {
    char padded[16] = {};
    std::memcpy(padded, p, n);
    std::memcpy(&key.low, padded, 8);
    std::memcpy(&key.high, padded + 8, 8);
  }
  return key;
}

// Maps the codes one chunk meets to chunk-local ids in first-seen order. Codes are short, so a
// code of up to 16 bytes is found by comparing two words; a longer one by its hash and bytes.
// Slots are chosen by a seeded hash, and a run of taken slots as long as kLongProbeRun switches
// the table to SipHash (see common/text_pool.h), so crafted codes cannot make it slow.
class ChunkInterner {
 public:
  //! Whether the table has switched to the strong hash.
  bool strong() const noexcept { return strong_; }

  explicit ChunkInterner(std::uint64_t seed) : slots_(std::size_t{1} << kFirstBits), seed_(seed) {}

  // The id of text [p, p + n); `limit` is the end of the bytes p points into.
  [[gnu::always_inline]] std::int32_t intern(const char* p, std::size_t n, const char* limit) {
    for (;;) {
      const ShortKey key = keyOf(p, n, limit);
      const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFF));
      std::size_t run = 0;
      for (std::size_t i = slotOf(key.low, key.high, length);; i = (i + 1) & mask_, ++run) {
        Slot& slot = slots_[i];
        if (slot.low == key.low && slot.high == key.high && slot.length == length && slot.id >= 0 &&
            (n <= 16 || texts_.at(slot.id) == std::string_view(p, n))) {
          return slot.id;
        }
        if (slot.id < 0) break;
      }
      if (run >= kLongProbeRun && !strong_) {
        strong_ = true;
        rebuild(slots_.size());
        continue;
      }
      std::size_t i = slotOf(key.low, key.high, length);
      while (slots_[i].id >= 0) i = (i + 1) & mask_;
      slots_[i] = Slot{key.low, key.high, length, texts_.append(std::string_view(p, n))};
      const std::int32_t id = slots_[i].id;
      // At most one slot in eight is taken (in four once the table is large), so a lookup
      // nearly always ends at its first slot.
      const std::size_t spread = slots_.size() < kSparseSlots ? 8 : 4;
      if (static_cast<std::size_t>(texts_.size()) * spread > slots_.size()) rebuild(slots_.size() * 2);
      return id;
    }
  }

  // The id of text [p, p + n) where n is at most 16 and 16 bytes from p on may be read: the
  // two slots a text already met nearly always sits in are looked at first, inline; anything
  // else takes the way intern() goes.
  [[gnu::always_inline]] std::int32_t internShort(const char* p, std::size_t n, const char* limit) {
    if (!strong_) {
      ShortKey key;
      std::memcpy(&key.low, p, 8);
      key.low &= kKeepFirst[n].low;
      if (n > 8) {
        std::memcpy(&key.high, p + 8, 8);
        key.high &= kKeepFirst[n].high;
      }
      const auto length = static_cast<std::uint32_t>(n);
      std::size_t i = slotOf(key.low, key.high, length);
      for (int probe = 0; probe < 2; ++probe, i = (i + 1) & mask_) {
        const Slot& slot = slots_[i];
        if (slot.low == key.low && slot.high == key.high && slot.length == length && slot.id >= 0) return slot.id;
        if (slot.id < 0) break;
      }
    }
    return internOutOfLine(p, n, limit);
  }

  //! intern(), as a call of its own.
  [[gnu::noinline]] std::int32_t internOutOfLine(const char* p, std::size_t n, const char* limit) {
    return intern(p, n, limit);
  }

  //! The texts met, by local id.
  const TextPool& texts() const noexcept { return texts_; }

  //! The seeded hash of a short text's key (its words and length) whose top bits choose its
  //! first slot until the table switches to the strong hash.
  static std::uint64_t fastHash(std::uint64_t low, std::uint64_t high, std::uint32_t length, std::uint64_t seed) {
    const std::uint64_t h = ((low ^ seed) * 0x9E3779B97F4A7C15ULL) ^
                            (((high + length) ^ (seed >> 32 | seed << 32)) * 0xC4CEB9FE1A85EC53ULL);
    return h * 0xFF51AFD7ED558CCDULL;
  }

 private:
  static constexpr unsigned kFirstBits = 8;
  // Tables of fewer slots keep seven in eight of them free: a few more look-ups end at their
  // first slot, for little memory.
  static constexpr std::size_t kSparseSlots = 4096;

  struct Slot {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint32_t length = 0;
    std::int32_t id = -1;
  };

  // A short text's key is its bytes; a longer one's is its hash.
  ShortKey keyOf(const char* p, std::size_t n, const char* limit) const {
    if (n <= 16) return shortKeyOf(p, n, limit);
    const std::string_view text(p, n);
    return ShortKey{strong_ ? strongHash(text, seed_, ~seed_) : hashBytes(text, seed_), 0};
  }

  // The slot to start at: the top bits of a seeded multiplicative hash, which depend on every
  // input bit, or of SipHash once the table has switched.
  std::size_t slotOf(std::uint64_t low, std::uint64_t high, std::uint32_t length) const {
    if (strong_) return static_cast<std::size_t>(strongHashWords(low, high, length, seed_, ~seed_) >> shift_);
    return static_cast<std::size_t>(fastHash(low, high, length, seed_) >> shift_);
  }

  void rebuild(std::size_t slotCount) {
    std::vector<Slot> old(slotCount);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(slots_.size()));
    for (Slot slot : old) {
      if (slot.id < 0) continue;
      if (slot.length > 16) {
        const std::string_view text = texts_.at(slot.id);
        slot.low = strong_ ? strongHash(text, seed_, ~seed_) : hashBytes(text, seed_);
      }
      std::size_t i = slotOf(slot.low, slot.high, slot.length);
      while (slots_[i].id >= 0) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = (std::size_t{1} << kFirstBits) - 1;
  unsigned shift_ = 64 - kFirstBits;
  std::uint64_t seed_;
  bool strong_ = false;
  TextPool texts_;
};

}  // namespace tallymill
