// Reads event files as tallymill-cli does by default, into the dyads' lists, and prints how
// many list entries the reading made: the figure the memory bound of a streamed run counts.
//
//   build/release/bench/stream_lists EVENTS... --dyads DYADS [--weight-column COLUMN]

#include <cstdio>
#include <string>
#include <vector>

#include "common/text_pool.h"
#include "dyads/dyad_file.h"
#include "events/event_stream.h"
#include "output/streamed_lists.h"

int main(int argc, char** argv) {
  using namespace tallymill;
  std::vector<EventInput> inputs;
  std::string dyadsPath;
  EventReadOptions read;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dyads" && i + 1 < argc) {
      dyadsPath = argv[++i];
    } else if (arg == "--weight-column" && i + 1 < argc) {
      read.weightColumn = argv[++i];
    } else {
      inputs.push_back({arg, -1});
    }
  }
  const auto dyads = loadDyadFile(dyadsPath);
  if (inputs.empty() || !dyads) {
    std::fprintf(stderr, "usage: stream_lists EVENTS... --dyads DYADS [--weight-column COLUMN]\n");
    return 2;
  }
  DyadListSink sink(*dyads, {}, processHashSeed());
  const auto done = streamEventInputs(inputs, read, sink);
  if (!done) {
    std::fprintf(stderr, "%s\n", statusLine(done.refusal()).c_str());
    return 1;
  }
  const StreamedEvents lists = sink.finish();
  std::uint64_t entries = 0, wide = 0;
  for (const auto& l : lists.lists) {
    entries += l.size;
    for (const auto& segment : l.segments) wide += segment.wide ? segment.size() : 0;
  }
  std::printf("events %llu lists %zu entries %llu wide_entries %llu bound_mib %.1f\n",
              static_cast<unsigned long long>(lists.events), lists.lists.size(),
              static_cast<unsigned long long>(entries), static_cast<unsigned long long>(wide),
              256.0 + 4.0 * static_cast<double>(entries) / 1048576.0);
  return 0;
}
