// Writes the plugin benchmark's files with the project's APNG writer:
// 640x480 grey+alpha and R,G,B, every frame the whole canvas (a gradient
// that moves, alpha across the picture from 0 to 255 in the grey+alpha
// file), 20 ms each, once with SHORT frames and once with LONG, so that a
// host's cost of its start and of opening cancels out.
//
// Usage: make_plugin_files DIR SHORT LONG
// writes DIR/grey_alpha_SHORT.png, DIR/grey_alpha_LONG.png, DIR/rgb_SHORT.png, DIR/rgb_LONG.png.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "apng_writer.h"

namespace {

using namespace zoetra::fixtures;

constexpr uint32_t kWidth = 640, kHeight = 480;

Animation moving_gradient(int colorType, uint32_t frames) {
  Animation a;
  a.width = kWidth;
  a.height = kHeight;
  a.colorType = colorType;
  a.plays = 1;
  for (uint32_t n = 0; n < frames; ++n) {
    Frame f;
    f.width = kWidth;
    f.height = kHeight;
    f.delayNum = 2;
    f.delayDen = 100;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const auto shade = static_cast<uint8_t>((x + y) / 5 + 3 * n);
        if (colorType == 4) {
          f.pixels.push_back(shade);
          f.pixels.push_back(static_cast<uint8_t>(x * 255 / (kWidth - 1)));
        } else {
          f.pixels.push_back(shade);
          f.pixels.push_back(static_cast<uint8_t>(y / 2 + n));
          f.pixels.push_back(static_cast<uint8_t>(x / 3));
        }
      }
    }
    a.frames.push_back(f);
  }
  return a;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR SHORT LONG\n", argv[0]);
    return 2;
  }
  try {
    for (const char *count : {argv[2], argv[3]}) {
      const auto frames = static_cast<uint32_t>(std::strtoul(count, nullptr, 10));
      const std::string dir = argv[1];
      write_file(dir + "/grey_alpha_" + count + ".png", encode_apng(moving_gradient(4, frames)));
      write_file(dir + "/rgb_" + count + ".png", encode_apng(moving_gradient(2, frames)));
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
