// The dyad list file. Reading gives a whole list or a refusal naming a record inside the file;
// every list read without double quotes saves and reads back equal, byte for byte; and any list
// made of arbitrary texts saves and reads back equal unless a text holds a double quote, which
// is refused with nothing formatted.

#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "dyads/dyad_file.h"

namespace tallymill::fuzz {
namespace {

constexpr std::string_view kPath = "fuzz-dyads.txt";

bool holdsQuote(const DyadList& list) {
  for (std::size_t i = 0; i < list.dyadSources.size(); ++i) {
    if (list.dyadSources[i].find('"') != std::string::npos || list.dyadTargets[i].find('"') != std::string::npos)
      return true;
  }
  return false;
}

void checkRoundTrip(const DyadList& list) {
  const auto bytes = formatDyadFile(list, kPath);
  if (holdsQuote(list)) {
    FUZZ_CHECK(!bytes, "a dyad with a double quote was formatted");
    FUZZ_CHECK(statusLine(bytes.refusal()).find(" Contains a Double Quote.") != std::string::npos,
               statusLine(bytes.refusal()));
    return;
  }
  FUZZ_CHECK(bytes, "a dyad without double quotes was refused");
  const auto back = parseDyadBytes(*bytes, kPath);
  FUZZ_CHECK(back, statusLine(back.refusal()));
  FUZZ_CHECK(*back == list, *bytes);
  const auto again = formatDyadFile(*back, kPath);
  FUZZ_CHECK(again && *again == *bytes, "saving the list read back gives other bytes");
}

}  // namespace
}  // namespace tallymill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallymill;
  using namespace tallymill::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The input as a file.
  const auto read = parseDyadBytes(bytes, kPath);
  if (read) {
    FUZZ_CHECK(read->dyadSources.size() == read->dyadTargets.size(), "sources and targets differ in number");
    FUZZ_CHECK(read->dyadSources.size() <= fieldBound(bytes) / 2 + 1, "more dyads than fields");
    checkRoundTrip(*read);
  } else {
    const auto record = recordOf(statusLine(read.refusal()), refusalPrefix(InputFile::kDyads), kPath);
    FUZZ_CHECK(record.has_value(), statusLine(read.refusal()));
    FUZZ_CHECK(*record >= 1 && *record <= fieldBound(bytes) / 2 + 1, statusLine(read.refusal()));
  }

  // The input as a list: texts separated by NUL bytes, taken in pairs.
  DyadList list;
  std::size_t start = 0;
  std::string pending;
  bool havePending = false;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\0') continue;
    std::string text(bytes.substr(start, i - start));
    start = i + 1;
    if (!havePending) {
      pending = std::move(text);
      havePending = true;
    } else {
      list.dyadSources.push_back(std::move(pending));
      list.dyadTargets.push_back(std::move(text));
      havePending = false;
    }
  }
  checkRoundTrip(list);
  return 0;
}
