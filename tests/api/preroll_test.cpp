// Opening at a start time: frames decoded and assembled while opening, the
// host's stop callback, the lines written on the way, and what the host
// receives next.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "catalog.h"
#include "open_helpers.h"
#include "playback_helpers.h"
#include "test_support.h"
#include "zoetra.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

constexpr int64_t kFrame = 88000;  // the time stamp step while skipping to a start time
constexpr int32_t kFrames = 8;     // of every_pair_animation()

struct PrerollCase {
  const char *name;
  int64_t startTime;
  bool withCallback;
  std::size_t stopOnCall;  // 0: the callback never says stop
  bool opens;
  int32_t decoded;      // frames decoded while opening
  int32_t shortFrames;  // how many of them fall short of the start time
  std::size_t calls;    // of the callback
  bool bgra;            // apiApngSetBGRAFormat after opening
};

const PrerollCase kPrerollCases[] = {
    {"StartOne", 1, true, 0, true, 1, 0, 1, false},
    {"Start200000", 200000, true, 0, true, 3, 2, 3, true},
    {"StartAtTheLastFrame", kFrames *kFrame, true, 0, true, kFrames, kFrames - 1, kFrames, false},
    {"StartPastTheLastFrame", kFrames *kFrame + 1, true, 0, false, kFrames, kFrames, kFrames + 1,
     false},
    {"StartNegative", -kFrame, true, 0, true, 0, 0, 0, false},
    {"StartZero", 0, true, 1, true, 0, 0, 0, false},
    {"StopAtOnce", 1000000, true, 1, true, 0, 0, 1, true},
    {"StopOnThirdCall", 1000000, true, 3, true, 2, 2, 3, false},
    {"NoCallback", 200000, false, 0, true, 3, 2, 0, false},
};

void PrintTo(const PrerollCase &c, std::ostream *out) { *out << c.name; }

class Preroll : public ::testing::TestWithParam<PrerollCase> {};

// After opening, the host receives the frames that follow the skipped ones,
// assembled as in a playthrough from the start; time stamps count the skipped
// frames, in both timing modes.
TEST_P(Preroll, SkipsFramesAndResumesAfterThem) {
  const PrerollCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.write("every_pair.png", encode_apng(every_pair_animation()));
  const std::vector<DeliveredFrame> plain = play(path, kFrame);
  const std::vector<DeliveredFrame> byDelays = play(path, 0);
  ASSERT_EQ(plain.size(), static_cast<std::size_t>(kFrames));

  polls = Polls{};
  polls.stopOnCall = c.stopOnCall;
  int context = 0;
  Handle handle;
  const std::string out = stdout_of([&] {
    handle.reset(apiApngLoad(path.c_str(), c.startTime, &context,
                             c.withCallback ? stop_on_chosen_call : nullptr));
  });

  std::string expectedOut;
  for (int32_t i = 1; i <= c.decoded; ++i) {
    expectedOut += frame_line(i * kFrame);
    if (i <= c.shortFrames) expectedOut += preroll_line(i * kFrame);
  }
  EXPECT_EQ(out, expectedOut);
  EXPECT_EQ(polls.contexts, std::vector<void *>(c.calls, &context));
  if (!c.opens) {
    EXPECT_EQ(handle, nullptr);
    return;
  }
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(apiApngGetFrames(handle.get()), kFrames);
  if (c.bgra) {
    EXPECT_EQ(apiApngSetBGRAFormat(handle.get()), ZOETRA_OK);
  }

  std::vector<uint8_t> picture(plain.front().pixels.size());
  int64_t pts = -1;
  for (int32_t i = c.decoded; i < kFrames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    // The second frame after opening is read by delays: their sum includes
    // the skipped frames'.
    const bool byDelay = i == c.decoded + 1;
    auto size = static_cast<int32_t>(picture.size());
    ASSERT_EQ(apiApngReadNextFrame(handle.get(), picture.data(), &size, &pts, byDelay ? 0 : kFrame),
              ZOETRA_OK);
    const auto at = static_cast<std::size_t>(i);
    EXPECT_EQ(pts, byDelay ? byDelays[at].pts : plain[at].pts);
    EXPECT_EQ(picture, c.bgra ? as_bgra(plain[at].pixels) : plain[at].pixels);
  }
  const int64_t lastPts = c.decoded == kFrames ? kFrames * kFrame : pts;
  auto size = static_cast<int32_t>(picture.size());
  EXPECT_EQ(apiApngReadNextFrame(handle.get(), picture.data(), &size, &pts, kFrame), ZOETRA_END);
  EXPECT_EQ(pts, lastPts);
  EXPECT_EQ(polls.contexts.size(), c.calls) << "the callback is polled only while opening";
}

INSTANTIATE_TEST_SUITE_P(StartTimes, Preroll, ::testing::ValuesIn(kPrerollCases),
                         [](const auto &test) { return std::string(test.param.name); });

// The start time counts animation frames only: a default image outside the
// animation is not one of them.
TEST(PrerollDefaultImage, IsNotCountedAsAFrame) {
  TempDir dir;
  const std::string path = dir.write("hidden.png", encode_apng(hidden_default_image_animation()));
  const std::vector<DeliveredFrame> plain = play(path, kFrame);
  ASSERT_EQ(plain.size(), 2U);

  Handle handle(apiApngLoad(path.c_str(), kFrame, nullptr, nullptr));
  ASSERT_NE(handle, nullptr);
  const std::vector<DeliveredFrame> rest = read_all(handle.get(), kFrame);
  expect_same_frames(rest, {plain[1]});

  EXPECT_NE(Handle(apiApngLoad(path.c_str(), 2 * kFrame, nullptr, nullptr)), nullptr);
  EXPECT_EQ(Handle(apiApngLoad(path.c_str(), 2 * kFrame + 1, nullptr, nullptr)), nullptr);
}

struct DamageCase {
  const char *name;
  std::function<Bytes(const Bytes &)> damage;
  int64_t startTime;
  bool opens;  // then its next read meets the damage
};

// Start times that an intact file reaches at its last frame, or earlier.
const DamageCase kDamageCases[] = {
    {"TruncatedInASkippedFrame", [](const Bytes &png) { return truncated_in_frame(png, 2); },
     kFrames *kFrame, false},
    {"BadSequenceInASkippedFrame", [](const Bytes &png) { return bad_sequence_in_frame(png, 4); },
     kFrames *kFrame, false},
    {"BadCrcInTheFirstFrame", [](const Bytes &png) { return bad_crc_in_frame(png, 0); }, 1, false},
    {"TruncatedInTheFirstFrame", [](const Bytes &png) { return truncated_in_frame(png, 0); }, 1,
     false},
    {"TruncatedAfterTheStartTime", [](const Bytes &png) { return truncated_in_frame(png, 2); },
     2 * kFrame, true},
};

void PrintTo(const DamageCase &c, std::ostream *out) { *out << c.name; }

class PrerollDamage : public ::testing::TestWithParam<DamageCase> {};

// A frame that fails while skipping fails the open; damage past the start
// time is the host's to meet on its next read.
TEST_P(PrerollDamage, FailsTheOpenOnlyWhenMetWhileSkipping) {
  const DamageCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.write("damaged.png", c.damage(encode_apng(every_pair_animation())));
  polls = Polls{};
  int context = 0;
  Handle handle(apiApngLoad(path.c_str(), c.startTime, &context, stop_on_chosen_call));
  if (!c.opens) {
    EXPECT_EQ(handle, nullptr);
    return;
  }
  ASSERT_NE(handle, nullptr);
  int32_t last = 0;
  EXPECT_TRUE(read_all(handle.get(), kFrame, &last).empty());
  EXPECT_EQ(last, ZOETRA_READ_DECODE_ERROR);
}

INSTANTIATE_TEST_SUITE_P(DamagedFiles, PrerollDamage, ::testing::ValuesIn(kDamageCases),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
}  // namespace zoetra::testing
