// Frame assembly: frames at offsets, dispose and blend ops, translucent
// blending, a default image outside the animation, interlaced frames.
#include <gtest/gtest.h>

#include <cstdio>

#include "catalog.h"
#include "open_helpers.h"
#include "reference.h"

namespace {

using namespace zoetra::fixtures;
using namespace zoetra::testing;

Frame grey_alpha_row(uint32_t x, const Bytes &pixels, uint8_t dispose, uint8_t blend) {
  Frame f;
  f.width = static_cast<uint32_t>(pixels.size() / 2);
  f.height = 1;
  f.x = x;
  f.pixels = pixels;
  f.dispose = dispose;
  f.blend = blend;
  return f;
}

struct DisposeBlendCase {
  uint8_t dispose;
  uint8_t blend;
  Bytes afterSecond;  // grey,alpha of the four pixels
  Bytes afterThird;
};

// A 4x1 grey+alpha canvas: an opaque first frame, then a 2x1 frame at x=1
// with a transparent and a half-transparent pixel under the ops of the case,
// then a 1x1 frame at x=3 that leaves the second frame's disposal in view.
TEST(Assembly, DisposeAndBlendOpsByHand) {
  const DisposeBlendCase cases[] = {
      {kDisposeNone,
       kBlendSource,
       {10, 255, 100, 0, 200, 128, 40, 255},
       {10, 255, 100, 0, 200, 128, 50, 255}},
      {kDisposeNone,
       kBlendOver,
       {10, 255, 20, 255, 115, 255, 40, 255},
       {10, 255, 20, 255, 115, 255, 50, 255}},
      {kDisposeBackground,
       kBlendSource,
       {10, 255, 100, 0, 200, 128, 40, 255},
       {10, 255, 0, 0, 0, 0, 50, 255}},
      {kDisposeBackground,
       kBlendOver,
       {10, 255, 20, 255, 115, 255, 40, 255},
       {10, 255, 0, 0, 0, 0, 50, 255}},
      {kDisposePrevious,
       kBlendSource,
       {10, 255, 100, 0, 200, 128, 40, 255},
       {10, 255, 20, 255, 30, 255, 50, 255}},
      {kDisposePrevious,
       kBlendOver,
       {10, 255, 20, 255, 115, 255, 40, 255},
       {10, 255, 20, 255, 30, 255, 50, 255}},
  };
  TempDir dir;
  for (const DisposeBlendCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "dispose " << int{c.dispose} << " blend " << int{c.blend});
    Animation a;
    a.width = 4;
    a.height = 1;
    a.colorType = 4;
    a.frames = {
        grey_alpha_row(0, {10, 255, 20, 255, 30, 255, 40, 255}, kDisposeNone, kBlendSource),
        grey_alpha_row(1, {100, 0, 200, 128}, c.dispose, c.blend),
        grey_alpha_row(3, {50, 255}, kDisposeNone, kBlendSource),
    };
    Handle h = open_animation(dir, a);
    ASSERT_NE(h, nullptr);
    const auto frames = read_all(h.get(), 0);
    ASSERT_EQ(frames.size(), 3U);
    EXPECT_EQ(frames[1].pixels, c.afterSecond);
    EXPECT_EQ(frames[2].pixels, c.afterThird);
  }
}

// Every fixture of the catalogue, frame by frame, against the reference
// compositor: all layouts, all six dispose x blend pairs on frames at 2-D
// offsets, PREVIOUS on the first frame and twice in a row, interlacing.
TEST(Assembly, CatalogueMatchesTheReference) {
  TempDir dir;
  for (const NamedAnimation &fixture : all_fixtures()) {
    SCOPED_TRACE(fixture.name);
    Handle h = open_animation(dir, fixture.animation, fixture.name + ".png");
    ASSERT_NE(h, nullptr);
    const auto expected = reference::canvases(fixture.animation);
    EXPECT_EQ(apiApngGetFrames(h.get()), static_cast<int32_t>(expected.size()));
    const auto frames = read_all(h.get(), 0);
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].pixels, expected[i]) << "frame " << i;
    }
  }
}

Animation two_frames_over(int colorType, uint32_t width, const Bytes &under, const Bytes &over) {
  Animation a;
  a.width = width;
  a.height = 1;
  a.colorType = colorType;
  Frame first;
  first.width = width;
  first.height = 1;
  first.pixels = under;
  Frame second = first;
  second.pixels = over;
  second.blend = kBlendOver;
  a.frames = {first, second};
  return a;
}

// OVER onto a canvas that is itself translucent, worked out by hand from
// u = sa*255, v = (255-sa)*da, w = u+v: colour (sc*u + dc*v + w/2)/w,
// alpha (w+127)/255.
TEST(Assembly, TranslucentOverByHand) {
  struct Case {
    const char *name;
    Animation animation;
    Bytes expected;
  };
  const Case cases[] = {
      {"grey+alpha",
       two_frames_over(4, 4, {100, 128, 60, 64, 0, 0, 5, 0}, {200, 128, 0, 200, 90, 1, 7, 0}),
       // a source alpha of 0 keeps even a transparent canvas pixel as it was
       {167, 192, 4, 214, 90, 1, 5, 0}},
      {"RGBA",
       two_frames_over(6, 2, {10, 20, 30, 100, 40, 80, 120, 255},
                       {250, 128, 0, 50, 255, 255, 255, 128}),
       {102, 61, 18, 130, 148, 168, 188, 255}},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Handle h = open_animation(dir, c.animation);
    ASSERT_NE(h, nullptr);
    const auto frames = read_all(h.get(), 0);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[1].pixels, c.expected);
  }
}

TEST(Assembly, DefaultImageOutsideTheAnimationIsNeitherCountedNorShown) {
  const Animation a = hidden_default_image_animation();
  TempDir dir;
  Handle h = open_animation(dir, a);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(apiApngGetFrames(h.get()), 2);
  int32_t last = ZOETRA_OK;
  const auto frames = read_all(h.get(), 0, &last);
  EXPECT_EQ(last, ZOETRA_END);
  ASSERT_EQ(frames.size(), 2U);
  // The first frame is blended OVER a zero canvas; where it is transparent
  // the default image (all 0xEE) must not show.
  const Bytes &first = a.frames[0].pixels;
  for (std::size_t i = 0; i < first.size(); i += 4) {
    if (first[i + 3] == 0) {
      EXPECT_EQ(Bytes(frames[0].pixels.begin() + static_cast<std::ptrdiff_t>(i),
                      frames[0].pixels.begin() + static_cast<std::ptrdiff_t>(i + 4)),
                Bytes(4, 0))
          << "pixel " << i / 4;
    }
  }
  const auto expected = reference::canvases(a);
  EXPECT_EQ(frames[0].pixels, expected[0]);
  EXPECT_EQ(frames[1].pixels, expected[1]);
}

TEST(Assembly, InterlacedFramesMatchTheirPlainTwinWithoutWarnings) {
  Animation interlaced = interlaced_animation();
  Animation plain = interlaced;
  plain.interlaced = false;
  TempDir dir;
  const std::string interlacedPath = dir.write("interlaced.png", encode_apng(interlaced));
  const std::string plainPath = dir.write("plain.png", encode_apng(plain));

  ::testing::internal::CaptureStderr();
  const auto fromInterlaced = play(interlacedPath);
  std::fflush(stderr);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(warnings, "");

  ASSERT_EQ(fromInterlaced.size(), 3U);
  const auto fromPlain = play(plainPath);
  ASSERT_EQ(fromPlain.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fromInterlaced[i].pixels, fromPlain[i].pixels) << "frame " << i;
  }
}

}  // namespace
