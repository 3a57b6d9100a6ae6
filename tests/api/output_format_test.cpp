// B,G,R(,A) output: apiApngSetBGRAFormat exchanges red and blue in what is
// delivered from then on, for three- and four-byte pixels only.
#include <gtest/gtest.h>

#include "catalog.h"
#include "open_helpers.h"
#include "reference.h"

namespace {

using namespace zoetra::fixtures;
using namespace zoetra::testing;

TEST(OutputFormat, SwitchAppliesToLaterFramesAndTheWholeCanvas) {
  const Animation a = rgba_animation(8);
  const auto expected = reference::canvases(a);
  TempDir dir;
  Handle h = open_animation(dir, a);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> picture(expected[0].size());
  int32_t size = static_cast<int32_t>(picture.size());
  int64_t pts = 0;

  ASSERT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 0), ZOETRA_OK);
  EXPECT_EQ(picture, expected[0]);

  EXPECT_EQ(apiApngSetBGRAFormat(h.get()), ZOETRA_OK);
  EXPECT_EQ(apiApngSetBGRAFormat(h.get()), ZOETRA_OK);
  // The second frame covers 3x2 pixels; the rest of the canvas, left from
  // the first frame, comes out exchanged as well, and only once.
  ASSERT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 0), ZOETRA_OK);
  EXPECT_EQ(picture, reference::swapped(expected[1], 4));
  ASSERT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 0), ZOETRA_OK);
  EXPECT_EQ(picture, reference::swapped(expected[2], 4));
}

TEST(OutputFormat, EachLayout) {
  struct Case {
    const char *name;
    Animation animation;
    uint32_t channels;
  };
  // Grey and grey+alpha pictures have no red or blue and come out as they are.
  const Case cases[] = {
      {"grey", grey_animation(8), 1},        {"grey+alpha", grey_alpha_animation(8), 2},
      {"RGB", rgb_animation(8), 3},          {"palette", palette_animation(8, false), 3},
      {"RGB tRNS", rgb_trns_animation(), 4}, {"RGBA 16-bit", rgba_animation(16), 4},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Handle h = open_animation(dir, c.animation);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(apiApngSetBGRAFormat(h.get()), ZOETRA_OK);
    const auto frames = read_all(h.get(), 0);
    const auto expected = reference::canvases(c.animation);
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].pixels, reference::swapped(expected[i], c.channels)) << "frame " << i;
    }
  }
}

}  // namespace
