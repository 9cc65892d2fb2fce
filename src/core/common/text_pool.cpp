#include "common/text_pool.h"

#include <sys/random.h>

#include <chrono>

namespace tallymill {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  SipState(std::uint64_t k0, std::uint64_t k1)
      : v0(k0 ^ 0x736f6d6570736575ULL),
        v1(k1 ^ 0x646f72616e646f6dULL),
        v2(k0 ^ 0x6c7967656e657261ULL),
        v3(k1 ^ 0x7465646279746573ULL) {}
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
  std::uint64_t finish() {
    v2 ^= 0xff;
    round();  // three finalisation rounds
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

}  // namespace

std::uint64_t processHashSeed() {
  static const std::uint64_t seed = [] {
    std::uint64_t s = 0;
    if (::getrandom(&s, sizeof s, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof s)) {
      // No entropy to be had yet: the clock still keeps a seed from being known in advance.
      s = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()) *
          0x9E3779B97F4A7C15ULL;
    }
    return s;
  }();
  return seed;
}

std::uint64_t strongHash(std::string_view s, std::uint64_t k0, std::uint64_t k1) noexcept {
  SipState state(k0, k1);
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t m;
    std::memcpy(&m, s.data() + i, 8);
    state.absorb(m);
  }
  std::uint64_t last = static_cast<std::uint64_t>(s.size()) << 56;
  std::uint64_t tail = 0;
  if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
  state.absorb(last | tail);
  return state.finish();
}

std::uint64_t strongHashWords(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t k0,
                              std::uint64_t k1) noexcept {
  SipState state(k0, k1);
  state.absorb(a);
  state.absorb(b);
  state.absorb(c);
  state.absorb(std::uint64_t{24} << 56);
  return state.finish();
}

}  // namespace tallymill
