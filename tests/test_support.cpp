/*
 * Gives tests a directory of their own, removed with its TempDir, and plays animations into
 * memory: play opens a path, read_all collects frames until a read does not return ZOETRA_OK, and
 * play closes the handle.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <random>

namespace zoetra::testing {

TempDir::TempDir() {
#if defined(_WIN32)
  // Windows has no mkdtemp: random names until one is new.
  std::random_device random;
  for (;;) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("zoetra-test-" + std::to_string(random()));
    // False means the name already exists, so another is tried; other failures throw.
    if (std::filesystem::create_directory(candidate)) {
      dir_ = candidate.string();
      return;
    }
  }
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "zoetra-test-XXXXXX").string();
  // Replaces the X's in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ignored);
}

std::string TempDir::write(const std::string &name, const fixtures::Bytes &bytes) const {
  const std::string file = path(name);
  fixtures::write_file(file, bytes);
  return file;
}

std::vector<DeliveredFrame> read_all(ApngHandle *handle, int64_t frameDuration, int32_t *last) {
  std::vector<DeliveredFrame> frames;
  const int32_t bytes = apiApngGetPitch(handle) * apiApngGetHeight(handle);
  for (;;) {
    DeliveredFrame frame;
    frame.pixels.assign(static_cast<std::size_t>(bytes), 0);
    // Set anew for each read, as the call takes its address.
    int32_t size = bytes;
    const int32_t result =
        apiApngReadNextFrame(handle, frame.pixels.data(), &size, &frame.pts, frameDuration);
    if (result != ZOETRA_OK) {
      if (last != nullptr) *last = result;
      return frames;
    }
    frames.push_back(std::move(frame));
  }
}

std::vector<DeliveredFrame> play(const std::string &path, int64_t frameDuration) {
  ApngHandle *handle = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
  // A refused file looks like one without frames.
  if (handle == nullptr) return {};
  auto frames = read_all(handle, frameDuration);
  apiApngClose(handle);
  return frames;
}

}  // namespace zoetra::testing
