// The reference's pictures in each layout an open can ask for
// (ApngOpenOptions::pixels), from reference.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "reference.h"
#include "zoetra.h"

namespace zoetra::testing::reference {

// The canvas after each frame as the layout `pixels` (a ZOETRA_PIXELS_
// value an open takes) delivers it, bytes in the machine's order.
inline std::vector<Canvas> canvases_in(const Animation &a, int32_t pixels) {
  if (pixels == ZOETRA_PIXELS_FILE) return canvases(a);
  if (pixels == ZOETRA_PIXELS_RGBA16) {
    std::vector<Canvas> out;
    for (const std::vector<uint16_t> &c : rgba16_canvases(a)) {
      Canvas bytes(c.size() * 2);
      std::memcpy(bytes.data(), c.data(), bytes.size());
      out.push_back(bytes);
    }
    return out;
  }
  std::vector<Canvas> out = rgba8_canvases(a);
  const bool premultiply =
      pixels == ZOETRA_PIXELS_RGBA_PREMULTIPLIED || pixels == ZOETRA_PIXELS_BGRA_PREMULTIPLIED;
  const bool bgr = pixels == ZOETRA_PIXELS_BGRA || pixels == ZOETRA_PIXELS_BGRA_PREMULTIPLIED;
  for (Canvas &c : out) {
    if (premultiply) c = premultiplied(c);
    if (bgr) c = swapped(c, 4);
  }
  return out;
}

// Bytes a pixel in the layout `pixels`, for a file of this animation.
inline uint32_t pixel_bytes_in(const Animation &a, int32_t pixels) {
  if (pixels == ZOETRA_PIXELS_FILE) return delivered_channels(a);
  return pixels == ZOETRA_PIXELS_RGBA16 ? 8 : 4;
}

}  // namespace zoetra::testing::reference
