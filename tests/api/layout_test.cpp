// Pixel layouts: every PNG colour type and bit depth arrives as one of four
// 8-bit layouts, with the geometry the host is told.
#include <gtest/gtest.h>

#include "catalog.h"
#include "open_helpers.h"
#include "reference.h"

namespace {

using namespace zoetra::fixtures;
using namespace zoetra::testing;

// One fixture with the bytes per pixel it must be delivered in. The name is both the trace label
// and the stem of the file written, so it must be valid in a path.
struct LayoutCase {
  const char *name;
  Animation animation;
  int32_t channels;
};

TEST(Layout, EveryFormatDeliversItsLayoutAndFrames) {
  // Bit depth leaves the channel count alone, because samples arrive as 8-bit values. A tRNS chunk
  // adds an alpha channel: grey goes from 1 to 2, RGB and palette from 3 to 4.
  const LayoutCase cases[] = {
      {"grey1", grey_animation(1), 1},
      {"grey2", grey_animation(2), 1},
      {"grey4", grey_animation(4), 1},
      {"grey8", grey_animation(8), 1},
      {"grey16", grey_animation(16), 1},
      {"grey8_trns", grey_trns_animation(), 2},
      {"grey_alpha8", grey_alpha_animation(8), 2},
      {"grey_alpha16", grey_alpha_animation(16), 2},
      {"rgb8", rgb_animation(8), 3},
      {"rgb16", rgb_animation(16), 3},
      {"rgb8_trns", rgb_trns_animation(), 4},
      {"palette4", palette_animation(4, false), 3},
      {"palette8", palette_animation(8, false), 3},
      {"palette4_trns", palette_animation(4, true), 4},
      {"palette8_trns", palette_animation(8, true), 4},
      {"rgba8", rgba_animation(8), 4},
      {"rgba16", rgba_animation(16), 4},
  };
  TempDir dir;
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.name);
    Handle h = open_animation(dir, c.animation, std::string(c.name) + ".png");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(apiApngGetWidth(h.get()), 5);
    EXPECT_EQ(apiApngGetHeight(h.get()), 4);
    // Rows carry no padding, so 5 pixels give a pitch of 5 for grey, 15 for RGB and 20 for RGBA.
    EXPECT_EQ(apiApngGetPitch(h.get()), 5 * c.channels);
    EXPECT_EQ(apiApngGetFrames(h.get()), 3);

    // Starts as something other than ZOETRA_END, so the check below passes only if read_all stores
    // the final status.
    int32_t last = ZOETRA_OK;
    const auto frames = read_all(h.get(), 0, &last);
    EXPECT_EQ(last, ZOETRA_END);
    // The expected canvases are computed from the animation description, without going through the
    // handle. The sizes must match before the loop, which indexes both lists.
    const auto expected = reference::canvases(c.animation);
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].pixels, expected[i]) << "frame " << i;
    }
  }
}

// One-frame files small enough to state the delivered bytes outright.
struct SampleCase {
  const char *name;
  int colorType;
  int bitDepth;
  uint32_t width;
  Bytes pixels;  // one row, in the file's format
  // R,G,B triples, so entry i starts at byte 3 * i.
  Bytes palette;
  // One alpha per palette entry from index 0; the list may be shorter than the palette.
  Bytes paletteAlpha;
  // One sample for grey or three for RGB, at the file's own bit depth.
  std::vector<uint16_t> transparent;
  int32_t channels;
  Bytes delivered;
};

TEST(Layout, DeliveredSamplesByHand) {
  // Packed pixels are read from the high bits down, and leftover bits are padding: 0xD8 is 11 01
  // 10 00, giving 3, 1, 2. When tRNS expands 4-bit grey, each value is multiplied by 17, so 0xF5
  // gives 255 and 85, and the 5 that matches the transparent sample gets alpha 0.
  const SampleCase cases[] = {
      // Below 8 bits without tRNS, grey is unpacked, not scaled.
      {"grey 1-bit", 0, 1, 3, {0xA0}, {}, {}, {}, 1, {1, 0, 1}},
      {"grey 2-bit", 0, 2, 3, {0xD8}, {}, {}, {}, 1, {3, 1, 2}},
      {"grey 4-bit", 0, 4, 3, {0xF5, 0x90}, {}, {}, {}, 1, {15, 5, 9}},
      // tRNS turns grey into grey+alpha, expanded to 8 bits.
      {"grey 4-bit tRNS", 0, 4, 2, {0xF5}, {}, {}, {5}, 2, {255, 255, 85, 0}},
      {"grey 8-bit tRNS", 0, 8, 2, {77, 78}, {}, {}, {77}, 2, {77, 0, 78, 255}},
      // 16-bit samples keep their high byte.
      {"grey 16-bit", 0, 16, 2, {0x12, 0x34, 0xAB, 0xCD}, {}, {}, {}, 1, {0x12, 0xAB}},
      {"grey+alpha 16-bit", 4, 16, 1, {0x12, 0x34, 0x80, 0x01}, {}, {}, {}, 2, {0x12, 0x80}},
      {"RGB 16-bit",
       2,
       16,
       1,
       {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
       {},
       {},
       {},
       3,
       {0x12, 0x56, 0x9A}},
      {"RGB tRNS",
       2,
       8,
       2,
       {10, 200, 30, 10, 200, 31},
       {},
       {},
       {10, 200, 30},
       4,
       {10, 200, 30, 0, 10, 200, 31, 255}},
      {"palette", 3, 8, 2, {1, 0}, {1, 2, 3, 4, 5, 6}, {}, {}, 3, {4, 5, 6, 1, 2, 3}},
      // Entries beyond the tRNS list are opaque.
      {"palette tRNS",
       3,
       8,
       2,
       {1, 0},
       {1, 2, 3, 4, 5, 6},
       {50},
       {},
       4,
       {4, 5, 6, 255, 1, 2, 3, 50}},
      {"palette 2-bit",
       3,
       2,
       3,
       {0x90},
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       {},
       {},
       3,
       {7, 8, 9, 4, 5, 6, 1, 2, 3}},
      {"RGBA 16-bit",
       6,
       16,
       1,
       {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
       {},
       {},
       {},
       4,
       {0x11, 0x33, 0x55, 0x77}},
  };
  TempDir dir;
  for (const SampleCase &c : cases) {
    SCOPED_TRACE(c.name);
    Animation a;
    a.width = c.width;
    a.height = 1;
    a.colorType = c.colorType;
    a.bitDepth = c.bitDepth;
    a.palette = c.palette;
    a.paletteAlpha = c.paletteAlpha;
    a.transparentColor = c.transparent;
    Frame f;
    // The single frame has the size of the canvas, so the delivered bytes are its converted
    // pixels.
    f.width = c.width;
    f.height = 1;
    f.pixels = c.pixels;
    a.frames = {f};
    // Each case is written under the same default name; the previous handle is already closed, as
    // it goes out of scope with its iteration.
    Handle h = open_animation(dir, a);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(apiApngGetPitch(h.get()), static_cast<int32_t>(c.width) * c.channels);
    const auto frames = read_all(h.get(), 0);
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(frames[0].pixels, c.delivered);
  }
}

}  // namespace
