/*
 * Hands a tightly packed 8-bit pixel buffer to libpng in a single call and turns a failed write
 * into a ToolError.
 */
#include "png_output.h"

#include <png.h>

#include <cstring>

#include "tool.h"

namespace zoetra_tool {

namespace {

uint32_t png_format_for(int32_t channels) {
  switch (channels) {
    case 1: return PNG_FORMAT_GRAY;
    case 2: return PNG_FORMAT_GA;
    case 3: return PNG_FORMAT_RGB;
    default: return PNG_FORMAT_RGBA;
  }
}

}  // namespace

void write_png(const std::string &path, const uint8_t *pixels, int32_t width, int32_t height,
               int32_t channels) {
  png_image image;
  // Clearing the struct also nulls its `opaque` member, which libpng requires before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = png_format_for(channels);
  // The stride equals one packed row: 100 RGB pixels give 300.
  if (png_image_write_to_file(&image, path.c_str(), 0, pixels, width * channels, nullptr) == 0) {
    fail(kExitOutput, path + ": cannot write: " + image.message);
  }
}

}  // namespace zoetra_tool
