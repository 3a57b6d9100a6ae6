// Opening fixtures for the interface tests.
#pragma once

#include <memory>
#include <string>

#include "apng_writer.h"
#include "test_support.h"
#include "zoetra.h"

namespace zoetra::testing {

struct HandleCloser {
  void operator()(ApngHandle *handle) const { apiApngClose(handle); }
};
// A handle that is closed at the end of its scope.
using Handle = std::unique_ptr<ApngHandle, HandleCloser>;

inline Handle open_path(const std::string &path) {
  return Handle(apiApngLoad(path.c_str(), 0, nullptr, nullptr));
}

// Encodes the animation into the directory and opens it.
inline Handle open_animation(const TempDir &dir, const fixtures::Animation &animation,
                             const std::string &name = "fixture.png") {
  return open_path(dir.write(name, fixtures::encode_apng(animation)));
}

}  // namespace zoetra::testing
