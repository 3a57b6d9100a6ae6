// Writes the built-in sample: a 96x64 RGBA APNG of ten frames that exercises
// what the decoder does: frames at offsets, every dispose op (NONE,
// BACKGROUND, PREVIOUS) and blend op (SOURCE, OVER), translucent pixels and
// mixed delays (one with a zero denominator).
//
// Usage: zoetra_make_sample OUT.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "apng_writer.h"

namespace {

using namespace zoetra::fixtures;

constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 64;
constexpr uint32_t kGroundTop = 46;

uint8_t to_byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

void put(Frame &f, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint8_t *p = &f.pixels[(std::size_t{y} * f.width + x) * 4];
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

Frame blank(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  Frame f;
  f.width = width;
  f.height = height;
  f.x = x;
  f.y = y;
  f.pixels.assign(std::size_t{width} * height * 4, 0);
  return f;
}

Frame with_delay(Frame f, uint16_t num, uint16_t den) {
  f.delayNum = num;
  f.delayDen = den;
  return f;
}

// The whole canvas: a sky that fades to translucent towards the top, so the
// checkerboard behind shows through, over green ground with a darker stripe.
Frame background() {
  Frame f = blank(kWidth, kHeight, 0, 0);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (y < kGroundTop) {
        const double t = static_cast<double>(y) / kGroundTop;
        put(f, x, y, to_byte(70 + 90 * t), to_byte(120 + 90 * t), 230, to_byte(60 + 195 * t));
      } else {
        const bool stripe = ((x + y) / 6) % 2 == 0;
        put(f, x, y, stripe ? 40 : 60, stripe ? 140 : 170, stripe ? 40 : 60, 255);
      }
    }
  }
  return f;
}

// A 16x16 ball, shaded red to yellow, with an anti-aliased (translucent) rim.
Frame ball(uint32_t x, uint32_t y) {
  Frame f = blank(16, 16, x, y);
  for (uint32_t j = 0; j < 16; ++j) {
    for (uint32_t i = 0; i < 16; ++i) {
      const double dx = i + 0.5 - 8.0;
      const double dy = j + 0.5 - 8.0;
      const double coverage = std::clamp(7.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
      if (coverage <= 0.0) continue;
      const double hx = dx + 3.0;
      const double hy = dy + 3.0;
      const double light = std::clamp(1.0 - std::sqrt(hx * hx + hy * hy) / 11.0, 0.0, 1.0);
      put(f, i, j, 230, to_byte(40 + 200 * light), to_byte(30 + 120 * light * light),
          to_byte(255 * coverage));
    }
  }
  f.dispose = kDisposePrevious;
  f.blend = kBlendOver;
  return f;
}

// A translucent pale panel with an opaque border, blended over and kept.
Frame panel() {
  Frame f = blank(36, 18, 56, 4);
  for (uint32_t j = 0; j < f.height; ++j) {
    for (uint32_t i = 0; i < f.width; ++i) {
      const bool border = i == 0 || j == 0 || i == f.width - 1 || j == f.height - 1;
      if (border) {
        put(f, i, j, 30, 40, 120, 255);
      } else {
        put(f, i, j, 255, 255, 255, 140);
      }
    }
  }
  f.blend = kBlendOver;
  return f;
}

// A dark opaque box that is cleared to transparent before the next frame.
Frame box() {
  Frame f = blank(20, 14, 6, 6);
  for (uint32_t j = 0; j < f.height; ++j) {
    for (uint32_t i = 0; i < f.width; ++i) {
      const bool cross = i == j + 3 || i + j == 16;
      put(f, i, j, cross ? 250 : 50, cross ? 200 : 40, cross ? 60 : 60, 255);
    }
  }
  f.dispose = kDisposeBackground;
  return f;
}

// Half-transparent magenta that replaces the ground beneath it: the
// checkerboard shows through where OVER would have kept the ground.
Frame translucent_patch() {
  Frame f = blank(22, 12, 4, 50);
  for (uint32_t j = 0; j < f.height; ++j) {
    for (uint32_t i = 0; i < f.width; ++i) put(f, i, j, 220, 40, 200, 110);
  }
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 1;
  }
  Animation a;
  a.width = kWidth;
  a.height = kHeight;
  a.colorType = 6;
  a.frames = {
      with_delay(background(), 1, 10),
      with_delay(ball(4, 30), 8, 100),
      with_delay(ball(20, 20), 8, 100),
      with_delay(ball(36, 16), 8, 100),
      with_delay(panel(), 1, 5),
      with_delay(ball(52, 20), 8, 0),  // a zero denominator counts as 1/100 s
      with_delay(box(), 3, 20),
      with_delay(ball(66, 28), 12, 100),
      with_delay(translucent_patch(), 1, 10),
      with_delay(ball(78, 38), 1, 2),
  };
  try {
    write_file(argv[1], encode_apng(a));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
