// The command line: options, the input file or the built-in sample.
#ifndef ZOETRA_TOOL_ARGUMENTS_H
#define ZOETRA_TOOL_ARGUMENTS_H

#include <cstddef>
#include <string>

#include "tool.h"

namespace zoetra_tool {

// `withTiming`: the command takes --start, --nominal-start, --duration and
// --bgra; `withRuns`: --runs. Every command takes --threads and --trace.
Arguments parse(int argc, char **argv, bool withTiming, bool withRuns);

// [FILE] followed by `after` required arguments: the file, or the sample.
std::string input_file(const Arguments &a, std::size_t after, const char *help);

}  // namespace zoetra_tool

#endif
