// What the tool may write: never its input, whatever name either goes by,
// and an existing file only when -y asks for it.
#ifndef ZOETRA_TOOL_OUTPUTS_H
#define ZOETRA_TOOL_OUTPUTS_H

#include <string>

namespace zoetra_tool {

// Fails with kExitOutput when `path` is the file `input` or, unless
// `overwrite`, when something is there already.
void check_output_file(const std::string &path, const std::string &input, bool overwrite);

// Fails with kExitOutput when `dir` is there but is no directory.
void check_output_directory(const std::string &dir, const std::string &input);

}  // namespace zoetra_tool

#endif
