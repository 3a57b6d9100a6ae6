// The command line: options, the input file or the built-in sample, and the
// output of a command that writes.
#ifndef ZOETRA_TOOL_ARGUMENTS_H
#define ZOETRA_TOOL_ARGUMENTS_H

#include "commands.h"
#include "tool.h"

namespace zoetra_tool {

// The command's arguments: FILE (or --sample) and, for a command that
// writes, its output after it, each only in its own place, so that a
// forgotten argument is told as missing rather than read as another.
// Every command takes --threads, --trace and --sample; one with timing
// --start, --nominal-start, --duration and --bgra; one with runs --runs;
// one that writes -y.
Arguments parse(int argc, char **argv, const Command &command);

}  // namespace zoetra_tool

#endif
