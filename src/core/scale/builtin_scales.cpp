#include "scale/builtin_scales.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

// Set by the build: the tables' folder relative to the programs' folder once installed, and the
// build tree and the source tree's tables for a program that has not been installed.
#ifndef TALLYMILL_INSTALLED_SCALES
#define TALLYMILL_INSTALLED_SCALES "../share/tallymill/scales"
#endif

namespace tallymill {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = ".csv";

bool isTableName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

//! The running program's own file, links resolved; nothing where the system does not say.
std::optional<fs::path> runningProgram() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return std::nullopt;
  return exe;
}

#if defined(TALLYMILL_BUILD_TREE) && defined(TALLYMILL_SOURCE_SCALES)
//! Whether `path` lies inside `folder`; both absolute and without "." or ".." steps.
bool liesInside(const fs::path& path, const fs::path& folder) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end() && !f->empty(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}
#endif

}  // namespace

std::optional<std::string> findBuiltinScale(std::string_view name, const std::vector<std::string>& folders) {
  if (!isTableName(name)) return std::nullopt;
  std::string file(name);
  if (file.size() <= kExtension.size() || file.compare(file.size() - kExtension.size(), kExtension.size(), kExtension))
    file += kExtension;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / file;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return std::nullopt;
}

std::vector<std::string> builtinScaleFolders() {
  std::vector<std::string> folders;
  const std::optional<fs::path> exe = runningProgram();
  if (!exe) return folders;
  folders.push_back((exe->parent_path() / TALLYMILL_INSTALLED_SCALES).lexically_normal().string());
#if defined(TALLYMILL_BUILD_TREE) && defined(TALLYMILL_SOURCE_SCALES)
  std::error_code ec;
  const fs::path tree = fs::weakly_canonical(fs::path(TALLYMILL_BUILD_TREE), ec);
  if (!ec && !tree.empty() && liesInside(*exe, tree)) folders.emplace_back(TALLYMILL_SOURCE_SCALES);
#endif
  return folders;
}

std::optional<std::string> builtinScaleFolder() {
  for (const std::string& folder : builtinScaleFolders()) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
  }
  return std::nullopt;
}

std::string scaleArgumentPath(std::string_view value, const std::vector<std::string>& folders) {
  std::string path(value);
  if (path.find('/') != std::string::npos) return path;
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return path;
  return findBuiltinScale(value, folders).value_or(path);
}

}  // namespace tallymill
