// What the zoetra tool's commands share: exit codes, errors, the parsed
// arguments.
#ifndef ZOETRA_TOOL_TOOL_H
#define ZOETRA_TOOL_TOOL_H

#include <cstdint>
#include <string>

namespace zoetra_tool {

// Exit codes, listed in the tool's --help.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitMissing = 2,  // no such file, or it cannot be read
  kExitNotPng = 3,   // no PNG signature
  kExitStill = 4,    // a PNG without animation
  kExitDamaged = 5,  // an APNG that cannot be decoded (header or a frame)
  kExitPastEnd = 6,  // --start or --nominal-start lies beyond the last frame
  kExitOutput = 7,   // an output cannot be written, exists already (without -y) or is the input
  kExitMemory = 8,   // no memory for the picture
  kExitLimit = 9,    // the file passes a limit: picture size, frame count or memory
};

constexpr int64_t kNominalFrameDuration = 88000;  // the library's pre-roll timing, microseconds

struct ToolError {
  int code;
  std::string message;
};

[[noreturn]] inline void fail(int code, const std::string &message) {
  throw ToolError{code, message};
}

struct Arguments {
  std::string input;       // FILE, or the built-in sample with --sample
  std::string output;      // the command's DIR or OUT.png; empty for a command that writes nothing
  bool overwrite = false;  // -y: an output may replace an existing file (never the input)
  int64_t start = 0;       // --start: on the file's own timeline
  int64_t nominalStart = 0;  // --nominal-start: the pre-roll at open, 88,000 us a frame
  int64_t duration = 0;
  bool bgra = false;
  bool trace = false;   // keep the library's trace lines on standard output
  int32_t threads = 1;  // --threads: ApngOpenOptions::threads
  int32_t runs = 5;     // --runs: bench's decodes of the file
  bool help = false;
};

}  // namespace zoetra_tool

#endif
