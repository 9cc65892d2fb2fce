#include "common/temporary_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace tallymill::temporary_files {
namespace {

// Creating, renaming and removing a listed file all hold the mutex, so the signal thread never
// sees a temporary file that exists but is not listed, or a listed name that now is a target.
std::mutex& listMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& listed() {
  static std::vector<std::string> files;
  return files;
}
void unlist(const std::string& path) {
  auto& files = listed();
  const auto it = std::find(files.begin(), files.end(), path);
  if (it == files.end()) return;
  *it = std::move(files.back());
  files.pop_back();
}

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

[[noreturn]] void endBy(int signal) {
  {
    // Hold the list until the process has gone, so that no new temporary file can appear.
    listMutex().lock();
    for (const std::string& file : listed()) ::unlink(file.c_str());
    listed().clear();
  }
  struct sigaction act {};
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  ::sigaction(signal, &act, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the signal's default action ends the process
}

}  // namespace

int create(std::string& pattern) {
  const std::lock_guard lock(listMutex());
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  pattern.assign(name.data());
  try {
    listed().push_back(pattern);
  } catch (...) {
    ::close(fd);
    ::unlink(pattern.c_str());
    errno = ENOMEM;
    return -1;
  }
  return fd;
}

int renameInto(const std::string& from, const std::string& to) {
  const std::lock_guard lock(listMutex());
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  unlist(from);
  return 0;
}

void remove(const std::string& path) noexcept {
  const std::lock_guard lock(listMutex());
  ::unlink(path.c_str());
  unlist(path);
}

void removeAll() noexcept {
  const std::lock_guard lock(listMutex());
  for (const std::string& file : listed()) ::unlink(file.c_str());
  listed().clear();
}

std::size_t count() {
  const std::lock_guard lock(listMutex());
  return listed().size();
}

void removeOnSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    const sigset_t set = endingSignals();
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    std::thread([set] {
      for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) == 0) endBy(signal);
      }
    }).detach();
  });
}

}  // namespace tallymill::temporary_files
