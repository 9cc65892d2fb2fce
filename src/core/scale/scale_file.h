#pragma once
// Reading a scale value file into a ScaleTable. A load is all or nothing: the whole table, or
// one refusal naming the file, the record and the fault. A negative code is such a fault.

#include <string>
#include <string_view>

#include "common/result.h"
#include "scale/scale_table.h"

namespace tallymill {

//! What the window shows in place of the path when a scale file lists a negative code (a
//! refusal of kind kNegativeCode).
inline constexpr std::string_view kInvalidCodeText = "Invalid Code Value in File";

//! Reads the scale value file at `path`.
Result<ScaleTable> loadScaleFile(const std::string& path);
//! Reads scale records from `bytes`; `path` only names the file in refusals and notes.
Result<ScaleTable> parseScaleBytes(std::string_view bytes, std::string_view path);

}  // namespace tallymill
