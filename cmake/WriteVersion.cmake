# Writes the version header: the project version, and the commit when the source is a git
# checkout. Run at every build; the file is rewritten only when its text changes, so nothing
# recompiles when the commit stays the same.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -P WriteVersion.cmake
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=10 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  endif()
endif()
set(full "${VERSION}")
if(commit)
  set(full "${VERSION} (${commit})")
endif()
set(text "#pragma once
// Generated at build time from the project version and the checkout's commit.
namespace tallymill {
//! The project version, as in the package name: 0.1.0.
inline constexpr const char* kVersion = \"${VERSION}\";
//! The commit the program was built from, or empty outside a git checkout.
inline constexpr const char* kCommit = \"${commit}\";
//! What --version shows after the program name: the version and, from a checkout, the commit.
inline constexpr const char* kVersionText = \"${full}\";
}  // namespace tallymill
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
