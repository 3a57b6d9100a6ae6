/*
 * Points descriptor 1 at the null device while a gate lives and puts the old target back when it
 * ends; savedStdout_ below 0 means nothing was redirected, so the destructor does nothing.
 */
#include "library_trace.h"

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

namespace zoetra_tool {

namespace {

#if defined(_WIN32)
int open_null() { return _open("NUL", _O_WRONLY); }
int duplicate(int fd) { return _dup(fd); }
int duplicate_to(int from, int to) { return _dup2(from, to); }
int close_fd(int fd) { return _close(fd); }
#else
int open_null() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }
int duplicate(int fd) { return dup(fd); }
int duplicate_to(int from, int to) { return dup2(from, to); }
int close_fd(int fd) { return close(fd); }
#endif

constexpr int kStdout = 1;

}  // namespace

LibraryTraceGate::LibraryTraceGate(bool keepTrace) {
  if (keepTrace) return;
  // Text the tool has already buffered would otherwise be lost to the null device.
  std::fflush(stdout);
  const int null = open_null();
  if (null < 0) return;
  savedStdout_ = duplicate(kStdout);
  // If the redirection fails, the copy is closed and output simply stays visible.
  if (savedStdout_ >= 0 && duplicate_to(null, kStdout) < 0) {
    close_fd(savedStdout_);
    savedStdout_ = -1;
  }
  close_fd(null);
}

LibraryTraceGate::~LibraryTraceGate() {
  if (savedStdout_ < 0) return;
  // Runs while descriptor 1 is still the null device, so buffered trace lines vanish there.
  std::fflush(stdout);
  duplicate_to(savedStdout_, kStdout);
  close_fd(savedStdout_);
}

}  // namespace zoetra_tool
