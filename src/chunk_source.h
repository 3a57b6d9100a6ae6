// What a reader's libpng reads, seen from the frame inflater that stands in
// between (frame_inflater.h): the bytes in order, and where in the file the
// next one comes from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zoetra {

class ChunkSource {
 public:
  static constexpr uint64_t kNotInFile = UINT64_MAX;

  // Exactly `bytes` into dest; false if they cannot all be had.
  virtual bool read(void *dest, std::size_t bytes) = 0;
  // The file offset of the next byte read, or kNotInFile while the bytes
  // are ones the library makes itself.
  virtual uint64_t file_position() const = 0;

 protected:
  ~ChunkSource() = default;
};

}  // namespace zoetra
