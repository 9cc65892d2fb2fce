#include "output/record.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "common/file_io.h"
#include "common/refusal.h"
#include "events/event_formats.h"
#include "output/table_file.h"

namespace tallymill {
namespace {

struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
  DigestContext() = default;
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
};

std::string hexOf(const unsigned char* bytes, unsigned n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

//! Appends `text` as a JSON string.
void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto escaped = [&](unsigned char c) {
    out += "\\u00";
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  };
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\r') {
        out += "\\r";
      } else {
        escaped(c);
      }
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      // A whole, shortest UTF-8 sequence is kept; any other byte is written as its value.
      std::size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
      if (c >= 0xf5) n = 0;
      bool whole = n > 0 && i + n <= text.size();
      for (std::size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
      if (whole && n == 3) {
        const auto c1 = static_cast<unsigned char>(text[i + 1]);
        whole = !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0);
      }
      if (whole && n == 4) {
        const auto c1 = static_cast<unsigned char>(text[i + 1]);
        whole = !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90);
      }
      if (whole) {
        out.append(text.substr(i, n));
        i += n;
      } else {
        escaped(c);
        ++i;
      }
    }
  }
  out.push_back('"');
}

void appendCount(std::string& out, const char* name, const std::optional<std::uint64_t>& n) {
  out += ", \"";
  out += name;
  out += "\": ";
  out += n ? std::to_string(*n) : std::string("null");
}

void appendFile(std::string& out, const std::string& path, bool hashed, const char* role,
                const RecordInput* input = nullptr) {
  out += "{";
  if (role != nullptr) {
    out += "\"role\": ";
    appendJsonString(out, role);
    out += ", ";
  }
  out += "\"path\": ";
  appendJsonString(out, path);
  const std::optional<FileDigest> digest = hashed ? digestOfFile(path) : std::nullopt;
  if (digest) {
    out += ", \"size\": " + std::to_string(digest->size) + ", \"sha256\": \"" + digest->sha256 + "\"";
  } else {
    out += ", \"size\": null, \"sha256\": null";
  }
  if (input != nullptr && input->events) {
    out += ", \"format\": ";
    appendJsonString(out, input->format);
    appendCount(out, "events_read", input->eventsRead);
    appendCount(out, "rows_skipped", input->rowsSkipped);
    appendCount(out, "not_counted", input->notCounted);
  }
  out += "}";
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  return hexOf(digest, n);
}

std::optional<FileDigest> digestOfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  // Only regular files: a FIFO or a device named as an input is not read again.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  DigestContext context;
  if (context.ctx == nullptr || EVP_DigestInit_ex(context.ctx, EVP_sha256(), nullptr) != 1) return std::nullopt;
  FileDigest out;
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    out.size += static_cast<std::uint64_t>(got);
    EVP_DigestUpdate(context.ctx, buffer.data(), static_cast<std::size_t>(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_DigestFinal_ex(context.ctx, digest, &n) != 1) return std::nullopt;
  out.sha256 = hexOf(digest, n);
  return out;
}

std::vector<std::pair<std::string, RecordValue>> recordOptions(const OutputRequest& request,
                                                               const EventReadOptions& read) {
  const AnalysisOptions& a = request.options;
  const TableForm& form = request.form;
  const auto text = [](std::string_view t) { return RecordValue::of(std::string(t)); };
  const auto date = [&](const std::optional<DateValue>& d) { return d ? text(isoDateText(*d)) : RecordValue::none(); };
  const PeriodChoice period = request.period.value_or(PeriodChoice{});
  const auto length = [](bool used, std::int64_t n) { return used ? RecordValue::of(n) : RecordValue::none(); };
  static constexpr const char* kStatistics[] = {"sum", "count", "mean"};
  static constexpr const char* kPanels[] = {"none", "pairs", "sources", "targets"};
  std::string sums = a.sums == SumPrecision::kExact ? "exact" : "single";
  if (form.isLong() && !form.sumsChosen) sums = "exact where the weights allow";
  return {
      {"period", request.period ? text(periodText(period.kind)) : RecordValue::none()},
      {"days", length(period.kind == PeriodKind::kCustom, period.customDays)},
      {"min", length(period.kind == PeriodKind::kRange, period.rangeMinDays)},
      {"max", length(period.kind == PeriodKind::kRange, period.rangeMaxDays)},
      {"from", date(a.from)},
      {"to", date(a.to)},
      {"one_a_day", RecordValue::of(a.oneADay)},
      {"statistic", text(kStatistics[static_cast<int>(a.statistic)])},
      {"sums", text(sums)},
      {"align", text(a.alignment.calendar ? "calendar" : "start")},
      {"week_start", text(a.alignment.weekStart == WeekStart::kSunday ? "sunday" : "monday")},
      {"undirected", RecordValue::of(a.undirected)},
      {"panel", text(kPanels[static_cast<int>(a.panel)])},
      {"by", a.classes ? text(a.classes->name) : RecordValue::none()},
      {"layout", text(form.isLong() ? "long" : "wide")},
      {"dates", text(form.isLong() || form.isoDates ? "iso" : "mdy")},
      {"fill", text(form.fill == RowFill::kWithEvents ? "events" : "all")},
      {"total_events", RecordValue::of(form.totalEvents)},
      {"format", text(formatName(read.format))},
      {"actors", text(read.actors == ActorLevel::kCountry ? "country" : "code")},
      {"weight_column", read.weightColumn.empty() ? RecordValue::none() : text(read.weightColumn)},
      {"skip_bad_rows", RecordValue::of(read.skipBadRows)},
  };
}

void recordRun(RunRecord& r, const std::vector<std::string>& eventPaths, const std::string& standardInput,
               const OutputRequest& request, const OutputOutcome& outcome, EventFormat format,
               const std::vector<FileRead>& files, std::uint64_t eventsRead, std::uint64_t withoutActor) {
  for (const std::string& path : eventPaths) {
    RecordInput input;
    input.role = "events";
    input.path = path;
    input.hashed = path != standardInput;
    input.events = true;
    input.format = formatName(format);
    // A file's rows, or those of its members, "PATH (MEMBER)".
    for (const FileRead& f : files) {
      if (f.name == path || f.name.rfind(path + " (", 0) == 0) input.rowsSkipped += f.skipped.count;
    }
    if (eventPaths.size() == 1) {
      input.eventsRead = eventsRead;
      input.notCounted = eventsRead >= outcome.counted ? eventsRead - outcome.counted : 0;
    }
    r.inputs.push_back(std::move(input));
  }
  // The scale and the dyads as they were read (a built-in scale by its file).
  for (const std::string& path : request.inputPaths) {
    if (std::find(eventPaths.begin(), eventPaths.end(), path) != eventPaths.end()) continue;
    const bool scale = request.scale != nullptr && r.inputs.size() == eventPaths.size();
    const bool classes = request.options.classes && path == request.options.classes->source;
    RecordInput input;
    input.role = classes ? "classes" : scale ? "scale" : "dyads";
    input.path = path;
    r.inputs.push_back(std::move(input));
  }
  r.format = formatName(format);
  r.eventsRead = eventsRead;
  r.withoutActor = withoutActor;
  for (const FileRead& f : files) r.skipped.emplace_back(f.name, f.skipped.count);
  r.counted = outcome.counted;
  r.duplicates = outcome.duplicates;
  r.tables = outcome.written;
}

std::string recordJson(const RunRecord& record) {
  std::string out = "{\n  \"program\": ";
  appendJsonString(out, record.program);
  out += ",\n  \"version\": ";
  appendJsonString(out, record.version);
  out += ",\n  \"commit\": ";
  appendJsonString(out, record.commit);
  out += ",\n  \"command_line\": ";
  if (record.commandLine) {
    out += "[";
    for (std::size_t i = 0; i < record.commandLine->size(); ++i) {
      if (i > 0) out += ", ";
      appendJsonString(out, (*record.commandLine)[i]);
    }
    out += "]";
  } else {
    out += "null";
  }
  out += ",\n  \"options\": {";
  for (std::size_t i = 0; i < record.options.size(); ++i) {
    const auto& [name, value] = record.options[i];
    out += i > 0 ? ",\n    " : "\n    ";
    appendJsonString(out, name);
    out += ": ";
    switch (value.kind) {
      case RecordValue::Kind::kText:
        appendJsonString(out, value.text);
        break;
      case RecordValue::Kind::kNumber:
        out += std::to_string(value.number);
        break;
      case RecordValue::Kind::kBool:
        out += value.truth ? "true" : "false";
        break;
      case RecordValue::Kind::kNull:
        out += "null";
        break;
    }
  }
  out += "\n  },\n  \"inputs\": [";
  for (std::size_t i = 0; i < record.inputs.size(); ++i) {
    out += i > 0 ? ",\n    " : "\n    ";
    appendFile(out, record.inputs[i].path, record.inputs[i].hashed, record.inputs[i].role.c_str(), &record.inputs[i]);
  }
  out += "\n  ],\n  \"events\": {\"format\": ";
  appendJsonString(out, record.format);
  out += ", \"read\": " + std::to_string(record.eventsRead) +
         ", \"without_actor\": " + std::to_string(record.withoutActor) + ", \"skipped\": [";
  for (std::size_t i = 0; i < record.skipped.size(); ++i) {
    if (i > 0) out += ", ";
    out += "{\"file\": ";
    appendJsonString(out, record.skipped[i].first);
    out += ", \"rows\": " + std::to_string(record.skipped[i].second) + "}";
  }
  const std::uint64_t notCounted = record.eventsRead >= record.counted ? record.eventsRead - record.counted : 0;
  out += "], \"counted\": " + std::to_string(record.counted) + ", \"not_counted\": " + std::to_string(notCounted) +
         ", \"duplicates_not_counted\": " + std::to_string(record.duplicates) + "},\n  \"status_lines\": [";
  for (std::size_t i = 0; i < record.statusLines.size(); ++i) {
    out += i > 0 ? ",\n    " : "\n    ";
    appendJsonString(out, record.statusLines[i]);
  }
  out += "\n  ],\n  \"tables\": [";
  for (std::size_t i = 0; i < record.tables.size(); ++i) {
    out += i > 0 ? ",\n    " : "\n    ";
    appendFile(out, record.tables[i], true, nullptr);
  }
  out += "\n  ]\n}\n";
  return out;
}

std::string recordPath(const std::string& tableOrStem) { return tableOrStem + ".json"; }

std::pair<bool, std::string> writeRunRecord(const std::string& path, const RunRecord& record) {
  const auto refuse = [&](std::string_view reason) {
    return std::pair{false, statusLine(Refusal::notCreated(path, reason))};
  };
  if (const auto id = identityOf(path)) {
    for (const RecordInput& input : record.inputs) {
      if (identityOf(input.path) == id) return refuse("It Is an Input File");
    }
    for (const std::string& table : record.tables) {
      if (identityOf(table) == id) return refuse("It Is a Table File");
    }
  }
  std::string bytes;
  try {
    bytes = recordJson(record);
  } catch (const std::bad_alloc&) {
    return refuse("Not Enough Memory");
  }
  if (auto reason = writeFileAtomically(path, bytes)) return refuse(*reason);
  return {true, successLine(path)};
}

}  // namespace tallymill
