// Times the feed reader on one thread the way a streamed read uses it: the rows of a feed file
// cut into blocks at line feeds, each block parsed whole by the chunked reader on the calling
// thread, nothing summed. Every pass parses every block; the fastest pass is reported, so that
// a busy machine's other work shows less in the figure.
//
//   feed_blocks FILE [--passes N] [--block-mib N] [--weight-column COLUMN] [--country]
//
// Prints one line:
//   format gdelt2 bytes 433236736 blocks 104 events 1000000 best_s 0.090 mib_per_s 4590.1

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "events/event_formats.h"
#include "events/feed_chunks.h"

namespace {

int usage() {
  std::fputs("usage: feed_blocks FILE [--passes N] [--block-mib N] [--weight-column COLUMN] [--country]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::string weightColumn;
  bool country = false;
  int passes = 5;
  std::size_t blockBytes = std::size_t{4} << 20;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--weight-column" && i + 1 < argc) {
      weightColumn = argv[++i];
    } else if (arg == "--country") {
      country = true;
    } else if (arg == "--passes" && i + 1 < argc) {
      passes = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--block-mib" && i + 1 < argc) {
      blockBytes = std::max<std::size_t>(1, std::strtoul(argv[++i], nullptr, 10)) << 20;
    } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
      path = arg;
    } else {
      return usage();
    }
  }
  if (path.empty()) return usage();

  tallymill::FileBytes file;
  if (auto reason = tallymill::readWholeFile(path, file)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reason->c_str());
    return 1;
  }
  const std::string_view bytes = file.view();
  tallymill::EventReadOptions options;
  options.weightColumn = weightColumn;
  options.actors = country ? tallymill::ActorLevel::kCountry : tallymill::ActorLevel::kCode;
  options.chunks.threads = 1;
  options.chunks.chunksPerThread = 1;
  const tallymill::EventFormat format = tallymill::detectEventFormat(bytes);
  const auto layout = tallymill::resolveFeedLayout(bytes, path, format, options);
  if (!layout) {
    std::fprintf(stderr, "%s\n", statusLine(layout.refusal()).c_str());
    return 1;
  }

  // The blocks, each ending just after a line feed (the last at the end of the file).
  std::vector<std::string_view> blocks;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = std::min(bytes.size(), at + blockBytes);
    if (end < bytes.size()) {
      const std::size_t lf = bytes.find('\n', end);
      end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    }
    blocks.push_back(bytes.substr(at, end - at));
    at = end;
  }

  double best = std::numeric_limits<double>::infinity();
  std::size_t events = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t n = 0;
    std::uint64_t firstLine = 1;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      tallymill::BlockPlace place;
      place.fileStart = b == 0;
      place.fileEnd = b + 1 == blocks.size();
      std::uint64_t lineFeeds = 0;
      const auto table = tallymill::parseFeedBlockInChunks(blocks[b], *layout, place, firstLine, lineFeeds, options);
      if (!table) {
        std::fprintf(stderr, "%s: block %zu is left to the sequential reader\n", path.c_str(), b);
        return 1;
      }
      n += table->table.eventDates.size();
      firstLine += lineFeeds;
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    events = n;
  }
  std::printf("format %s bytes %zu blocks %zu events %zu best_s %.3f mib_per_s %.1f\n",
              std::string(tallymill::formatName(format)).c_str(), bytes.size(), blocks.size(), events, best,
              static_cast<double>(bytes.size()) / (1 << 20) / best);
  return 0;
}
