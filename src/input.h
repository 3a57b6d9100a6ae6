// Where libpng's bytes come from: a named file or the host's memory. Both
// are read from the first byte on opening and again on every restart.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace zoetra {

struct FileClose {
  void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};

class Input {
 public:
  // False if the file cannot be opened.
  bool open_file(const char *path);
  // The host keeps the bytes in place and unchanged while the input is used.
  void open_memory(const uint8_t *data, std::size_t size);

  // Back to the first byte. A file is read again as it is now.
  bool restart();
  // Exactly `bytes` into dest; false if the input ends first.
  bool read(void *dest, std::size_t bytes);
  // Moves `bytes` ahead unread; false if the input is known to end first.
  bool skip(uint32_t bytes);
  // A file may change between reads; the host's memory may not.
  bool may_change() const { return file_ != nullptr; }
  // Bytes consumed since the first byte.
  uint64_t position() const { return position_; }

  // Makes libpng read from this input; a short read is a libpng error.
  void attach(png_structp reader);

 private:
  // Moves over `bytes` of the host's memory; false (at its end) if fewer are left.
  bool advance_in_memory(std::size_t bytes);

  std::unique_ptr<std::FILE, FileClose> file_;
  const uint8_t *data_ = nullptr;
  std::size_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace zoetra
