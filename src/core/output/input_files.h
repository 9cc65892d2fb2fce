#pragma once
// The one check every writer makes before it replaces a file: a table, each table of a Range, a
// chart picture, or any later output may never be written over a file the run reads.
//
// Files are compared as the files their paths name, not as texts: another spelling, a second
// hard link or a symbolic link to an input is that input. A target that does not exist yet can
// be no input.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"

namespace tallymill {

//! The reason a writer gives for a target that is one of the inputs.
inline constexpr std::string_view kIsAnInputFile = "It Is an Input File";

class InputFiles {
 public:
  //! The files `paths` name now; a path that names no file is left out.
  explicit InputFiles(const std::vector<std::string>& paths);

  //! kIsAnInputFile when `target` names one of the files, else nothing.
  std::optional<std::string> refusalOf(const std::string& target) const;
  bool empty() const noexcept { return files_.empty(); }

 private:
  std::vector<FileIdentity> files_;
};

}  // namespace tallymill
