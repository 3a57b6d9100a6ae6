// The size of a picture's image data as a PNG file holds it, once inflated:
// each row's filter byte and its samples in the file's own format, over the
// interlaced passes if any.
#pragma once

#include <cstdint>

namespace zoetra {

// The PNG header's say on how samples are stored.
struct SampleFormat {
  uint8_t colorType = 0;
  uint8_t bitDepth = 0;
  bool interlaced = false;
};

uint64_t image_data_bytes(SampleFormat format, uint64_t width, uint64_t height);

}  // namespace zoetra
