#include "scale/event_classes.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <unordered_map>

#include "common/file_io.h"
#include "scale/builtin_scales.h"
#include "scale/sorted_keys.h"
#include "textfile/field_reader.h"

namespace tallymill {
namespace {

Refusal fault(RefusalKind kind, std::string_view path, std::uint64_t record, std::uint64_t line,
              std::string_view field = {}, std::string_view detail = {}) {
  Refusal r = Refusal::inRecordOnLine(kind, InputFile::kClasses, path, record, line, field);
  r.detail = std::string(detail);
  return r;
}

}  // namespace

std::optional<std::int32_t> EventClasses::tableClassOf(std::string_view code) const {
  if (const auto exact = entryOfKey(codes, code)) return codeClasses[*exact];
  // The longest prefix first: at most one lookup per length of the code.
  for (std::size_t n = code.size() + 1; n-- > 0;) {
    if (const auto prefix = entryOfKey(prefixes, code.substr(0, n))) return prefixClasses[*prefix];
  }
  return std::nullopt;
}

std::optional<std::string_view> ownClassOf(ClassKind kind, std::string_view code) {
  if (kind == ClassKind::kCode) return code;
  if (kind == ClassKind::kRoot && code.size() >= 2) return code.substr(0, 2);
  return std::nullopt;
}

Result<EventClasses> parseClassBytes(std::string_view bytes, std::string_view path) {
  FieldReader reader(bytes);
  Field fields[2];
  std::uint64_t record = 0;
  EventClasses table;
  table.kind = ClassKind::kTable;
  table.name = std::string(path);
  table.source = std::string(path);
  struct Entry {
    std::string_view code;
    std::int32_t cls;
    std::uint64_t record, line;
    std::string_view clsText;
  };
  std::vector<Entry> entries;
  std::unordered_map<std::string_view, std::int32_t> classIds;
  while (!reader.atEnd()) {
    ++record;
    const std::uint64_t startLine = reader.line();
    const FieldFault read = reader.nextRecord(fields, 2);
    if (read != FieldFault::kNone) return fault(refusalKindOf(read), path, record, startLine);
    const std::string_view code = fields[0].text;
    const std::string_view cls = fields[1].text;
    if (code.empty()) return fault(RefusalKind::kClassCodeEmpty, path, record, fields[0].line);
    if (cls.empty()) return fault(RefusalKind::kClassEmpty, path, record, fields[1].line, code);
    const std::size_t star = code.find('*');
    if (star != std::string_view::npos && star + 1 != code.size()) {
      return fault(RefusalKind::kClassStarInside, path, record, fields[0].line, code);
    }
    const auto [at, fresh] = classIds.try_emplace(cls, static_cast<std::int32_t>(table.classes.size()));
    if (fresh) table.classes.emplace_back(cls);
    entries.push_back({code, at->second, record, fields[0].line, cls});
  }
  if (entries.empty()) return Refusal::noRecords(InputFile::kClasses, path);

  // By code, stably: a code listed again with the same class is the same record; with another
  // class the table says two things of it, and the later record is refused.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].code < entries[b].code; });
  std::size_t clash = entries.size();
  for (std::size_t i = 1; i < order.size(); ++i) {
    const Entry& before = entries[order[i - 1]];
    const Entry& e = entries[order[i]];
    if (e.code == before.code && e.cls != before.cls) clash = std::min(clash, order[i]);
  }
  if (clash < entries.size()) {
    const Entry& e = entries[clash];
    return fault(RefusalKind::kClassCodeTwice, path, e.record, e.line, e.code, e.clsText);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Entry& e = entries[order[i]];
    if (i > 0 && entries[order[i - 1]].code == e.code) continue;
    if (e.code.back() == '*') {
      table.prefixes.emplace_back(e.code.substr(0, e.code.size() - 1));
      table.prefixClasses.push_back(e.cls);
    } else {
      table.codes.emplace_back(e.code);
      table.codeClasses.push_back(e.cls);
    }
  }
  // The prefixes lose their '*', so their order is made again.
  std::vector<std::size_t> byPrefix(table.prefixes.size());
  std::iota(byPrefix.begin(), byPrefix.end(), 0);
  std::sort(byPrefix.begin(), byPrefix.end(),
            [&](std::size_t a, std::size_t b) { return table.prefixes[a] < table.prefixes[b]; });
  std::vector<std::string> prefixes;
  std::vector<std::int32_t> prefixClasses;
  for (const std::size_t k : byPrefix) {
    prefixes.push_back(std::move(table.prefixes[k]));
    prefixClasses.push_back(table.prefixClasses[k]);
  }
  table.prefixes = std::move(prefixes);
  table.prefixClasses = std::move(prefixClasses);
  return table;
}

Result<EventClasses> loadClassFile(const std::string& path) {
  FileBytes bytes;
  if (auto reason = readWholeFile(path, bytes)) return Refusal::unreadable(InputFile::kClasses, path, *reason);
  return parseClassBytes(bytes.view(), path);
}

Result<EventClasses> classesNamed(std::string_view value, const std::vector<std::string>& folders) {
  if (value == "root" || value == "code") {
    EventClasses own;
    own.kind = value == "root" ? ClassKind::kRoot : ClassKind::kCode;
    own.name = value == "root" ? "CAMEO Root" : "Event Code";
    return own;
  }
  const bool builtin = value == "quad" || value == "penta";
  const std::string path = builtin ? findBuiltinScale(value, folders).value_or(std::string(value) + ".csv")
                                   : scaleArgumentPath(value, folders);
  Result<EventClasses> table = loadClassFile(path);
  if (table && builtin) table->name = value == "quad" ? "Quad Class" : "Penta Class";
  return table;
}

EventClasses classesFromColumn(std::string_view column) {
  EventClasses out;
  out.kind = ClassKind::kColumn;
  out.column = std::string(column);
  out.name = "Column " + out.column;
  return out;
}

}  // namespace tallymill
