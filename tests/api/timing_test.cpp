// Time stamps and the trace line every decoded frame prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "catalog.h"
#include "open_helpers.h"
#include "reference.h"

namespace {

using namespace zoetra::fixtures;
using namespace zoetra::testing;

std::vector<int64_t> stamps(const Animation &a, int64_t frameDuration) {
  TempDir dir;
  Handle h = open_animation(dir, a);
  std::vector<int64_t> out;
  if (!h) return out;
  for (const DeliveredFrame &f : read_all(h.get(), frameDuration)) out.push_back(f.pts);
  return out;
}

std::string trace(int64_t pts) {
  return "  apiApngReadNextFrame  pts = " + std::to_string(pts) + " \n";
}

TEST(TimeStamps, SumOfTheFileDelays) {
  // 1/2, 1/10, 1/3, 0/10, 5/0 (hundredths) and 65535/65535 s; each delay is
  // truncated to whole microseconds before it is added.
  EXPECT_EQ(stamps(mixed_delays_animation(), 0),
            (std::vector<int64_t>{500000, 600000, 933333, 933333, 983333, 1983333}));
  EXPECT_EQ(stamps(thirds_animation(), 0), (std::vector<int64_t>{333333, 666666, 999999}));
}

TEST(TimeStamps, FixedDurationPerFrame) {
  struct Case {
    int64_t frameDuration;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {40000, {40000, 80000, 120000}},
      {1, {1, 2, 3}},
      // Only a positive duration is used; otherwise the file's delays count.
      {0, {333333, 666666, 999999}},
      {-40000, {333333, 666666, 999999}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(stamps(thirds_animation(), c.frameDuration), c.expected) << c.frameDuration;
  }
}

// The delay sum runs over every decoded frame, whatever duration the host
// passed for the earlier ones.
TEST(TimeStamps, ModeMayChangeFromCallToCall) {
  TempDir dir;
  Handle h = open_animation(dir, mixed_delays_animation());
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> picture(16);
  const int64_t durations[] = {40000, 40000, 0, 40000, 0};
  const int64_t expected[] = {40000, 80000, 933333, 160000, 983333};
  for (std::size_t i = 0; i < std::size(durations); ++i) {
    int32_t size = 16;
    int64_t pts = -1;
    ASSERT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, durations[i]), ZOETRA_OK);
    EXPECT_EQ(pts, expected[i]) << "frame " << i;
  }
}

TEST(TimeStamps, TraceLinePerDecodedFrameAndNoneAtTheEnd) {
  TempDir dir;
  Handle h = open_animation(dir, thirds_animation());
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> picture(16);
  int32_t size = 16;
  int64_t pts = 0;

  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 0);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            trace(333333) + trace(666666) + trace(999999));

  // After the last frame: the end, where the last frame ends on the timeline
  // of the duration passed, and no trace line, however often the host asks.
  ::testing::internal::CaptureStdout();
  for (const int64_t duration : {int64_t{0}, int64_t{40000}, int64_t{0}}) {
    pts = -1;
    EXPECT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, duration), ZOETRA_END);
    EXPECT_EQ(pts, duration > 0 ? 3 * duration : 999999);
  }
  EXPECT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, nullptr, 0), ZOETRA_END);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Every frame delivered is one state, however the handle came to it: a
// playthrough, a pre-roll at open that took every frame, a seek past the
// end. The end reports where the last frame ends on the timeline of the
// read that meets it: the frame count times its frameDuration, or the
// file's duration for 0.
TEST(TimeStamps, TheEndReportsWhereTheLastFrameEndsOnTheReadsTimeline) {
  TempDir dir;
  const std::string path = dir.write("mixed.png", encode_apng(mixed_delays_animation()));
  const int64_t duration = 1983333;
  const struct {
    const char *name;
    int64_t startTime;     // the pre-roll's, 88,000 us a frame
    int64_t playDuration;  // -1: no playthrough
    int64_t seekTime;      // -1: no seek
  } states[] = {
      {"played by the file's delays", 0, 0, -1},
      {"played at 40,000 us a frame", 0, 40000, -1},
      {"every frame taken by the pre-roll", 6 * 88000, -1, -1},
      {"sought past the end", 0, -1, duration},
      {"played at 40,000 us a frame, then sought past the end", 0, 40000, duration + 1},
  };
  for (const auto &state : states) {
    for (const int64_t endDuration : {int64_t{0}, int64_t{40000}, int64_t{88000}}) {
      SCOPED_TRACE(std::string(state.name) + ", the end read at " + std::to_string(endDuration));
      ApngOpenOptions options;
      apiApngInitOptions(&options, sizeof options);
      options.path = path.c_str();
      options.startTime = state.startTime;
      ApngHandle *opened = nullptr;
      ASSERT_EQ(apiApngOpen(&options, &opened), ZOETRA_OK);
      Handle h(opened);
      if (state.playDuration >= 0) {
        ASSERT_EQ(read_all(h.get(), state.playDuration).size(), 6U);
      }
      if (state.seekTime >= 0) {
        ASSERT_EQ(apiApngSeekTime(h.get(), state.seekTime, nullptr, nullptr), ZOETRA_OK);
      }
      const uint8_t *pixels = nullptr;
      int64_t pts = -1;
      EXPECT_EQ(apiApngReadNextFrameView(h.get(), &pixels, &pts, endDuration), ZOETRA_END);
      EXPECT_EQ(pts, endDuration > 0 ? 6 * endDuration : duration);
    }
  }
}

TEST(TimeStamps, NullPtsStillDeliversAndTraces) {
  const Animation a = mixed_delays_animation();
  const auto expected = reference::canvases(a);
  TempDir dir;
  Handle h = open_animation(dir, a);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> picture(16);
  int32_t size = 16;
  int64_t pts = 0;
  ASSERT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 0), ZOETRA_OK);

  ::testing::internal::CaptureStdout();
  size = 100;
  const int32_t result = apiApngReadNextFrame(h.get(), picture.data(), &size, nullptr, 0);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), trace(600000));
  EXPECT_EQ(result, ZOETRA_OK);
  EXPECT_EQ(size, 16);
  EXPECT_EQ(picture, expected[1]);

  // The stamp kept counting for the frame that had nowhere to store it.
  ASSERT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 0), ZOETRA_OK);
  EXPECT_EQ(pts, 933333);
}

}  // namespace
