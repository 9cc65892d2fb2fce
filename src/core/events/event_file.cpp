#include "events/event_file.h"

#include <new>

#include "common/file_io.h"
#include "events/event_chunks.h"
#include "events/event_parse.h"

namespace tallymill {
namespace {

Refusal outOfMemory(std::string_view name) {
  return Refusal::unreadable(InputFile::kEvents, name, "Not Enough Memory");
}

Result<EventTable> parseLoaded(const std::optional<std::string>& reason, FileBytes& bytes, std::string_view name,
                               const EventReadOptions& options, Progress* progress) {
  if (reason) return Refusal::unreadable(InputFile::kEvents, name, *reason);
  try {
    auto table = parseEventBytes(bytes.view(), name, options, progress);
    return table;
  } catch (const std::bad_alloc&) {
    bytes.release();
    return outOfMemory(name);
  }
}

}  // namespace

Result<EventTable> parseEventBytes(std::string_view bytes, std::string_view path, const EventReadOptions& options,
                                   Progress* progress) {
  // Files of one record a line are read in chunks on all cores; anything else, and every file
  // the chunked reader turns down, is read by the sequential reader from the start.
  if (progress != nullptr) progress->setTotal(bytes.size());
  if (auto table = parseEventLinesInChunks(bytes, options, progress)) {
    reportDone(progress, bytes.size());
    return std::move(*table);
  }
  reportDone(progress, 0);
  return parseEventBytesSequentially(bytes, path, options, progress);
}

Result<EventTable> loadEventFile(const std::string& path, const EventReadOptions& options, Progress* progress) {
  FileBytes bytes;
  const auto reason = readWholeFile(path, bytes, Pipes::kRead);
  return parseLoaded(reason, bytes, path, options, progress);
}

Result<EventTable> loadEventStream(int fd, std::string_view name, const EventReadOptions& options, Progress* progress) {
  FileBytes bytes;
  const auto reason = readStream(fd, bytes);
  return parseLoaded(reason, bytes, name, options, progress);
}

}  // namespace tallymill
