// The byte-buffer pieces of frame assembly, with expected bytes by hand.
#include "assemble.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zoetra::CanvasShape;
using zoetra::FrameRect;
using Bytes = std::vector<uint8_t>;

// CanvasShape is given here as bytes per row, then bytes per pixel, and FrameRect as x, y, width,
// height in pixels. Each canvas byte holds its index plus one, so no byte starts at zero and every
// cleared one shows.
TEST(AssembleRects, ZeroRectTouchesOnlyTheRectangle) {
  struct Case {
    const char *name;
    CanvasShape shape;
    FrameRect rect;
    Bytes expected;  // from a canvas holding 1, 2, 3, ...
  };
  // In the first case the rectangle starts at byte 1*3 + 1 = 4, so bytes 4 and 5 go to zero, then
  // 7 and 8 one row further on. With two bytes per pixel, x = 2 starts at byte 4 of each 6-byte
  // row, clearing 4, 5 and 10, 11.
  const Case cases[] = {
      {"grey 3x3, 2x2 at (1,1)", {3, 1}, {1, 1, 2, 2}, {1, 2, 3, 4, 0, 0, 7, 0, 0}},
      {"grey+alpha 3x2, 1x2 at (2,0)", {6, 2}, {2, 0, 1, 2}, {1, 2, 3, 4, 0, 0, 7, 8, 9, 10, 0, 0}},
      {"RGB 2x2, whole", {6, 3}, {0, 0, 2, 2}, Bytes(12, 0)},
      {"RGBA 2x2, 1x1 at (0,1)",
       {8, 4},
       {0, 1, 1, 1},
       {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 13, 14, 15, 16}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The canvas takes its size from the expected bytes, so a new case must list whole rows,
    // enough of them to hold the rectangle.
    Bytes canvas(c.expected.size());
    for (std::size_t i = 0; i < canvas.size(); ++i) canvas[i] = static_cast<uint8_t>(i + 1);
    zoetra::zero_rect(canvas.data(), c.shape, c.rect);
    EXPECT_EQ(canvas, c.expected);
  }
}

TEST(AssembleRects, CopyRectCopiesOnlyTheRectangleAtTheSamePlace) {
  // RGB 3x2: the 2x1 rectangle at (1,1) from 1, 2, 3, ... onto zeros.
  Bytes from(18);
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i + 1);
  Bytes to(18, 0);
  // Row 1 starts at byte 9 and x = 1 adds 3, so bytes 12 to 17 are copied, with values 13 to 18.
  // The rectangle sits at the same offset in both buffers, which therefore share one shape.
  zoetra::copy_rect(from.data(), to.data(), {9, 3}, {1, 1, 2, 1});
  EXPECT_EQ(to, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, 14, 15, 16, 17, 18}));
}

// One pixel each of canvas, source and result, alpha last. The length of dst gives the channel
// count, so all three must be equally long.
struct OverCase {
  const char *name;
  Bytes dst;
  Bytes src;
  Bytes expected;
};

// u = sa*255, v = (255-sa)*da, w = u+v; colour (sc*u + dc*v + w/2)/w,
// alpha (w+127)/255, each worked out by hand.
TEST(AssembleBlend, PixelOverExactBytes) {
  // Half over half: u = 128*255 = 32640, v = 127*128 = 16256, w = 48896. The colour is (200*32640
  // + 100*16256 + 24448)/48896 = 167 and the alpha (48896 + 127)/255 = 192. Over a transparent
  // canvas pixel v is 0, so the source colour comes through unchanged.
  const OverCase cases[] = {
      {"grey+alpha, half over opaque", {30, 255}, {200, 128}, {115, 255}},
      {"grey+alpha, half over half", {100, 128}, {200, 128}, {167, 192}},
      {"grey+alpha, mostly over a quarter", {60, 64}, {0, 200}, {4, 214}},
      {"grey+alpha, faint over transparent", {0, 0}, {90, 1}, {90, 1}},
      {"grey+alpha, nearly opaque over faint", {200, 1}, {100, 254}, {100, 254}},
      {"grey+alpha, transparent over translucent", {5, 80}, {7, 0}, {5, 80}},
      {"RGBA, faint over translucent", {10, 20, 30, 100}, {250, 128, 0, 50}, {102, 61, 18, 130}},
      {"RGBA, half white over opaque",
       {40, 80, 120, 255},
       {255, 255, 255, 128},
       {148, 168, 188, 255}},
      {"RGBA, opaque", {1, 2, 3, 4}, {9, 8, 7, 255}, {9, 8, 7, 255}},
  };
  for (const OverCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The blend writes its result over the canvas pixel, so it works on a copy of the constant
    // case.
    Bytes dst = c.dst;
    zoetra::blend_pixel_over(dst.data(), c.src.data(), static_cast<uint32_t>(dst.size()));
    EXPECT_EQ(dst, c.expected);
  }
}

TEST(AssembleBlend, RectOverKeepsTransparentAndReplacesOpaquePixels) {
  // RGBA 3x2; the 2x2 frame at (1,0): transparent over a transparent
  // canvas pixel (nothing to divide by), opaque, translucent, transparent.
  Bytes canvas = {1,  2,  3,  4,  5,  6,  7,   0,   9,  10, 11, 12,
                  13, 14, 15, 16, 40, 80, 120, 255, 21, 22, 23, 24};
  // The frame is packed: its rows are 2*4 = 8 bytes long, while the canvas rows are 12. The
  // transparent pixels carry colours (99 and 77) that would show in the result if they leaked
  // through.
  const Bytes frame = {99, 99, 99, 0, 50, 60, 70, 255, 255, 255, 255, 128, 77, 77, 77, 0};
  zoetra::blend_rect_over(canvas.data(), {12, 4}, {1, 0, 2, 2}, frame.data());
  EXPECT_EQ(canvas, (Bytes{1,  2,  3,  4,  5,   6,   7,   0,   50, 60, 70, 255,
                           13, 14, 15, 16, 148, 168, 188, 255, 21, 22, 23, 24}));
}

TEST(AssembleSwap, RedAndBlueExchangedForThreeAndFourBytePixels) {
  struct Case {
    const char *name;
    uint32_t channels;
    bool swap;
    Bytes canvas;
    Bytes delivered;
  };
  const Case cases[] = {
      {"RGBA",
       4,
       true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12}},
      {"RGB", 3, true, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 2, 1, 6, 5, 4, 9, 8, 7}},
      {"grey+alpha", 2, true, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"grey", 1, true, {1, 2, 3}, {1, 2, 3}},
      {"RGBA, no exchange", 4, false, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"RGB, no exchange", 3, false, {1, 2, 3}, {1, 2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes pixels = c.canvas;
    // A guard byte past the picture: the size passed below leaves it out, so an exchange that runs
    // over the end changes it.
    pixels.push_back(0xEE);
    // The size is in bytes, not pixels. With one or two channels there is no red and blue pair,
    // and the call must leave the bytes as they are.
    if (c.swap) zoetra::swap_red_blue(pixels.data(), c.canvas.size(), c.channels);
    EXPECT_EQ(Bytes(pixels.begin(), pixels.end() - 1), c.delivered);
    EXPECT_EQ(pixels.back(), 0xEE);
  }
}

// Long enough rows for a vectorised loop's body and its tail.
TEST(AssembleSwap, LongPicturesExchangeEveryPixel) {
  for (const uint32_t channels : {3U, 4U}) {
    for (const std::size_t pixels :
         {std::size_t{1}, std::size_t{15}, std::size_t{64}, std::size_t{67}}) {
      Bytes canvas(pixels * channels);
      // Steps of 7 modulo 256 make the first and third bytes of a pixel differ by 14, so a pixel
      // left unexchanged cannot pass. The values repeat only after 256 bytes.
      for (std::size_t i = 0; i < canvas.size(); ++i) canvas[i] = static_cast<uint8_t>(i * 7 + 1);
      Bytes dest = canvas;
      zoetra::swap_red_blue(dest.data(), dest.size(), channels);
      for (std::size_t p = 0; p < pixels; ++p) {
        const std::size_t at = p * channels;
        ASSERT_EQ(dest[at], canvas[at + 2]) << channels << " channels, pixel " << p;
        ASSERT_EQ(dest[at + 1], canvas[at + 1]);
        ASSERT_EQ(dest[at + 2], canvas[at]);
        // With three channels, at + 3 is already the next pixel's first byte, or past the end for
        // the last pixel.
        if (channels == 4) {
          ASSERT_EQ(dest[at + 3], canvas[at + 3]);
        }
      }
    }
  }
}

// R,G,B widened in place to four bytes with alpha 255, in either order:
// rows of every length up to 40 (the shuffled blocks of four and their
// tails), the row's room past the pixels left alone.
TEST(AssembleWiden, ThreeBytePixelsGainOpaqueAlphaInPlace) {
  for (const bool exchange : {false, true}) {
    for (std::size_t pixels = 0; pixels <= 40; ++pixels) {
      // Room for the widened pixels plus one guard byte. With no pixels the row is the guard
      // alone, which must survive.
      Bytes row(pixels * 4 + 1, 0xEE);
      for (std::size_t i = 0; i < pixels * 3; ++i) row[i] = static_cast<uint8_t>(i * 7 + 1);
      // The expected values need a copy, as widening overwrites its own input: pixel 1 moves from
      // bytes 3 to 5 to bytes 4 to 7, and pixel 0's new alpha lands on byte 3, where pixel 1
      // began.
      const Bytes source(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(pixels * 3));
      zoetra::add_opaque_alpha(row.data(), pixels, exchange);
      for (std::size_t p = 0; p < pixels; ++p) {
        const uint8_t *s = &source[p * 3];
        const Bytes expected =
            exchange ? Bytes{s[2], s[1], s[0], 255} : Bytes{s[0], s[1], s[2], 255};
        ASSERT_EQ(Bytes(row.begin() + static_cast<std::ptrdiff_t>(p * 4),
                        row.begin() + static_cast<std::ptrdiff_t>(p * 4 + 4)),
                  expected)
            << pixels << " pixels, pixel " << p << (exchange ? ", exchanged" : "");
      }
      ASSERT_EQ(row.back(), 0xEE);
    }
  }
}

}  // namespace
