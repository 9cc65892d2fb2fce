/*
 * Hands out paths in a temporary folder and moves whole files to and from strings; the paths go
 * stale once their ScratchDir is destroyed.
 */
#pragma once
// A scratch folder for one test, removed with everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tallymill::testing {

class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp overwrites the six X's in place, so it needs this writable string.
    std::string templ = (std::filesystem::temp_directory_path() / "tallymill-test-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  // A copy's destructor would delete the folder while the other object still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    // With ec, a failed removal doesn't throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
  // Opening truncates an existing file.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tallymill::testing
