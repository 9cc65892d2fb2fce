// Loading event files whose codes were crafted to fall into one slot of the code tables, beside
// files of random codes of the same size: the two must load about as fast. The codes are crafted
// against the seeded fast hash with the seed known (as an attacker who learnt it would), which is
// the worst case: the tables then switch to SipHash.
//
//   build/release/bench/colliding_codes [--lines N]
//
// prints, for each file shape, the seconds of the random and of the crafted file and their ratio.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "events/chunk_interner.h"
#include "events/event_file.h"

namespace {

using namespace tallymill;

constexpr std::uint64_t kSeed = 0x0DDBA11CAFEF00DULL;

std::string codeOf(std::uint64_t n) {
  std::string code(8, 'A');
  for (std::size_t i = 0; i < 8; ++i, n /= 26) code[i] = static_cast<char>('A' + n % 26);
  return code;
}

// `count` codes whose hash has the same bits under `mask`; `hash` is the hash a table uses.
template <class Hash>
std::vector<std::string> crafted(std::size_t count, std::uint64_t mask, Hash hash) {
  std::vector<std::string> codes;
  const std::uint64_t want = hash(codeOf(0)) & mask;
  for (std::uint64_t n = 0; codes.size() < count; ++n) {
    std::string code = codeOf(n);
    if ((hash(code) & mask) == want) codes.push_back(std::move(code));
  }
  return codes;
}

std::vector<std::string> random(std::size_t count) {
  std::mt19937_64 rng(42);
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < count; ++i) codes.push_back(codeOf(rng() % 208827064576ULL));  // 26^8
  return codes;
}

// One event a line, the source taken from `codes` in turn.
std::string eventFile(const std::vector<std::string>& codes, std::size_t lines) {
  std::string out;
  out.reserve(lines * 28);
  for (std::size_t i = 0; i < lines; ++i) out += "960101," + codes[i % codes.size()] + ",USA,042\n";
  return out;
}

double secondsToLoad(const std::string& bytes) {
  EventReadOptions options;
  options.hashSeed = kSeed;
  const auto begin = std::chrono::steady_clock::now();
  const auto table = parseEventBytes(bytes, "bench.csv", options);
  const auto end = std::chrono::steady_clock::now();
  if (!table) std::fprintf(stderr, "%s\n", statusLine(table.refusal()).c_str());
  return std::chrono::duration<double>(end - begin).count();
}

void compare(const char* shape, const std::string& randomFile, const std::string& craftedFile) {
  double best[2] = {1e9, 1e9};
  for (int run = 0; run < 5; ++run) {
    best[0] = std::min(best[0], secondsToLoad(randomFile));
    best[1] = std::min(best[1], secondsToLoad(craftedFile));
  }
  std::printf("%-44s bytes %9zu  random %.4f s  crafted %.4f s  crafted/random %.2f\n", shape, craftedFile.size(),
              best[0], best[1], best[1] / best[0]);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t lines = 130000;  // about the 3.8 MB of the file that once took two minutes
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--lines") == 0) lines = std::stoul(argv[i + 1]);
  }
  // Every line a new code: the sequential reader's one table, crafted on its low bits.
  const auto sequential = crafted(lines, 0xFFF, [](const std::string& c) { return hashBytes(c, kSeed); });
  compare("every line a new code (one table)", eventFile(random(lines), lines), eventFile(sequential, lines));
  // 2000 codes over many lines: each chunk's table, crafted on its top bits.
  const auto chunked = crafted(2000, std::uint64_t{0xFF} << 56, [](const std::string& c) {
    std::uint64_t low = 0;
    std::memcpy(&low, c.data(), 8);
    return ChunkInterner::fastHash(low, 0, 8, kSeed);
  });
  compare("2000 codes over many lines (chunk tables)", eventFile(random(2000), lines * 8),
          eventFile(chunked, lines * 8));
  return 0;
}
