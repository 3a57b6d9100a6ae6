#include "assemble.h"

#include <cstring>

namespace zoetra {
namespace {

std::size_t rect_offset(CanvasShape shape, FrameRect rect) {
  return rect.y * shape.pitch + static_cast<std::size_t>(rect.x) * shape.channels;
}

std::size_t rect_row_bytes(CanvasShape shape, FrameRect rect) {
  return static_cast<std::size_t>(rect.width) * shape.channels;
}

void blend_row_over(uint8_t *dst, const uint8_t *src, uint32_t pixels, uint32_t channels) {
  for (uint32_t i = 0; i < pixels; ++i, dst += channels, src += channels) {
    const uint8_t alpha = src[channels - 1];
    if (alpha == 255) {
      std::memcpy(dst, src, channels);
    } else if (alpha != 0) {
      blend_pixel_over(dst, src, channels);
    }
  }
}

void swap_red_blue_4(const uint8_t *src, uint8_t *dst, std::size_t bytes) {
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    uint32_t pixel;
    std::memcpy(&pixel, src + i, 4);
    // Exchanges bytes 0 and 2 in memory order, one word at a time so that
    // the loop vectorises.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    pixel = (pixel & 0x00FF00FFU) | ((pixel >> 16) & 0xFF00U) | ((pixel & 0xFF00U) << 16);
#else
    pixel = (pixel & 0xFF00FF00U) | ((pixel >> 16) & 0xFFU) | ((pixel & 0xFFU) << 16);
#endif
    std::memcpy(dst + i, &pixel, 4);
  }
}

void swap_red_blue_3(const uint8_t *src, uint8_t *dst, std::size_t bytes) {
  for (std::size_t i = 0; i + 3 <= bytes; i += 3) {
    dst[i] = src[i + 2];
    dst[i + 1] = src[i + 1];
    dst[i + 2] = src[i];
  }
}

}  // namespace

void zero_rect(uint8_t *canvas, CanvasShape shape, FrameRect rect) {
  uint8_t *row = canvas + rect_offset(shape, rect);
  const std::size_t bytes = rect_row_bytes(shape, rect);
  for (uint32_t y = 0; y < rect.height; ++y, row += shape.pitch) std::memset(row, 0, bytes);
}

void copy_rect(const uint8_t *from, uint8_t *to, CanvasShape shape, FrameRect rect) {
  const std::size_t offset = rect_offset(shape, rect);
  const std::size_t bytes = rect_row_bytes(shape, rect);
  for (uint32_t y = 0; y < rect.height; ++y) {
    const std::size_t at = offset + y * shape.pitch;
    std::memcpy(to + at, from + at, bytes);
  }
}

void blend_pixel_over(uint8_t *dst, const uint8_t *src, uint32_t channels) {
  const uint32_t alphaIndex = channels - 1;
  const uint32_t sourceAlpha = src[alphaIndex];
  const uint32_t u = sourceAlpha * 255U;
  const uint32_t v = (255U - sourceAlpha) * dst[alphaIndex];
  const uint32_t weight = u + v;
  for (uint32_t c = 0; c < alphaIndex; ++c) {
    dst[c] = static_cast<uint8_t>((src[c] * u + dst[c] * v + weight / 2) / weight);
  }
  dst[alphaIndex] = static_cast<uint8_t>((weight + 127U) / 255U);
}

void blend_rect_over(uint8_t *canvas, CanvasShape shape, FrameRect rect, const uint8_t *frame) {
  uint8_t *row = canvas + rect_offset(shape, rect);
  const std::size_t frameRowBytes = rect_row_bytes(shape, rect);
  for (uint32_t y = 0; y < rect.height; ++y, row += shape.pitch, frame += frameRowBytes) {
    blend_row_over(row, frame, rect.width, shape.channels);
  }
}

void deliver_picture(const uint8_t *canvas, uint8_t *dest, std::size_t bytes, uint32_t channels,
                     bool swap_red_blue) {
  if (swap_red_blue && channels == 4) {
    swap_red_blue_4(canvas, dest, bytes);
  } else if (swap_red_blue && channels == 3) {
    swap_red_blue_3(canvas, dest, bytes);
  } else {
    std::memcpy(dest, canvas, bytes);
  }
}

}  // namespace zoetra
