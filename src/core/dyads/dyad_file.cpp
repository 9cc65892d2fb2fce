#include "dyads/dyad_file.h"

#include "common/file_io.h"
#include "textfile/field_reader.h"
#include "textfile/field_writer.h"

namespace tallymill {

Result<DyadList> parseDyadBytes(std::string_view bytes, std::string_view path) {
  FieldReader reader(bytes);
  DyadList list;
  Field fields[2];
  std::uint64_t record = 0;
  while (!reader.atEnd()) {
    ++record;
    const std::uint64_t startLine = reader.line();
    const FieldFault fault = reader.nextRecord(fields, 2);
    if (fault != FieldFault::kNone) {
      return Refusal::inRecordOnLine(refusalKindOf(fault), InputFile::kDyads, path, record, startLine);
    }
    list.dyadSources.emplace_back(fields[0].text);
    list.dyadTargets.emplace_back(fields[1].text);
  }
  return list;
}

Result<DyadList> loadDyadFile(const std::string& path) {
  FileBytes bytes;
  if (auto reason = readWholeFile(path, bytes)) return Refusal::unreadable(InputFile::kDyads, path, *reason);
  return parseDyadBytes(bytes.view(), path);
}

Result<std::string> formatDyadFile(const DyadList& list, std::string_view path) {
  std::string out;
  for (std::int32_t i = 0; i < list.dyadCount(); ++i) {
    const std::string& source = list.dyadSources[static_cast<std::size_t>(i)];
    const std::string& target = list.dyadTargets[static_cast<std::size_t>(i)];
    if (source.find('"') != std::string::npos || target.find('"') != std::string::npos) {
      return Refusal::doubleQuoteInDyad(path, static_cast<std::uint64_t>(i) + 1, dyadLabel(source, target));
    }
    appendQuotedRecord(out, {source, target});
  }
  return out;
}

Status saveDyadFile(const std::string& path, const DyadList& list) {
  auto bytes = formatDyadFile(list, path);
  if (!bytes) return bytes.refusal();
  if (auto reason = writeFileAtomically(path, *bytes)) return Refusal::notCreated(path, *reason);
  return std::nullopt;
}

}  // namespace tallymill
