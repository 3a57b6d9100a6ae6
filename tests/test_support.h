// Helpers shared by the interface tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apng_writer.h"
#include "zoetra.h"

namespace zoetra::testing {

// A fresh directory for one test's files, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // Writes the bytes to a file in the directory and returns its path.
  std::string write(const std::string &name, const fixtures::Bytes &bytes) const;

 private:
  std::string dir_;
};

struct DeliveredFrame {
  std::vector<uint8_t> pixels;
  int64_t pts = 0;
};

// Every frame of an open handle until apiApngReadNextFrame stops returning 1;
// `last` receives the final result (0 at the end, or a status code).
std::vector<DeliveredFrame> read_all(ApngHandle *handle, int64_t frameDuration,
                                     int32_t *last = nullptr);

// Opens, reads every frame and closes.
std::vector<DeliveredFrame> play(const std::string &path, int64_t frameDuration = 0);

}  // namespace zoetra::testing
