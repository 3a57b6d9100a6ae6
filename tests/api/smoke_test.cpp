/*
 * Plays one three-frame animation from end to end through the file-based API: it writes the PNG to
 * the working directory, checks blending, disposal and time stamps frame by frame, then the rewind
 * and the total time.
 */
#include <gtest/gtest.h>

#include "apng_writer.h"
#include "zoetra.h"

using namespace zoetra::fixtures;

TEST(Smoke, OverBlendDisposeRewindTotal) {
  Animation a;
  a.width = 4;
  a.height = 4;
  a.colorType = 6;
  Frame f0 = solid_frame(a, 4, 4, {10, 20, 30, 255});
  Frame f1 = solid_frame(a, 2, 2, {200, 100, 0, 128});
  f1.x = 1;
  f1.y = 1;
  f1.blend = kBlendOver;
  f1.dispose = kDisposePrevious;
  Frame f2 = solid_frame(a, 1, 1, {1, 2, 3, 255});
  a.frames = {f0, f1, f2};
  write_file("smoke.png", encode_apng(a));
  ApngHandle *h = apiApngLoad("smoke.png", 0, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(apiApngGetFrames(h), 3);
  EXPECT_EQ(apiApngGetPitch(h), 16);
  std::vector<uint8_t> buf(64);
  int32_t size = 64;
  int64_t pts = 0;
  ASSERT_EQ(apiApngReadNextFrame(h, buf.data(), &size, &pts, 0), 1);
  EXPECT_EQ(pts, 100000);
  ASSERT_EQ(apiApngReadNextFrame(h, buf.data(), &size, &pts, 0), 1);
  EXPECT_EQ(pts, 200000);
  // Byte 20 is the red of pixel (1,1), where frame 1 lies half transparent over frame 0: (6528000
  // + 323850 + 32512) / 65025 gives 105. The added half divisor rounds to nearest.
  EXPECT_EQ(buf[(1 * 4 + 1) * 4 + 0], (200 * 128 * 255 + 10 * 127 * 255 + 255 * 255 / 2) / (255 * 255));
  ASSERT_EQ(apiApngReadNextFrame(h, buf.data(), &size, &pts, 0), 1);
  // Frame 1 was disposed to the previous picture, so its red is 10 again.
  EXPECT_EQ(buf[(1 * 4 + 1) * 4 + 0], 10);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(apiApngReadNextFrame(h, buf.data(), &size, &pts, 0), 0);
  EXPECT_EQ(apiApngSeekFrame(h), 1);
  ASSERT_EQ(apiApngReadNextFrame(h, buf.data(), &size, &pts, 0), 1);
  EXPECT_EQ(pts, 100000);
  EXPECT_EQ(apiApngClose(h), 1);
  EXPECT_EQ(apiApngGetTotalTime("smoke.png"), 3 * 88000);
}
