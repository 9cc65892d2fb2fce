#pragma once
// The temporary files of the process that are not yet renamed into place or removed.
//
// Every output is written to a temporary file beside its target first. A run ended by Ctrl-C,
// kill or a closed terminal must not leave those behind: they are listed here from the moment
// they exist, and the thread that removeOnSignals() starts removes every listed file before the
// process ends by the signal. The targets themselves are never touched, so old files stay intact.

#include <cstddef>
#include <string>

namespace tallymill::temporary_files {

//! Creates and opens a new temporary file from `pattern` (which ends in "XXXXXX", replaced by the
//! name made) and lists it; the descriptor, opened close-on-exec, or -1 with errno set.
int create(std::string& pattern);

//! Renames the listed temporary file `from` to `to` and takes it off the list, as one step
//! against a signal; the errno of a failed rename, or 0 (the file then stays listed).
int renameInto(const std::string& from, const std::string& to);

//! Removes the listed temporary file `path` and takes it off the list.
void remove(const std::string& path) noexcept;

//! Removes every listed file; what a signal does before the process ends.
void removeAll() noexcept;

//! How many temporary files are listed now.
std::size_t count();

//! Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and in every thread it starts later,
//! and starts a thread that waits for them: on one, it removes every listed file and ends the
//! process by that signal, so a shell sees the usual status (130 for SIGINT). Call first thing in
//! main, before any other thread starts; later calls do nothing.
void removeOnSignals();

}  // namespace tallymill::temporary_files
