#include "output/input_files.h"

#include <algorithm>

namespace tallymill {

InputFiles::InputFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (auto id = identityOf(path)) files_.push_back(*id);
  }
}

std::optional<std::string> InputFiles::refusalOf(const std::string& target) const {
  if (files_.empty()) return std::nullopt;
  const auto id = identityOf(target);
  if (!id || std::find(files_.begin(), files_.end(), *id) == files_.end()) return std::nullopt;
  return std::string(kIsAnInputFile);
}

}  // namespace tallymill
