#include "premultiply.h"

#include <cstddef>
#include <cstring>

#include "vector_clones.h"

namespace zoetra {
namespace {

constexpr std::size_t kBlock = 8;  // pixels premultiplied at once

// Eight pixels in 16-bit lanes: with x = c x a <= 65025, round(x / 255) is
// (t + (t >> 8)) >> 8 for t = x + 128, exactly. The alpha lanes are
// multiplied by 255, which gives them back unchanged.
inline void premultiply_8_pixels(const uint8_t *from, uint8_t *to) {
  typedef uint8_t Bytes __attribute__((vector_size(32)));
  typedef uint16_t Wide __attribute__((vector_size(64)));
  Bytes pixels;
  std::memcpy(&pixels, from, sizeof pixels);
  Bytes factors =
      __builtin_shufflevector(pixels, pixels, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15,
                              15, 19, 19, 19, 19, 23, 23, 23, 23, 27, 27, 27, 27, 31, 31, 31, 31);
  const Bytes alphaLanes = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                            0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  factors |= alphaLanes;
  const Wide t =
      __builtin_convertvector(pixels, Wide) * __builtin_convertvector(factors, Wide) + 128;
  const Bytes result = __builtin_convertvector((t + (t >> 8)) >> 8, Bytes);
  std::memcpy(to, &result, sizeof result);
}

// Rows in blocks; a block of opaque pixels is copied as it is.
ZOETRA_VECTOR_CLONES
void premultiply_rows(const uint8_t *from, uint8_t *to, std::size_t pitch, std::size_t width,
                      std::size_t height) {
  for (std::size_t y = 0; y < height; ++y, from += pitch, to += pitch) {
    std::size_t start = 0;
    for (; start + kBlock <= width; start += kBlock) {
      uint64_t words[kBlock / 2];
      std::memcpy(words, from + 4 * start, sizeof words);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      constexpr uint64_t kAlpha = 0x000000FF000000FFULL;
#else
      constexpr uint64_t kAlpha = 0xFF000000FF000000ULL;
#endif
      uint64_t all = kAlpha;
      for (const uint64_t w : words) all &= w;
      if (all == kAlpha) {
        std::memcpy(to + 4 * start, from + 4 * start, 4 * kBlock);
      } else {
        premultiply_8_pixels(from + 4 * start, to + 4 * start);
      }
    }
    if (start < width) {
      // The last pixels as a whole block in scratch space.
      const std::size_t count = width - start;
      uint8_t part[4 * kBlock] = {};
      std::memcpy(part, from + 4 * start, 4 * count);
      premultiply_8_pixels(part, part);
      std::memcpy(to + 4 * start, part, 4 * count);
    }
  }
}

}  // namespace

void premultiply_rect(const uint8_t *from, uint8_t *to, CanvasShape shape, FrameRect rect) {
  const std::size_t offset = rect_offset(shape, rect);
  premultiply_rows(from + offset, to + offset, shape.pitch, rect.width, rect.height);
}

}  // namespace zoetra
