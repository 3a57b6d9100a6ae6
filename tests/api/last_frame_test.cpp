// What a host can ask of the frame it was delivered and of the picture's
// layout: apiApngGetLastFrame and apiApngGetPixelFormat.
#include <gtest/gtest.h>

#include "catalog.h"
#include "open_helpers.h"
#include "reference.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

TEST(LastFrame, IsTheFrameDeliveredAndWhereItStarts) {
  TempDir dir;
  // Delays 1/2, 1/10, 1/3, 0, 5/0 and 65535/65535 s.
  Handle h = open_animation(dir, mixed_delays_animation());
  ASSERT_NE(h, nullptr);
  int32_t index = -1;
  int64_t start = -1;
  EXPECT_EQ(apiApngGetLastFrame(nullptr, &index, &start), ZOETRA_LAST_FRAME_NULL_HANDLE);
  EXPECT_EQ(apiApngGetLastFrame(h.get(), &index, &start), ZOETRA_LAST_FRAME_NONE);
  const uint8_t *pixels = nullptr;
  int64_t pts = 0;
  int64_t previousEnd = 0;
  for (int32_t i = 0; i < 6; ++i) {
    ASSERT_EQ(apiApngReadNextFrameView(h.get(), &pixels, &pts, 0), ZOETRA_OK);
    ASSERT_EQ(apiApngGetLastFrame(h.get(), &index, &start), ZOETRA_OK);
    EXPECT_EQ(index, i);
    EXPECT_EQ(start, previousEnd);
    previousEnd = pts;
  }
  // Past the end it is still the last one; either pointer may be null.
  EXPECT_EQ(apiApngReadNextFrameView(h.get(), &pixels, &pts, 0), ZOETRA_END);
  EXPECT_EQ(apiApngGetLastFrame(h.get(), &index, nullptr), ZOETRA_OK);
  EXPECT_EQ(index, 5);

  // After a seek, the frame on screen at the seek position, which starts
  // before it: 700,000 us lies within the third frame (600,000 to 933,333).
  ASSERT_EQ(apiApngSeekTime(h.get(), 700000, nullptr, nullptr), ZOETRA_OK);
  EXPECT_EQ(apiApngGetLastFrame(h.get(), nullptr, nullptr), ZOETRA_LAST_FRAME_NONE);
  ASSERT_EQ(apiApngReadNextFrameView(h.get(), &pixels, &pts, 0), ZOETRA_OK);
  ASSERT_EQ(apiApngGetLastFrame(h.get(), &index, &start), ZOETRA_OK);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(start, 600000);
  EXPECT_EQ(apiApngSeekFrame(h.get()), ZOETRA_OK);
  EXPECT_EQ(apiApngGetLastFrame(h.get(), &index, &start), ZOETRA_LAST_FRAME_NONE);
}

TEST(PixelFormat, NamesTheDeliveredLayout) {
  const struct {
    const char *name;
    Animation animation;
    int32_t format;
    int32_t afterBgra;
  } cases[] = {
      {"grey", grey_animation(4), ZOETRA_PIXELS_GRAY, ZOETRA_PIXELS_GRAY},
      {"grey+alpha", grey_alpha_animation(16), ZOETRA_PIXELS_GRAY_ALPHA, ZOETRA_PIXELS_GRAY_ALPHA},
      {"grey with tRNS", grey_trns_animation(), ZOETRA_PIXELS_GRAY_ALPHA, ZOETRA_PIXELS_GRAY_ALPHA},
      {"RGB", rgb_animation(8), ZOETRA_PIXELS_RGB, ZOETRA_PIXELS_BGR},
      {"palette", palette_animation(8, false), ZOETRA_PIXELS_RGB, ZOETRA_PIXELS_BGR},
      {"palette with tRNS", palette_animation(4, true), ZOETRA_PIXELS_RGBA, ZOETRA_PIXELS_BGRA},
      {"RGBA", rgba_animation(16), ZOETRA_PIXELS_RGBA, ZOETRA_PIXELS_BGRA},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Handle h = open_animation(dir, c.animation);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(apiApngGetPixelFormat(h.get()), c.format);
    EXPECT_EQ(
        static_cast<int32_t>(reference::delivered_channels(c.animation)) * apiApngGetWidth(h.get()),
        apiApngGetPitch(h.get()));
    apiApngSetBGRAFormat(h.get());
    EXPECT_EQ(apiApngGetPixelFormat(h.get()), c.afterBgra);
  }
  EXPECT_EQ(apiApngGetPixelFormat(nullptr), ZOETRA_PIXEL_FORMAT_NULL_HANDLE);
}

}  // namespace
}  // namespace zoetra::testing
