#pragma once
// Reading a scale value file into a ScaleTable. A load is all or nothing: the whole table, or
// one refusal naming the file, the record and the fault. A negative code is such a fault.

#include <string>
#include <string_view>

#include "common/result.h"
#include "scale/scale_table.h"

namespace tallymill {

//! The beginning of every refusal line of a scale value file.
inline constexpr std::string_view kScaleRefusalPrefix = "Scale Value Input Cancelled.  ";
//! What the window shows in place of the path when a scale file lists a negative code.
inline constexpr std::string_view kInvalidCodeText = "Invalid Code Value in File";

//! Why a scale load was refused; the window also needs to know whether it was a negative code.
struct ScaleRefusal {
  std::string line;
  bool negativeCode = false;
};

struct ScaleLoad {
  std::optional<ScaleTable> table;      //!< set on success
  std::optional<ScaleRefusal> refusal;  //!< set on failure
  explicit operator bool() const noexcept { return table.has_value(); }
};

//! Reads the scale value file at `path`.
ScaleLoad loadScaleFile(const std::string& path);
//! Reads scale records from `bytes`; `path` only names the file in messages.
ScaleLoad parseScaleBytes(std::string_view bytes, std::string_view path);

}  // namespace tallymill
