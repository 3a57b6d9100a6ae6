// The library prints a trace line on standard output for every frame it
// decodes; the tool's standard output is its report, so the lines are sent
// to the null device unless --trace asks for them.
#ifndef ZOETRA_TOOL_LIBRARY_TRACE_H
#define ZOETRA_TOOL_LIBRARY_TRACE_H

namespace zoetra_tool {

// Held around each call into the library. The library writes through the
// same C runtime's stdout as the tool (libc on Linux, msvcrt with mingw), so
// redirecting file descriptor 1 for the call silences it; the buffer is
// flushed on both sides so that no line crosses the boundary.
class LibraryTraceGate {
 public:
  explicit LibraryTraceGate(bool keepTrace);
  LibraryTraceGate(const LibraryTraceGate &) = delete;
  LibraryTraceGate &operator=(const LibraryTraceGate &) = delete;
  ~LibraryTraceGate();

 private:
  int savedStdout_ = -1;
};

}  // namespace zoetra_tool

#endif
