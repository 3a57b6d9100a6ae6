// The shape of a file's pictures as libpng delivers them, set once at open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assemble.h"
#include "zoetra.h"

namespace zoetra {

// The file's own pixel format, as its IHDR and tRNS chunks give it.
struct FileFormat {
  uint8_t colorType = 0;
  uint8_t bitDepth = 0;
  bool transparency = false;  // an alpha channel, or a tRNS chunk libpng uses
  bool interlaced = false;    // frames arrive in Adam7 passes, whole only after the last

  bool operator==(const FileFormat &other) const {
    return colorType == other.colorType && bitDepth == other.bitDepth &&
           transparency == other.transparency && interlaced == other.interlaced;
  }
};

struct PictureLayout {
  int32_t width = 0;   // canvas width in pixels
  int32_t height = 0;  // canvas height in pixels
  // The layout the host opened with: ZOETRA_PIXELS_FILE, or a fixed one.
  int32_t pixels = ZOETRA_PIXELS_FILE;
  // Bytes per pixel: in the file's own layout 1 grey, 2 grey+alpha, 3 R,G,B
  // and 4 R,G,B,A; 4 in the 8-bit fixed layouts, 8 in RGBA16.
  int32_t pixelBytes = 0;
  FileFormat file;
  int32_t frameCount = 0;  // animation frames the host receives (a hidden default image excluded)
  bool defaultImageHidden = false;  // the image data before the first frame control is not a frame

  // Bytes per delivered row, width x pixelBytes, no padding.
  int32_t pitch() const { return width * pixelBytes; }
  std::size_t bytes() const {
    return static_cast<std::size_t>(pitch()) * static_cast<std::size_t>(height);
  }
  CanvasShape shape() const {
    return {static_cast<std::size_t>(pitch()), static_cast<uint32_t>(pixelBytes)};
  }
  FrameRect whole() const {
    return {0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  }
  bool interlaced() const { return file.interlaced; }
  // The frames' own pixels can be translucent, so OVER blends: without
  // transparency in the file every pixel of a frame is opaque, and OVER
  // replaces, in every layout.
  bool alpha() const { return file.transparency; }
  bool fixed() const { return pixels != ZOETRA_PIXELS_FILE; }
  bool premultiplied() const {
    return pixels == ZOETRA_PIXELS_RGBA_PREMULTIPLIED || pixels == ZOETRA_PIXELS_BGRA_PREMULTIPLIED;
  }
  // Red and blue are exchanged from the start.
  bool bgr() const {
    return pixels == ZOETRA_PIXELS_BGRA || pixels == ZOETRA_PIXELS_BGRA_PREMULTIPLIED;
  }

  bool operator==(const PictureLayout &other) const {
    return width == other.width && height == other.height && pixels == other.pixels &&
           pixelBytes == other.pixelBytes && file == other.file && frameCount == other.frameCount &&
           defaultImageHidden == other.defaultImageHidden;
  }
};

}  // namespace zoetra
