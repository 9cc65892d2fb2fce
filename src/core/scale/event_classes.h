#pragma once
// Event classes: each event code belongs to at most one class, and a run's tables then hold one
// column per dyad and class (a breakdown). The classes come from the code itself or from a class
// table:
//
//   kind     the class of a code                         classes, in order
//   kRoot    its first two characters (the CAMEO root;    those of the counted events, in byte
//            the WEIS cue category of a 3-digit code)     order
//   kCode    the code itself                              as for kRoot
//   kTable   its record in the table, by the exact code   the table's, in the order of their
//            or the longest prefix ("01*") that holds it  first record
//   kColumn  not the code's: each event's own, from a     as for kRoot
//            column of the feed (CodeBook::classText)
//
// A class table is a file of CODE,CLASS records, like a scale file (no header); a CODE that ends
// in '*' matches every code that begins with the rest ("*" alone, every code). The built-in
// tables "quad" and "penta" lie beside the scale tables (scale/builtin_scales.h). A code no class
// covers (a code of fewer than two characters, for kRoot; an empty class field, for kColumn)
// counts in none.
//
// Memory: the table's records; a run keeps one class number per distinct code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tallymill {

enum class ClassKind : std::uint8_t { kRoot, kCode, kTable, kColumn };

struct EventClasses {
  ClassKind kind = ClassKind::kTable;
  //! How the options line names the breakdown: "CAMEO Root", "Event Code", "Quad Class", the
  //! table's file, or "Column QuadClass".
  std::string name;
  //! kColumn: the column as named (EventReadOptions::classColumn).
  std::string column;
  //! The file the table was read from; empty for kRoot and kCode.
  std::string source;
  //! kTable: the classes in the table's order.
  std::vector<std::string> classes;
  //! kTable: the exact codes, ascending by byte value, with their class.
  std::vector<std::string> codes;
  std::vector<std::int32_t> codeClasses;
  //! kTable: the prefixes (without the '*'), ascending by byte value, with their class.
  std::vector<std::string> prefixes;
  std::vector<std::int32_t> prefixClasses;

  //! The class of a code in a table (kTable), as an index into `classes`; nothing when no
  //! record covers it. The exact code wins over a prefix, a longer prefix over a shorter one.
  std::optional<std::int32_t> tableClassOf(std::string_view code) const;

  friend bool operator==(const EventClasses&, const EventClasses&) = default;
};

//! The class text of a code under a kRoot or kCode breakdown; nothing when it has none.
std::optional<std::string_view> ownClassOf(ClassKind kind, std::string_view code);

//! Reads a class table file; the refusal names the file and the record at fault (an empty code
//! or class, a '*' inside a code, a code listed twice with different classes, no record).
Result<EventClasses> loadClassFile(const std::string& path);
Result<EventClasses> parseClassBytes(std::string_view bytes, std::string_view path);

//! What a --by value names: root and code their own breakdowns; quad and penta (and any other
//! name of a built-in table without a '/' that names no file) the built-in table of `folders`;
//! anything else a class table file.
Result<EventClasses> classesNamed(std::string_view value, const std::vector<std::string>& folders);

//! The breakdown whose classes come from the feed's column `column`.
EventClasses classesFromColumn(std::string_view column);

}  // namespace tallymill
