// The hidden default image of a stream that libpng reads from a later frame
// on (a resume point's, a worker's): zeros in the file's pixel format, as
// IDAT chunks of stored deflate blocks, made up as they are read. Nothing
// is kept but their sizes and checksums, and libpng, told not to check
// them (png_reader.h), inflates them at the speed of a copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_index.h"

namespace zoetra {

class ZeroImage {
 public:
  // Zeros for width x height pixels in the indexed file's format, its
  // interlaced passes included. False if they would be too large.
  bool make(const FrameIndex &index, uint32_t width, uint32_t height);
  // The bytes of the chunks, length to checksum.
  uint64_t size() const { return size_; }
  // `bytes` of the chunks from `at` on.
  void read(uint64_t at, uint8_t *dest, std::size_t bytes) const;

 private:
  static constexpr uint32_t kMostChunks = 8;
  uint8_t stream_byte(uint64_t at) const;
  void read_stream(uint64_t at, uint8_t *dest, std::size_t bytes) const;
  uint32_t checksum_of_chunk(uint32_t chunk) const;

  uint64_t zeros_ = 0;        // the image data: filter bytes and samples
  uint64_t blocks_ = 0;       // stored blocks of at most 65,535 bytes
  uint64_t streamBytes_ = 0;  // the zlib stream: header, blocks, Adler-32
  uint32_t chunks_ = 0;
  uint32_t checksums_[kMostChunks] = {};
  uint64_t size_ = 0;
};

}  // namespace zoetra
