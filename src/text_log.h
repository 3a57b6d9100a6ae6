// libpng's texts while a worker decoded a frame, kept in the order written
// for the host's thread to pass on when it comes to that frame, as they
// would have been written had its own reader decoded it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory.h"
#include "trace.h"

namespace zoetra {

class TextLog {
 public:
  void bind(MemoryBudget &budget) { budget_ = &budget; }
  // Keeps the memory for the next frame's texts.
  void clear() { used_ = 0; }
  // A text past what memory allows is dropped.
  void add(int32_t kind, const char *text);
  // Where the next text goes: replay() can start there.
  std::size_t mark() const { return used_; }
  // Passes the texts from `from` on to the trace's sink.
  void replay(const Trace &trace, std::size_t from = 0) const;

 private:
  MemoryBudget *budget_ = nullptr;
  Buffer<char> store_;  // each text: its kind in one byte, then the text and its zero
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

// A trace whose libpng texts go into a log (the one `*log` points to when
// the text comes; none while it is null).
Trace trace_into(TextLog *const *log);

}  // namespace zoetra
