// Loads one event data file the way the window and the command-line tool do and reports what
// it found, how long reading and parsing took, and the peak memory of the process.
//
//   load_events FILE [--sequential | --blocks] [--threads N] [--one-read] [--weight-column COLUMN]
//               [--country]
//
// The format is detected from the first line, as an automatic choice does (a feed such as GDELT
// is read with its own readers; --weight-column and --country choose as tallymill-cli's options
// do). --sequential parses with the one-thread reference reader instead of the chunked one;
// --threads N limits the chunked reader to N threads; --one-read reads the file with the one
// ordinary read() instead of the threaded reader of large files; --blocks loads the file a block
// at a time into the table, as the window and tallymill-cli --in-memory do (its read_s is 0 and
// its parse_s the whole load). Prints one line:
//   format classic events 10000000 actors 250 codes 60 read_s 0.061 parse_s 0.048 total_s 0.109 peak_mib 389.4

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "events/event_chunks.h"
#include "events/event_file.h"
#include "events/event_formats.h"
#include "events/event_parse.h"
#include "events/feed_chunks.h"
#include "events/feed_parse.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peakMebibytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

int usage() {
  std::fputs(
      "usage: load_events FILE [--sequential | --blocks] [--threads N] [--one-read] [--weight-column COLUMN] "
      "[--country]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  bool sequential = false;
  bool oneRead = false;
  bool blocks = false;
  bool country = false;
  std::string weightColumn;
  tallymill::ChunkPlan plan;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--sequential") {
      sequential = true;
    } else if (arg == "--blocks") {
      blocks = true;
    } else if (arg == "--one-read") {
      oneRead = true;
    } else if (arg == "--weight-column" && i + 1 < argc) {
      weightColumn = argv[++i];
    } else if (arg == "--country") {
      country = true;
    } else if (arg == "--threads" && i + 1 < argc) {
      plan.threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
      path = arg;
    } else {
      return usage();
    }
  }
  if (path.empty() || (blocks && sequential)) return usage();

  if (blocks) {
    tallymill::EventReadOptions options;
    options.chunks = plan;
    options.weightColumn = weightColumn;
    options.actors = country ? tallymill::ActorLevel::kCountry : tallymill::ActorLevel::kCode;
    const auto start = std::chrono::steady_clock::now();
    const auto loaded = tallymill::loadEventInputs({tallymill::EventInput{path, -1}}, options);
    const double seconds = secondsSince(start);
    if (!loaded) {
      std::fprintf(stderr, "%s\n", statusLine(loaded.refusal()).c_str());
      return 1;
    }
    const tallymill::EventTable& table = loaded->table;
    std::printf(
        "format %s events %d actors %d codes %d reader blocks read_s 0.000 parse_s %.3f total_s %.3f peak_mib %.1f\n",
        std::string(tallymill::formatName(loaded->format)).c_str(), table.eventCount(), table.actors.actorCount(),
        table.codes.size(), seconds, seconds, peakMebibytes());
    return 0;
  }

  const auto start = std::chrono::steady_clock::now();
  tallymill::FileBytes large;
  tallymill::FileBytes ordinary;
  std::string_view bytes;
  if (!oneRead && tallymill::readLargeFile(path, large)) {
    bytes = large.view();
  } else if (auto reason = tallymill::readWholeFile(path, ordinary)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reason->c_str());
    return 1;
  } else {
    bytes = ordinary.view();
  }
  const double readSeconds = secondsSince(start);

  const auto parseStart = std::chrono::steady_clock::now();
  std::optional<tallymill::EventTable> table;
  tallymill::EventReadOptions options;
  options.chunks = plan;
  options.weightColumn = weightColumn;
  options.actors = country ? tallymill::ActorLevel::kCountry : tallymill::ActorLevel::kCode;
  const tallymill::EventFormat format = tallymill::detectEventFormat(bytes);
  bool chunked = false;
  if (format == tallymill::EventFormat::kClassic) {
    if (!sequential) table = tallymill::parseEventLinesInChunks(bytes, options);
    chunked = table.has_value();
    if (!table) {
      auto result = tallymill::parseEventBytesSequentially(bytes, path);
      if (!result) {
        std::fprintf(stderr, "%s\n", statusLine(result.refusal()).c_str());
        return 1;
      }
      table = std::move(*result);
    }
  } else {
    // A feed: its layout from the first lines, then the chunked reader or the sequential one.
    const auto layout = tallymill::resolveFeedLayout(bytes, path, format, options);
    if (!layout) {
      std::fprintf(stderr, "%s\n", statusLine(layout.refusal()).c_str());
      return 1;
    }
    std::optional<tallymill::FeedTable> feed;
    if (!sequential) feed = tallymill::parseFeedInChunks(bytes, *layout, options);
    chunked = feed.has_value();
    if (!feed) {
      auto result = tallymill::parseFeedSequentially(bytes, path, *layout, options);
      if (!result) {
        std::fprintf(stderr, "%s\n", statusLine(result.refusal()).c_str());
        return 1;
      }
      feed = std::move(*result);
    }
    table = std::move(feed->table);
  }
  const double parseSeconds = secondsSince(parseStart);

  std::printf("format %s events %d actors %d codes %d reader %s read_s %.3f parse_s %.3f total_s %.3f peak_mib %.1f\n",
              std::string(tallymill::formatName(format)).c_str(), table->eventCount(), table->actors.actorCount(),
              table->codes.size(), chunked ? "chunked" : "sequential", readSeconds, parseSeconds,
              readSeconds + parseSeconds, peakMebibytes());
  return 0;
}
