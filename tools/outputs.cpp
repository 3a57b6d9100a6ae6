#include "outputs.h"

#include <filesystem>
#include <system_error>

#include "tool.h"

namespace zoetra_tool {

namespace {

namespace fs = std::filesystem;

// Anything at `path`, a link to nowhere included: writing there would
// replace it, or write through the link.
bool taken(const fs::path &path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// The same file by identity, not by name: both resolved, the same device and
// inode (the same volume and file index on Windows), so that another
// spelling, a symbolic link or a hard link of the input counts as the input.
bool same_file(const fs::path &a, const fs::path &b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

}  // namespace

void check_output_file(const std::string &path, const std::string &input, bool overwrite) {
  if (!taken(path)) return;
  if (same_file(path, input)) {
    fail(kExitOutput, path + ": is the input file " + input + "; an output never replaces it");
  }
  std::error_code error;
  if (fs::is_directory(path, error)) fail(kExitOutput, path + ": is a directory");
  if (!overwrite) fail(kExitOutput, path + ": exists already (-y writes over it)");
}

void check_output_directory(const std::string &dir, const std::string &input) {
  std::error_code error;
  if (!taken(dir) || fs::is_directory(dir, error)) return;
  if (same_file(dir, input)) {
    fail(kExitOutput, dir + ": is the input file " + input + ", not a directory for the frames");
  }
  fail(kExitOutput, dir + ": exists already and is not a directory");
}

}  // namespace zoetra_tool
