#include "events/line_chunks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/mman.h>

#include "textfile/field_reader.h"

namespace tallymill {
namespace {

template <bool kBlanks>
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
      if constexpr (kBlanks) {
        blanks = _mm_or_si128(blanks, _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)));
      }
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    out.lineFeeds +=
        static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
  out.blanks = _mm_movemask_epi8(blanks) != 0;
#endif
  for (; p < end; ++p) {
    out.lineFeeds += *p == '\n';
    if constexpr (kBlanks) out.blanks = out.blanks || isBlank(*p);
  }
  return out;
}

}  // namespace

LineCount countLineFeeds(const char* p, const char* end) { return countLines<false>(p, end); }

LineCount countLinesAndBlanks(const char* p, const char* end) { return countLines<true>(p, end); }

std::vector<const char*> splitAtLineFeeds(const char* begin, const char* end, std::size_t wanted) {
  std::vector<const char*> starts;
  starts.reserve(wanted);
  const auto size = static_cast<std::size_t>(end - begin);
  const char* start = begin;
  for (std::size_t i = 1; i <= wanted && start < end; ++i) {
    starts.push_back(start);
    const char* stop = end;
    if (i < wanted) {
      const char* aim = begin + size / wanted * i;
      if (aim < start) aim = start;
      const void* lf = std::memchr(aim, '\n', static_cast<std::size_t>(end - aim));
      stop = lf == nullptr ? end : static_cast<const char*>(lf) + 1;
    }
    start = stop;
  }
  return starts;
}

// The memory of a large column is asked for in large pages first, which makes its first writing
// several times cheaper; the kernel may refuse the hint.
void sizeColumn(std::vector<std::int32_t>& column, std::size_t n) {
  column.reserve(n);
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto from = (reinterpret_cast<std::uintptr_t>(column.data()) + kLargePage - 1) & ~(kLargePage - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(column.data() + n)) & ~(kLargePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
  column.resize(n);
}

ChunkCount chunkCountFor(std::size_t bytes, const ChunkPlan& plan) {
  ChunkCount out;
  out.threads = plan.threads != 0 ? plan.threads : usableCores();
  const std::size_t bySize = std::max<std::size_t>(1, bytes / std::max<std::size_t>(1, plan.minChunkBytes));
  out.chunks = std::min<std::size_t>(bySize, std::size_t{out.threads} * std::max<std::size_t>(1, plan.chunksPerThread));
  return out;
}

}  // namespace tallymill
