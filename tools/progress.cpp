/*
 * Draws a rate-limited status line on standard error and erases it again. show() records that a
 * line is up, and clear() relies on that record to write nothing when there is none.
 */
#include "progress.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <utility>

namespace zoetra_tool {

namespace {

bool is_terminal(std::FILE *stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) == 1;
#endif
}

}  // namespace

Progress::Progress(std::string what, bool trace)
    : what_(std::move(what)),
      enabled_(is_terminal(stderr)),
      traceOnTerminal_(trace && is_terminal(stdout)),
      start_(Clock::now()),
      last_(start_) {}

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  shown_ = false;
}

void Progress::show(int32_t done, int32_t total) {
  if (!enabled_) return;
  const auto now = Clock::now();
  // A line that was cleared skips the 100 ms wait and comes back at once.
  if (now - start_ < std::chrono::milliseconds(300) ||
      (shown_ && now - last_ < std::chrono::milliseconds(100))) {
    return;
  }
  // Pushes out buffered output first, so that it does not land on the line.
  std::fflush(stdout);
  if (total > 0) {
    std::fprintf(stderr, "\r\033[Kzoetra: %s %d/%d", what_.c_str(), done, total);
  } else {
    std::fprintf(stderr, "\r\033[Kzoetra: %s %d", what_.c_str(), done);
  }
  shown_ = true;
  last_ = now;
}

}  // namespace zoetra_tool
