/*
 * Appends quoted fields to the caller's string, keeping what it already holds.
 */
#include "textfile/field_writer.h"

namespace tallymill {

void appendQuotedRecord(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    // Nothing is escaped: FieldReader ends a field at the next quote.
    out.append(field);
    out.push_back('"');
  }
  out.append("\r\n");
}

void appendCsvQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace tallymill
