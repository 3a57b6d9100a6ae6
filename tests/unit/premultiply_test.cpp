// Premultiplying against the rounding formula: every colour at every alpha,
// rectangles of every width up to 40 (the vector blocks and their tails) at
// an offset, the rest of the picture untouched.
#include "premultiply.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// colour*alpha/255 to the nearest integer, doubled throughout so that the added half is the whole
// number 255. For colour 3 at alpha 128, 384/255 is about 1.51, and (768 + 255)/510 gives 2.
uint8_t premultiplied(uint32_t colour, uint32_t alpha) {
  return static_cast<uint8_t>((2 * colour * alpha + 255) / 510);
}

TEST(Premultiply, EveryColourAtEveryAlpha) {
  const uint32_t width = 256;
  const zoetra::CanvasShape shape{width * 4, 4};
  std::vector<uint8_t> from(width * 256 * 4), to(from.size(), 0xEE), expected(from.size());
  for (uint32_t alpha = 0; alpha < 256; ++alpha) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t *p = &from[(alpha * width + x) * 4];
      uint8_t *e = &expected[(alpha * width + x) * 4];
      // Each of the three expressions takes every value from 0 to 255 as x runs along the row, so
      // every channel meets every colour at the row's alpha.
      const uint8_t colours[3] = {static_cast<uint8_t>(x), static_cast<uint8_t>(255 - x),
                                  static_cast<uint8_t>(x ^ 0x5A)};
      for (int c = 0; c < 3; ++c) {
        p[c] = colours[c];
        e[c] = premultiplied(colours[c], alpha);
      }
      p[3] = e[3] = static_cast<uint8_t>(alpha);
    }
  }
  zoetra::premultiply_rect(from.data(), to.data(), shape, {0, 0, width, 256});
  EXPECT_EQ(to, expected);
}

TEST(Premultiply, RectanglesOfEveryWidthAtAnOffset) {
  const uint8_t alphas[] = {255, 255, 0, 128, 255, 1, 254, 64, 255, 255, 255, 30};
  const uint32_t canvasWidth = 48, canvasHeight = 4;
  const zoetra::CanvasShape shape{canvasWidth * 4, 4};
  for (uint32_t width = 1; width <= 40; ++width) {
    const zoetra::FrameRect rect{5, 1, width, 2};
    std::vector<uint8_t> from(canvasWidth * canvasHeight * 4);
    for (std::size_t i = 0; i < from.size(); ++i) {
      // Alphas come in runs of 1 to 3 pixels, depending on the width, so that opaque, transparent
      // and translucent pixels meet at varying places.
      from[i] = i % 4 == 3 ? alphas[(i / 4 / (1 + width % 3)) % std::size(alphas)]
                           : static_cast<uint8_t>(i * 7U + 3U);
    }
    // The expected picture starts as the same 0xEE fill, so any byte written outside the rectangle
    // fails the comparison.
    std::vector<uint8_t> to(from.size(), 0xEE), expected = to;
    for (uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
      for (uint32_t x = rect.x; x < rect.x + rect.width; ++x) {
        // Source and destination use the same canvas offset, unlike a packed frame.
        const std::size_t at = (y * canvasWidth + x) * 4;
        for (std::size_t c = 0; c < 3; ++c)
          expected[at + c] = premultiplied(from[at + c], from[at + 3]);
        expected[at + 3] = from[at + 3];
      }
    }
    zoetra::premultiply_rect(from.data(), to.data(), shape, rect);
    ASSERT_EQ(to, expected) << "width " << width;
  }
}

}  // namespace
