// The tool's commands: each with its help text and its run function.
#ifndef ZOETRA_TOOL_COMMANDS_H
#define ZOETRA_TOOL_COMMANDS_H

#include "tool.h"

namespace zoetra_tool {

struct Command {
  const char *name;
  const char *help;
  // What the argument after FILE names ("DIR", "OUT.png"), for a command
  // that writes; null for one that writes nothing.
  const char *output;
  bool takesTiming;  // --start, --nominal-start, --duration, --bgra
  bool takesRuns;    // --runs
  int (*run)(const Arguments &);
};

extern const Command kInfoCommand;
extern const Command kFramesCommand;
extern const Command kSheetCommand;
extern const Command kBenchCommand;

// zoetra --version
int print_version();

}  // namespace zoetra_tool

#endif
