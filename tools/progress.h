// A progress line on standard error while long work runs on a terminal.
#ifndef ZOETRA_TOOL_PROGRESS_H
#define ZOETRA_TOOL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace zoetra_tool {

// Shown only when standard error is a terminal and the work has lasted a
// while. With --trace on the same terminal, the library's trace lines would
// land on it, so it is cleared before each frame and redrawn after it.
class Progress {
 public:
  Progress(std::string what, bool trace);
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  ~Progress() { clear(); }

  // Before the library decodes a frame.
  void before_frame() {
    if (traceOnTerminal_) clear();
  }

  void clear();

  // `total` 0 when it is not known.
  void show(int32_t done, int32_t total);

 private:
  using Clock = std::chrono::steady_clock;
  std::string what_;
  bool enabled_;
  bool traceOnTerminal_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace zoetra_tool

#endif
