// The shape of a file's pictures as libpng delivers them, set once at open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assemble.h"

namespace zoetra {

struct PictureLayout {
  int32_t width = 0;       // canvas width in pixels, after libpng's transformations
  int32_t height = 0;      // canvas height in pixels
  int32_t channels = 0;    // bytes per pixel: 1 grey, 2 grey+alpha, 3 R,G,B, 4 R,G,B,A
  int32_t frameCount = 0;  // animation frames the host receives (a hidden default image excluded)
  bool defaultImageHidden = false;  // the image data before the first frame control is not a frame
  bool interlaced = false;          // frames arrive in Adam7 passes, whole only after the last

  // Bytes per delivered row, width x channels, no padding.
  int32_t pitch() const { return width * channels; }
  std::size_t bytes() const {
    return static_cast<std::size_t>(pitch()) * static_cast<std::size_t>(height);
  }
  CanvasShape shape() const {
    return {static_cast<std::size_t>(pitch()), static_cast<uint32_t>(channels)};
  }
  FrameRect whole() const {
    return {0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  }
  bool alpha() const { return has_alpha(static_cast<uint32_t>(channels)); }

  bool operator==(const PictureLayout &other) const {
    return width == other.width && height == other.height && channels == other.channels &&
           frameCount == other.frameCount && defaultImageHidden == other.defaultImageHidden &&
           interlaced == other.interlaced;
  }
};

}  // namespace zoetra
