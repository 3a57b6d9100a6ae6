// The layout a host chooses at open (ApngOpenOptions::pixels): R,G,B,A and
// B,G,R,A of 8 bits, straight or premultiplied, and R,G,B,A of 16 bits, the
// same for every file, with the format's transparency; and what the file
// itself is (apiApngGetFileFormat).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "catalog.h"
#include "host_stream.h"
#include "open_helpers.h"
#include "playback_helpers.h"
#include "reference_layouts.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;
using reference::Canvas;

constexpr int32_t kFixedLayouts[] = {ZOETRA_PIXELS_RGBA, ZOETRA_PIXELS_BGRA,
                                     ZOETRA_PIXELS_RGBA_PREMULTIPLIED,
                                     ZOETRA_PIXELS_BGRA_PREMULTIPLIED, ZOETRA_PIXELS_RGBA16};

std::string layout_name(int32_t pixels) {
  switch (pixels) {
    case ZOETRA_PIXELS_FILE: return "FILE";
    case ZOETRA_PIXELS_RGBA: return "RGBA";
    case ZOETRA_PIXELS_BGRA: return "BGRA";
    case ZOETRA_PIXELS_RGBA_PREMULTIPLIED: return "RGBA_PREMULTIPLIED";
    case ZOETRA_PIXELS_BGRA_PREMULTIPLIED: return "BGRA_PREMULTIPLIED";
    case ZOETRA_PIXELS_RGBA16: return "RGBA16";
    default: return std::to_string(pixels);
  }
}

struct Opened {
  int32_t status = ZOETRA_OK;
  Handle handle;
};

// Opens the bytes (kept by the caller) in the layout.
Opened open_in(const Bytes &png, int32_t pixels, int64_t maxBytes = ZOETRA_DEFAULT_MAX_BYTES) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.data = png.data();
  options.dataSize = png.size();
  options.pixels = pixels;
  options.maxBytes = maxBytes;
  ApngHandle *h = nullptr;
  const int32_t status = apiApngOpen(&options, &h);
  return {status, Handle(h)};
}

std::vector<NamedAnimation> every_file() {
  std::vector<NamedAnimation> files = all_fixtures();
  files.push_back({"every_pair", every_pair_animation()});
  files.push_back({"sample", sample_animation()});
  return files;
}

std::size_t picture_bytes(ApngHandle *h) {
  return static_cast<std::size_t>(apiApngGetPitch(h)) *
         static_cast<std::size_t>(apiApngGetHeight(h));
}

// Outside the changed rectangle a picture equals the one before it.
void expect_unchanged_outside(ApngHandle *h, const Canvas &before, const Canvas &after,
                              uint32_t pixelBytes) {
  int32_t x = 0, y = 0, w = 0, hgt = 0;
  ASSERT_EQ(apiApngGetChangedRect(h, &x, &y, &w, &hgt), ZOETRA_OK);
  const auto width = static_cast<std::size_t>(apiApngGetWidth(h));
  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::size_t pixel = i / pixelBytes;
    const auto px = static_cast<int32_t>(pixel % width);
    const auto py = static_cast<int32_t>(pixel / width);
    if (px >= x && px < x + w && py >= y && py < y + hgt) continue;
    ASSERT_EQ(after[i], before[i])
        << "byte " << i << " outside " << x << "," << y << " " << w << "x" << hgt;
  }
}

// Every file in every layout against the reference: copies, views (each
// equal to the reference, and to the picture before outside the changed
// rectangle), and copies of the changed rectangle only into one buffer,
// mixed with views.
TEST(PixelLayouts, EveryFileInEveryLayoutAsTheReference) {
  std::vector<int32_t> layouts = {ZOETRA_PIXELS_FILE};
  layouts.insert(layouts.end(), std::begin(kFixedLayouts), std::end(kFixedLayouts));
  for (const NamedAnimation &f : every_file()) {
    const Bytes png = encode_apng(f.animation);
    for (const int32_t pixels : layouts) {
      SCOPED_TRACE(f.name + " in " + layout_name(pixels));
      const std::vector<Canvas> expected = reference::canvases_in(f.animation, pixels);
      const uint32_t pixelBytes = reference::pixel_bytes_in(f.animation, pixels);

      Opened o = open_in(png, pixels);
      ASSERT_EQ(o.status, ZOETRA_OK);
      ApngHandle *h = o.handle.get();
      EXPECT_EQ(apiApngGetPitch(h), static_cast<int32_t>(f.animation.width * pixelBytes));
      if (pixels != ZOETRA_PIXELS_FILE) {
        EXPECT_EQ(apiApngGetPixelFormat(h), pixels);
      }
      int32_t last = ZOETRA_OK;
      const auto copies = read_all(h, 0, &last);
      EXPECT_EQ(last, ZOETRA_END);
      ASSERT_EQ(copies.size(), expected.size());
      for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(copies[i].pixels, expected[i]) << "frame " << i;
      }

      o = open_in(png, pixels);
      h = o.handle.get();
      ASSERT_EQ(apiApngSetCopyChangedOnly(h, 1), ZOETRA_OK);
      Canvas kept(picture_bytes(h));
      for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        int64_t pts = 0;
        if (i % 3 == 1) {
          const uint8_t *pixels_ = nullptr;
          ASSERT_EQ(apiApngReadNextFrameView(h, &pixels_, &pts, 0), ZOETRA_OK);
          const Canvas view(pixels_, pixels_ + kept.size());
          EXPECT_EQ(view, expected[i]);
          if (i > 0) expect_unchanged_outside(h, expected[i - 1], view, pixelBytes);
        } else {
          auto size = static_cast<int32_t>(kept.size());
          ASSERT_EQ(apiApngReadNextFrame(h, kept.data(), &size, &pts, 0), ZOETRA_OK);
          EXPECT_EQ(kept, expected[i]);
        }
      }
    }
  }
}

// One pixel a frame, for tables that state the delivered samples outright.
Animation row_animation(int colorType, int bitDepth, uint32_t width) {
  Animation a;
  a.width = width;
  a.height = 1;
  a.colorType = colorType;
  a.bitDepth = bitDepth;
  return a;
}

Frame row_frame(uint32_t width, uint32_t x, Bytes pixels, uint8_t dispose, uint8_t blend) {
  Frame f;
  f.width = width;
  f.height = 1;
  f.x = x;
  f.pixels = std::move(pixels);
  f.dispose = dispose;
  f.blend = blend;
  return f;
}

std::vector<Canvas> frames_in(const Animation &a, int32_t pixels) {
  const Bytes png = encode_apng(a);
  Opened o = open_in(png, pixels);
  EXPECT_EQ(o.status, ZOETRA_OK);
  if (o.handle == nullptr) return {};
  std::vector<Canvas> out;
  for (const DeliveredFrame &f : read_all(o.handle.get(), 0)) out.push_back(f.pixels);
  return out;
}

// 16-bit samples in the machine's byte order, as RGBA16 delivers them.
Canvas as_bytes(const std::vector<uint16_t> &samples) {
  Canvas bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Files without alpha: where a BACKGROUND disposal clears the canvas, and
// outside a first frame smaller than the canvas, the fixed layouts have
// alpha 0 (the file's own layout has no alpha to say so). A 3x1 canvas:
// the whole canvas, one pixel at 1,0 disposed to BACKGROUND, one at 2,0
// blended OVER (opaque, so it replaces).
TEST(PixelLayouts, TransparentWhereTheCanvasIsClear) {
  struct Case {
    const char *name;
    int colorType;
    int bitDepth;
    Bytes palette;
    Bytes whole;   // three pixels
    Bytes middle;  // one pixel
    Bytes right;   // one pixel
    Canvas after;  // R,G,B,A after the last frame
  };
  const Case cases[] = {
      {"RGB",
       2,
       8,
       {},
       {10, 20, 30, 10, 20, 30, 10, 20, 30},
       {40, 50, 60},
       {70, 80, 90},
       {10, 20, 30, 255, 0, 0, 0, 0, 70, 80, 90, 255}},
      {"RGB 16-bit",
       2,
       16,
       {},
       {0x10, 1, 0x20, 2, 0x30, 3, 0x10, 1, 0x20, 2, 0x30, 3, 0x10, 1, 0x20, 2, 0x30, 3},
       {0x40, 4, 0x50, 5, 0x60, 6},
       {0x70, 7, 0x80, 8, 0x90, 9},
       {0x10, 0x20, 0x30, 255, 0, 0, 0, 0, 0x70, 0x80, 0x90, 255}},
      {"grey", 0, 8, {}, {10, 10, 10}, {40}, {70}, {10, 10, 10, 255, 0, 0, 0, 0, 70, 70, 70, 255}},
      {"grey 1-bit",
       0,
       1,
       {},
       {0xE0},
       {0x00},
       {0x80},
       {255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255}},
      {"grey 16-bit",
       0,
       16,
       {},
       {0x12, 0x34, 0x12, 0x34, 0x12, 0x34},
       {0x56, 0x78},
       {0x9A, 0xBC},
       {0x12, 0x12, 0x12, 255, 0, 0, 0, 0, 0x9A, 0x9A, 0x9A, 255}},
      {"palette",
       3,
       8,
       {1, 2, 3, 4, 5, 6},
       {0, 0, 0},
       {1},
       {1},
       {1, 2, 3, 255, 0, 0, 0, 0, 4, 5, 6, 255}},
      {"palette 2-bit",
       3,
       2,
       {1, 2, 3, 4, 5, 6},
       {0x00},
       {0x40},
       {0x40},
       {1, 2, 3, 255, 0, 0, 0, 0, 4, 5, 6, 255}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Animation a = row_animation(c.colorType, c.bitDepth, 3);
    a.palette = c.palette;
    a.frames = {row_frame(3, 0, c.whole, kDisposeNone, kBlendSource),
                row_frame(1, 1, c.middle, kDisposeBackground, kBlendSource),
                row_frame(1, 2, c.right, kDisposeNone, kBlendOver)};
    const std::vector<Canvas> rgba = frames_in(a, ZOETRA_PIXELS_RGBA);
    ASSERT_EQ(rgba.size(), 3U);
    EXPECT_EQ(rgba[2], c.after);
    EXPECT_EQ(frames_in(a, ZOETRA_PIXELS_BGRA)[2], reference::swapped(c.after, 4));
    EXPECT_EQ(frames_in(a, ZOETRA_PIXELS_RGBA_PREMULTIPLIED)[2], c.after);
    std::vector<uint16_t> wide;
    for (const uint8_t v : c.after) wide.push_back(static_cast<uint16_t>(v * 257));
    const Canvas rgba16 = frames_in(a, ZOETRA_PIXELS_RGBA16)[2];
    ASSERT_EQ(rgba16.size(), wide.size() * 2);
    // The cleared pixel is zero, the others opaque (their colours are the
    // 16-bit table's business).
    std::vector<uint16_t> delivered(wide.size());
    std::memcpy(delivered.data(), rgba16.data(), rgba16.size());
    EXPECT_EQ(delivered[3], 65535);
    EXPECT_EQ(std::vector<uint16_t>(delivered.begin() + 4, delivered.begin() + 8),
              std::vector<uint16_t>(4, 0));
    EXPECT_EQ(delivered[11], 65535);
  }

  // A default image outside the animation lets the first frame be smaller
  // than the canvas: around it the canvas is transparent.
  Animation a = row_animation(2, 8, 3);
  a.hasHiddenDefaultImage = true;
  a.defaultImage = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  a.frames = {row_frame(1, 1, {40, 50, 60}, kDisposeNone, kBlendSource)};
  EXPECT_EQ(frames_in(a, ZOETRA_PIXELS_RGBA),
            std::vector<Canvas>({{0, 0, 0, 0, 40, 50, 60, 255, 0, 0, 0, 0}}));
  EXPECT_EQ(frames_in(a, ZOETRA_PIXELS_FILE),
            std::vector<Canvas>({{0, 0, 0, 40, 50, 60, 0, 0, 0}}));
}

// Grey of every depth brought to the full range: 1-bit x 255, 2-bit x 85,
// 4-bit x 17, 16-bit cut to the high byte in the 8-bit layouts and kept
// whole in RGBA16, where 8-bit samples are x 257; a transparent grey
// compared at the file's depth.
TEST(PixelLayouts, GreyOfEveryDepthInTheFullRange) {
  struct Case {
    const char *name;
    int bitDepth;
    uint32_t width;
    Bytes row;
    std::vector<uint16_t> transparent;
    Canvas rgba;                   // R,G,B,A per pixel
    std::vector<uint16_t> rgba16;  // grey and alpha per pixel
  };
  const Case cases[] = {
      {"1-bit", 1, 2, {0x40}, {}, {0, 0, 0, 255, 255, 255, 255, 255}, {0, 65535, 65535, 65535}},
      {"2-bit",
       2,
       4,
       {0x1B},
       {},
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255},
       {0, 65535, 21845, 65535, 43690, 65535, 65535, 65535}},
      {"4-bit",
       4,
       3,
       {0x05, 0xF0},
       {},
       {0, 0, 0, 255, 85, 85, 85, 255, 255, 255, 255, 255},
       {0, 65535, 21845, 65535, 65535, 65535}},
      {"8-bit",
       8,
       3,
       {0, 77, 255},
       {},
       {0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255},
       {0, 65535, 19789, 65535, 65535, 65535}},
      {"16-bit",
       16,
       3,
       {0x00, 0x00, 0x12, 0x34, 0xFF, 0xFF},
       {},
       {0, 0, 0, 255, 0x12, 0x12, 0x12, 255, 255, 255, 255, 255},
       {0, 65535, 0x1234, 65535, 65535, 65535}},
      {"2-bit tRNS",
       2,
       3,
       {0x1C},
       {1},
       {0, 0, 0, 255, 85, 85, 85, 0, 255, 255, 255, 255},
       {0, 65535, 21845, 0, 65535, 65535}},
      // The same high byte, but only one is the transparent grey.
      {"16-bit tRNS",
       16,
       2,
       {0x12, 0x34, 0x12, 0x35},
       {0x1234},
       {0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255},
       {0x1234, 0, 0x1235, 65535}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Animation a = row_animation(0, c.bitDepth, c.width);
    a.transparentColor = c.transparent;
    a.frames = {row_frame(c.width, 0, c.row, kDisposeNone, kBlendSource)};
    EXPECT_EQ(frames_in(a, ZOETRA_PIXELS_RGBA), std::vector<Canvas>({c.rgba}));
    std::vector<uint16_t> rgba16;
    for (std::size_t i = 0; i < c.rgba16.size(); i += 2) {
      rgba16.insert(rgba16.end(), {c.rgba16[i], c.rgba16[i], c.rgba16[i], c.rgba16[i + 1]});
    }
    EXPECT_EQ(frames_in(a, ZOETRA_PIXELS_RGBA16), std::vector<Canvas>({as_bytes(rgba16)}));
  }
}

// OVER at 16 bits, translucent over translucent, each sample rounded to the
// nearest of the format's formula (values worked out in exact fractions);
// an 8-bit file's samples widened x 257 and blended at 16 bits, keeping
// what the 8-bit layouts round away.
TEST(PixelLayouts, SixteenBitOverOfTranslucentPixels) {
  struct Case {
    std::vector<uint16_t> canvas, source, blended;
  };
  const Case cases[] = {
      {{0, 0, 0xFFFF, 0xFFFF}, {0xFFFF, 0, 0, 0x8000}, {0x8000, 0, 0x7FFF, 0xFFFF}},
      {{0xFFFF, 0, 0x1234, 0x8000},
       {0x8000, 0x4000, 0x2000, 0x4000},
       {0xCCCC, 0x199A, 0x17B9, 0xA000}},
      {{0x1111, 0x2222, 0x3333, 0xFFFE},
       {0xABCD, 0x0123, 0xFEDC, 0x0001},
       {0x1112, 0x2222, 0x3334, 0xFFFE}},
      {{0x0101, 0x8080, 0xFEFE, 0x8080},
       {0xFFFF, 0, 0x8080, 0x8080},
       {0xAB39, 0x2AB9, 0xAA8E, 0xC07F}},
      {{0x1234, 0x5678, 0x9ABC, 0x00FF},
       {0xFEDC, 0xBA98, 0x7654, 0x0100},
       {0x88FF, 0x88BA, 0x8876, 0x01FE}},
  };
  auto big_endian = [](const std::vector<uint16_t> &samples) {
    Bytes out;
    for (const uint16_t s : samples) out.insert(out.end(), {uint8_t(s >> 8), uint8_t(s)});
    return out;
  };
  for (const Case &c : cases) {
    Animation a = row_animation(6, 16, 1);
    a.frames = {row_frame(1, 0, big_endian(c.canvas), kDisposeNone, kBlendSource),
                row_frame(1, 0, big_endian(c.source), kDisposeNone, kBlendOver)};
    const std::vector<Canvas> frames = frames_in(a, ZOETRA_PIXELS_RGBA16);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[1], as_bytes(c.blended)) << std::hex << c.source[3] << " over " << c.canvas[3];
  }

  Animation a = row_animation(6, 8, 2);
  a.frames = {row_frame(2, 0, {0, 0, 255, 255, 10, 200, 30, 100}, kDisposeNone, kBlendSource),
              row_frame(2, 0, {255, 0, 0, 128, 250, 5, 128, 77}, kDisposeNone, kBlendOver)};
  EXPECT_EQ(frames_in(a, ZOETRA_PIXELS_RGBA16)[1],
            as_bytes({0x8080, 0, 0x7F7F, 0xFFFF, 0x886A, 0x621A, 0x51B8, 0x9361}));
  EXPECT_EQ(frames_in(a, ZOETRA_PIXELS_RGBA)[1], Canvas({128, 0, 127, 255, 136, 98, 81, 147}));
}

// Premultiplied: each colour c of alpha a is c x a / 255 to the nearest.
TEST(PixelLayouts, PremultipliedRoundsToTheNearest) {
  struct Case {
    uint8_t colour, alpha, premultiplied;
  };
  const Case cases[] = {{255, 128, 128}, {1, 127, 0},     {1, 128, 1}, {128, 128, 64},
                        {200, 3, 2},     {254, 254, 253}, {100, 0, 0}, {77, 255, 77},
                        {3, 85, 1},      {255, 255, 255}, {255, 1, 1}, {0, 200, 0}};
  const auto width = static_cast<uint32_t>(std::size(cases));
  Animation a = row_animation(6, 8, width);
  Bytes row;
  Canvas expected;
  for (const Case &c : cases) {
    // Red, green and blue differ, so that an exchange or a wrong sample shows.
    row.insert(row.end(), {c.colour, 0, 255, c.alpha});
    expected.insert(expected.end(), {c.premultiplied, 0, c.alpha, c.alpha});
  }
  a.frames = {row_frame(width, 0, row, kDisposeNone, kBlendSource)};
  EXPECT_EQ(frames_in(a, ZOETRA_PIXELS_RGBA_PREMULTIPLIED), std::vector<Canvas>({expected}));
  EXPECT_EQ(frames_in(a, ZOETRA_PIXELS_BGRA_PREMULTIPLIED),
            std::vector<Canvas>({reference::swapped(expected, 4)}));
  // The straight picture is what was premultiplied, and stays straight.
  EXPECT_EQ(frames_in(a, ZOETRA_PIXELS_RGBA), std::vector<Canvas>({row}));
}

TEST(PixelLayouts, OptionsAreCheckedInTheirOrder) {
  ApngOpenOptions o;
  ASSERT_EQ(apiApngInitOptions(&o, sizeof o), ZOETRA_OK);
  EXPECT_EQ(o.pixels, ZOETRA_PIXELS_FILE);
  const Bytes png = encode_apng(rgba_animation(8));
  for (const int32_t bad : {-1, 1, 2, 3, 5, 10, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(bad);
    ApngOpenOptions options = o;
    options.data = png.data();
    options.dataSize = png.size();
    options.pixels = bad;
    ApngHandle *h = reinterpret_cast<ApngHandle *>(&options);  // set to null on failure
    EXPECT_EQ(apiApngOpen(&options, &h), ZOETRA_OPEN_BAD_PIXELS);
    EXPECT_EQ(h, nullptr);
    // After the other options, before the handle.
    EXPECT_EQ(apiApngOpen(&options, nullptr), ZOETRA_OPEN_BAD_PIXELS);
    options.threads = -1;
    EXPECT_EQ(apiApngOpen(&options, &h), ZOETRA_OPEN_BAD_THREADS);
    options.threads = 1;
    options.data = nullptr;
    EXPECT_EQ(apiApngOpen(&options, &h), ZOETRA_OPEN_NO_INPUT);
  }
  EXPECT_EQ(std::string(apiApngStatusText(ZOETRA_OPEN_BAD_PIXELS)).rfind("apiApngOpen: pixels", 0),
            0U);
}

// A host built against the header before `pixels` passes the size of the
// options it knows: they are read as far as they go, the file's own layout
// taken. Where `pixels` took what was padding at the end the sizes are the
// same, and such a host's apiApngInitOptions left it zero.
TEST(PixelLayouts, OptionsOfAnEarlierHeaderOpenInTheFilesLayout) {
  const std::size_t alignment = alignof(ApngOpenOptions);
  const auto earlier = static_cast<uint32_t>((offsetof(ApngOpenOptions, pixels) + alignment - 1) /
                                             alignment * alignment);
  ApngOpenOptions o;
  std::memset(&o, 0xA5, sizeof o);
  ASSERT_EQ(apiApngInitOptions(&o, earlier), ZOETRA_OK);
  EXPECT_EQ(o.structSize, earlier);
  EXPECT_EQ(o.threads, 1);
  if (earlier == sizeof o) {
    EXPECT_EQ(o.pixels, ZOETRA_PIXELS_FILE);
    return;
  }
  // Nothing past the earlier size is written, or read.
  const auto *bytes = reinterpret_cast<const uint8_t *>(&o);
  for (std::size_t i = earlier; i < sizeof o; ++i) EXPECT_EQ(bytes[i], 0xA5) << i;
  const Bytes png = encode_apng(grey_animation(8));
  o.data = png.data();
  o.dataSize = png.size();
  ApngHandle *h = nullptr;
  ASSERT_EQ(apiApngOpen(&o, &h), ZOETRA_OK);
  EXPECT_EQ(apiApngGetPixelFormat(h), ZOETRA_PIXELS_GRAY);
  apiApngClose(h);
}

// A fixed layout is what the host chose: red and blue are not exchanged
// later. The file's own layout keeps the switch.
TEST(PixelLayouts, TheBgraSwitchIsRefusedInAFixedLayout) {
  EXPECT_EQ(apiApngSetBGRAFormat(nullptr), ZOETRA_BGRA_NULL_HANDLE);
  const Animation a = rgba_animation(8);
  const Bytes png = encode_apng(a);
  for (const int32_t pixels : kFixedLayouts) {
    SCOPED_TRACE(layout_name(pixels));
    Opened o = open_in(png, pixels);
    ASSERT_EQ(o.status, ZOETRA_OK);
    std::vector<uint8_t> picture(picture_bytes(o.handle.get()));
    auto size = static_cast<int32_t>(picture.size());
    int64_t pts = 0;
    ASSERT_EQ(apiApngReadNextFrame(o.handle.get(), picture.data(), &size, &pts, 0), ZOETRA_OK);
    EXPECT_EQ(apiApngSetBGRAFormat(o.handle.get()), ZOETRA_BGRA_FIXED_PIXELS);
    EXPECT_EQ(apiApngGetPixelFormat(o.handle.get()), pixels);
    int32_t last = ZOETRA_OK;
    const auto rest = read_all(o.handle.get(), 0, &last);
    EXPECT_EQ(last, ZOETRA_END);
    const std::vector<Canvas> expected = reference::canvases_in(a, pixels);
    ASSERT_EQ(rest.size() + 1, expected.size());
    for (std::size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(rest[i].pixels, expected[i + 1]);
  }
  Opened o = open_in(png, ZOETRA_PIXELS_FILE);
  EXPECT_EQ(apiApngSetBGRAFormat(o.handle.get()), ZOETRA_OK);
  EXPECT_EQ(apiApngGetPixelFormat(o.handle.get()), ZOETRA_PIXELS_BGRA);
}

TEST(PixelLayouts, TheFileFormatIsTheFilesInEveryLayout) {
  ApngFileFormat format{};
  EXPECT_EQ(apiApngGetFileFormat(nullptr, &format), ZOETRA_FILE_FORMAT_NULL_HANDLE);
  EXPECT_EQ(apiApngGetFileFormat(nullptr, nullptr), ZOETRA_FILE_FORMAT_NULL_HANDLE);
  TempDir dir;
  for (const NamedAnimation &f : all_fixtures()) {
    SCOPED_TRACE(f.name);
    const Animation &a = f.animation;
    const Bytes png = encode_apng(a);
    const bool transparency = a.colorType == 4 || a.colorType == 6 || reference::has_trns(a);
    Handle loaded = open_path(dir.write(f.name + ".png", png));
    std::vector<ApngHandle *> handles = {loaded.get()};
    std::vector<Opened> opened;
    for (const int32_t pixels : kFixedLayouts) opened.push_back(open_in(png, pixels));
    for (const Opened &o : opened) handles.push_back(o.handle.get());
    for (ApngHandle *h : handles) {
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(apiApngGetFileFormat(h, nullptr), ZOETRA_FILE_FORMAT_NULL_OUT);
      format = ApngFileFormat{-1, -1, -1, -1};
      ASSERT_EQ(apiApngGetFileFormat(h, &format), ZOETRA_OK);
      EXPECT_EQ(format.colorType, a.colorType);
      EXPECT_EQ(format.bitDepth, a.bitDepth);
      EXPECT_EQ(format.transparency, transparency ? 1 : 0);
      EXPECT_EQ(format.interlaced, a.interlaced ? 1 : 0);
    }
  }
}

// The picture-size limit and the byte limit count the layout's bytes: 8 a
// pixel in RGBA16; a premultiplied picture beside the canvas for a file with
// transparency (and none for a file without, whose pixels are opaque or
// clear, so premultiplying changes nothing).
TEST(PixelLayouts, TheLimitsCountTheLayoutsBytes) {
  // 4 bytes a pixel fit in 2^31 - 1, 8 do not.
  const Bytes huge = header_only_apng(20000, 20000, 6, 8);
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.data = huge.data();
  options.dataSize = huge.size();
  options.maxPixels = 0;
  options.maxBytes = 1 << 20;
  ApngHandle *h = nullptr;
  options.pixels = ZOETRA_PIXELS_RGBA16;
  EXPECT_EQ(apiApngOpen(&options, &h), ZOETRA_OPEN_PICTURE_TOO_LARGE);
  options.pixels = ZOETRA_PIXELS_RGBA;
  EXPECT_EQ(apiApngOpen(&options, &h), ZOETRA_OPEN_OVER_BYTE_LIMIT);

  // The least byte limit each layout opens under.
  auto least_limit = [](const Bytes &png, int32_t pixels) {
    int64_t refused = 0, opens = int64_t{1} << 24;
    while (opens - refused > 1) {
      const int64_t limit = (refused + opens) / 2;
      const int32_t status = open_in(png, pixels, limit).status;
      if (status == ZOETRA_OK) {
        opens = limit;
      } else {
        EXPECT_EQ(status, ZOETRA_OPEN_OVER_BYTE_LIMIT) << limit;
        refused = limit;
      }
    }
    return opens;
  };
  const Bytes translucent = encode_apng(dispose_blend_animation(kDisposeNone, kBlendOver));
  const int64_t canvas = 6 * 6 * 4;
  EXPECT_EQ(least_limit(translucent, ZOETRA_PIXELS_RGBA_PREMULTIPLIED),
            least_limit(translucent, ZOETRA_PIXELS_RGBA) + canvas);
  EXPECT_EQ(least_limit(translucent, ZOETRA_PIXELS_BGRA_PREMULTIPLIED),
            least_limit(translucent, ZOETRA_PIXELS_BGRA) + canvas);
  EXPECT_GE(least_limit(translucent, ZOETRA_PIXELS_RGBA16),
            least_limit(translucent, ZOETRA_PIXELS_RGBA) + canvas);
  const Bytes opaque = encode_apng(rgb_animation(8));
  EXPECT_EQ(least_limit(opaque, ZOETRA_PIXELS_RGBA_PREMULTIPLIED),
            least_limit(opaque, ZOETRA_PIXELS_RGBA));
}

// What one handle's session returns call by call, pixels aside (results,
// time stamps, changed rectangles, the frame delivered), and the pictures
// with the frame each is.
struct Session {
  std::vector<int64_t> results;
  std::vector<std::pair<int32_t, Canvas>> pictures;
};

void note_frame(Session &s, ApngHandle *h, int32_t result, int64_t pts, const uint8_t *picture) {
  s.results.insert(s.results.end(), {result, pts});
  if (result != ZOETRA_OK) return;
  int32_t x = 0, y = 0, w = 0, hgt = 0, index = 0;
  int64_t start = 0;
  s.results.insert(s.results.end(), {apiApngGetChangedRect(h, &x, &y, &w, &hgt), x, y, w, hgt,
                                     apiApngGetLastFrame(h, &index, &start), index, start});
  s.pictures.emplace_back(index, Canvas(picture, picture + picture_bytes(h)));
}

void copy_rest(Session &s, ApngHandle *h) {
  Canvas picture(picture_bytes(h));
  for (;;) {
    auto size = static_cast<int32_t>(picture.size());
    int64_t pts = -1;
    const int32_t r = apiApngReadNextFrame(h, picture.data(), &size, &pts, 0);
    note_frame(s, h, r, pts, picture.data());
    if (r != ZOETRA_OK) return;
  }
}

// Opened at a start time, plays; seeks to just before and to every frame's
// start, each followed by a view; rewinds and plays again. From memory, or
// from the host's stream read only forwards (no seeks then).
Session session(const Bytes &png, int32_t pixels, bool forwardsOnly) {
  Session s;
  HostStream stream{&png, 7, !forwardsOnly, false};
  ApngOpenOptions options = stream.options();
  options.pixels = pixels;
  options.startTime = 88000;
  if (!forwardsOnly) {
    options.read = nullptr;
    options.data = png.data();
    options.dataSize = png.size();
  }
  ApngHandle *raw = nullptr;
  s.results.push_back(apiApngOpen(&options, &raw));
  Handle h(raw);
  if (raw == nullptr) return s;
  copy_rest(s, raw);
  const int32_t frames = apiApngGetFrames(raw);
  int64_t start = 0;
  for (int32_t i = 0; i < frames && !forwardsOnly; ++i) {
    for (const int64_t time : {start - 1, start}) {
      s.results.push_back(apiApngSeekTime(raw, time, nullptr, nullptr));
      const uint8_t *view = nullptr;
      int64_t pts = -1;
      const int32_t r = apiApngReadNextFrameView(raw, &view, &pts, 0);
      note_frame(s, raw, r, pts, view);
    }
    start += apiApngGetFrameDelay(raw, i);
  }
  s.results.push_back(apiApngSeekFrame(raw));
  copy_rest(s, raw);
  return s;
}

// Seeks, rewinds, the pre-roll, a stream read once, and damage behave in
// every layout as in the file's own, pixels aside; and every picture of an
// undamaged file is the reference's of the frame delivered.
TEST(PixelLayouts, PlaybackIsTheSameInEveryLayout) {
  const Animation animation = every_pair_animation();
  const Bytes whole = encode_apng(animation);
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"whole", whole},
      {"cut", truncated_in_frame(whole, 5)},
      {"bad checksum", bad_crc_in_frame(whole, 3)},
      {"bad data check", bad_data_check_in_frame(whole, 6)},
  };
  for (const auto &[name, png] : files) {
    for (const bool forwardsOnly : {false, true}) {
      const Session own = session(png, ZOETRA_PIXELS_FILE, forwardsOnly);
      for (const int32_t pixels : kFixedLayouts) {
        SCOPED_TRACE(name + (forwardsOnly ? ", forwards only, " : ", ") + layout_name(pixels));
        const Session fixed = session(png, pixels, forwardsOnly);
        EXPECT_EQ(fixed.results, own.results);
        if (&png != &files[0].second) continue;
        const std::vector<Canvas> expected = reference::canvases_in(animation, pixels);
        for (const auto &[index, picture] : fixed.pictures) {
          ASSERT_LT(static_cast<std::size_t>(index), expected.size());
          EXPECT_EQ(picture, expected[static_cast<std::size_t>(index)]) << "frame " << index;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zoetra::testing
