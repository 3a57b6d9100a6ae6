// Helpers shared by the tests that play animations through: pre-roll, seek,
// resume, rewind, timeline, views and the total duration.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "apng_writer.h"
#include "catalog.h"
#include "test_support.h"
#include "zoetra.h"

namespace zoetra::testing {

// Every dispose x blend pair in a row, so that skipping, restarting or
// mis-ordering any part of frame assembly shows in later pictures. 8x8 RGBA,
// eight frames, each with its own delay: a picture with transparent and
// translucent pixels blended OVER the empty canvas (so that anything left on
// it shows), six overlapping sub-frames with the six pairs, and a last frame
// blended OVER what their disposals left, whose own dispose op is PREVIOUS
// (so that carrying it past a rewind shows).
inline fixtures::Animation every_pair_animation() {
  using namespace fixtures;
  Animation a;
  a.width = 8;
  a.height = 8;
  a.colorType = 6;
  Frame first = pattern_frame(a, 8, 8, 0);
  first.blend = kBlendOver;
  a.frames.push_back(first);

  struct Placement {
    uint32_t width, height, x, y;
    uint8_t dispose, blend;
    uint16_t delayNum, delayDen;
  };
  const std::vector<Placement> placements = {
      {4, 3, 1, 1, kDisposeBackground, kBlendOver, 3, 100},
      {3, 3, 3, 2, kDisposePrevious, kBlendSource, 1, 3},
      {5, 2, 2, 4, kDisposeNone, kBlendOver, 0, 10},
      {3, 4, 0, 3, kDisposePrevious, kBlendOver, 7, 0},
      {2, 5, 5, 0, kDisposeBackground, kBlendSource, 2, 25},
      {4, 4, 2, 2, kDisposeNone, kBlendSource, 1, 1},
      {6, 3, 1, 3, kDisposePrevious, kBlendOver, 5, 60},
  };
  uint32_t seed = 1;
  for (const Placement &p : placements) {
    Frame f = pattern_frame(a, p.width, p.height, seed++);
    f.x = p.x;
    f.y = p.y;
    f.dispose = p.dispose;
    f.blend = p.blend;
    f.delayNum = p.delayNum;
    f.delayDen = p.delayDen;
    a.frames.push_back(f);
  }
  return a;
}

// What the host's stop callback saw: the context of every call, and on which
// call (counted from 1; 0 for never) it says stop. Set afresh by each test.
struct Polls {
  std::vector<void *> contexts;
  std::size_t stopOnCall = 0;
};
inline Polls polls;

inline int32_t ZOETRA_CALL stop_on_chosen_call(void *context) {
  polls.contexts.push_back(context);
  return polls.contexts.size() == polls.stopOnCall ? 1 : 0;
}

// The pixels as delivered after apiApngSetBGRAFormat: bytes 0 and 2 of every
// four-byte pixel exchanged.
inline std::vector<uint8_t> as_bgra(std::vector<uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return rgba;
}

// The line apiApngReadNextFrame writes to stdout for each decoded frame,
// and the one apiApngLoad adds after a skipped frame short of the start time.
inline std::string frame_line(int64_t pts) {
  return "  apiApngReadNextFrame  pts = " + std::to_string(pts) + " \n";
}
inline std::string preroll_line(int64_t pts) {
  return "apiLoadapng  apiApngReadNextFrame  pts = " + std::to_string(pts) + " \n";
}

// What `run` writes to stdout.
template <typename Run>
std::string stdout_of(Run &&run) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  run();
  return ::testing::internal::GetCapturedStdout();
}

// Every delivered picture and time stamp the same, frame by frame.
inline void expect_same_frames(const std::vector<DeliveredFrame> &actual,
                               const std::vector<DeliveredFrame> &expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_EQ(actual[i].pts, expected[i].pts);
    EXPECT_EQ(actual[i].pixels, expected[i].pixels);
  }
}

}  // namespace zoetra::testing
