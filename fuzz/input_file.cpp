/*
 * Keeps one temporary file per process, made on the first write, truncated and refilled by later
 * ones, and removed at normal exit.
 */
#include "input_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zoetra::fuzz {
namespace {

const std::string &input_path() {
  static const std::string path = [] {
    char dir[] = "/tmp/zoetra-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    std::string file = std::string(dir) + "/input.png";
    // Built before atexit registers the handler, so they outlive its run; path is destroyed before
    // it.
    static std::string cleanupDir = dir;
    static std::string cleanupFile = file;
    std::atexit([] {
      std::remove(cleanupFile.c_str());
      rmdir(cleanupDir.c_str());
    });
    return file;
  }();
  return path;
}

}  // namespace

const char *write_input_file(const uint8_t *data, std::size_t size) {
  std::FILE *file = std::fopen(input_path().c_str(), "wb");
  if (file == nullptr) std::abort();
  // An empty input skips fwrite and leaves a zero-length file.
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return input_path().c_str();
}

}  // namespace zoetra::fuzz
