#pragma once
// The writer's side of the delimited field format: every text field between double quotes,
// fields of a record separated by one comma, each record ended by CR LF.

#include <string>
#include <string_view>

namespace tallymill {

//! Appends one record of quoted text fields to `out`. The texts must hold no double quote.
void appendQuotedRecord(std::string& out, std::initializer_list<std::string_view> fields);

//! Appends `text` between double quotes, doubling any quote inside, as comma-separated
//! readers expect of a table header.
void appendCsvQuoted(std::string& out, std::string_view text);

}  // namespace tallymill
