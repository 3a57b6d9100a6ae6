// Seeking on the file's own timeline: the frame on screen at a time, pixels
// and time stamps byte for byte those of a playthrough from the start, in
// both timing modes and with B,G,R,A delivery; the stop callback, the trace
// lines, damage on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog.h"
#include "open_helpers.h"
#include "playback_helpers.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

constexpr int64_t kFixed = 40000;  // frameDuration of the frame-counting mode

// A file and what a playthrough from the start delivers, in both modes.
struct Playthrough {
  Bytes png;
  std::vector<DeliveredFrame> byDelays;
  std::vector<DeliveredFrame> byFrames;
};

Playthrough playthrough(const TempDir &dir, const Animation &a) {
  Playthrough p;
  p.png = encode_apng(a);
  const std::string path = dir.write("playthrough.png", p.png);
  p.byDelays = play(path, 0);
  p.byFrames = play(path, kFixed);
  EXPECT_EQ(p.byDelays.size(), a.frames.size());
  return p;
}

// Frame i is on screen from the time stamp of the frame before it up to its
// own; zero-delay frames never are. Times up to 0 show the first frame.
std::size_t frame_on_screen(const Playthrough &p, int64_t time) {
  if (time <= 0) return 0;
  for (std::size_t i = 0; i < p.byDelays.size(); ++i) {
    if (p.byDelays[i].pts > time) return i;
  }
  return p.byDelays.size();
}

// Every frame boundary and the microsecond either side, the start, the end,
// and times before and after them.
std::vector<int64_t> seek_times(const Playthrough &p) {
  std::vector<int64_t> times = {INT64_MIN, -1, 0, 1};
  for (const DeliveredFrame &f : p.byDelays) {
    for (int64_t t : {f.pts - 1, f.pts, f.pts + 1}) times.push_back(t);
  }
  times.push_back(INT64_MAX);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

std::vector<uint8_t> delivered(const Playthrough &p, std::size_t frame, bool bgra) {
  return bgra ? as_bgra(p.byDelays[frame].pixels) : p.byDelays[frame].pixels;
}

// Reads the next frame and checks it is playthrough frame `frame`, or the
// end when there is none.
void expect_next(ApngHandle *h, const Playthrough &p, std::size_t frame, bool bgra,
                 int64_t frameDuration) {
  std::vector<uint8_t> picture(p.byDelays.front().pixels.size());
  auto size = static_cast<int32_t>(picture.size());
  int64_t pts = -1;
  const int32_t result = apiApngReadNextFrame(h, picture.data(), &size, &pts, frameDuration);
  if (frame == p.byDelays.size()) {
    EXPECT_EQ(result, ZOETRA_END);
    return;
  }
  ASSERT_EQ(result, ZOETRA_OK);
  EXPECT_EQ(picture, delivered(p, frame, bgra));
  EXPECT_EQ(pts, frameDuration > 0 ? p.byFrames[frame].pts : p.byDelays[frame].pts);
}

struct SeekFixture {
  const char *name;
  Animation animation;
};

std::vector<SeekFixture> seek_fixtures() {
  // every_pair: eight frames over every dispose x blend pair, one of them
  // with zero delay; mixed delays: a zero delay, 1/3 s truncated, 5/0.
  return {{"every_pair", every_pair_animation()},
          {"mixed_delays", mixed_delays_animation()},
          {"hidden_default_image", hidden_default_image_animation()}};
}

// One handle seeks to every time in ascending order, then descending, then
// alternating far apart, reading one frame after each seek: each seek goes
// forwards from where the handle is, or back to the start, and is checked
// against the playthrough in both timing modes, with B,G,R,A or not.
TEST(SeekTime, LandsOnTheFrameOnScreenInAnyOrder) {
  TempDir dir;
  for (const SeekFixture &f : seek_fixtures()) {
    const Playthrough p = playthrough(dir, f.animation);
    std::vector<int64_t> times = seek_times(p);
    std::vector<int64_t> backwards(times.rbegin(), times.rend());
    std::vector<int64_t> alternating;
    for (std::size_t i = 0, j = times.size(); i < j; ++i) {
      alternating.push_back(times[i]);
      if (i != --j) alternating.push_back(times[j]);
    }
    for (const auto &[order, sequence] :
         {std::pair{"forwards", times}, {"backwards", backwards}, {"alternating", alternating}}) {
      for (bool bgra : {false, true}) {
        for (int64_t frameDuration : {int64_t{0}, kFixed}) {
          SCOPED_TRACE(std::string(f.name) + ", " + order + (bgra ? ", B,G,R,A" : "") +
                       (frameDuration > 0 ? ", counting frames" : ", by delays"));
          Handle h(apiApngLoadMemory(p.png.data(), p.png.size(), 0, nullptr, nullptr));
          ASSERT_NE(h, nullptr);
          if (bgra) {
            ASSERT_EQ(apiApngSetBGRAFormat(h.get()), ZOETRA_OK);
          }
          for (int64_t time : sequence) {
            SCOPED_TRACE("time " + std::to_string(time));
            ASSERT_EQ(apiApngSeekTime(h.get(), time, nullptr, nullptr), ZOETRA_OK);
            expect_next(h.get(), p, frame_on_screen(p, time), bgra, frameDuration);
            if (::testing::Test::HasFailure()) return;
          }
        }
      }
    }
  }
}

// After a seek, the rest of the file is exactly the rest of a playthrough:
// every frame, every time stamp in either mode, then the end.
TEST(SeekTime, TheFramesAfterASeekAreThePlaythroughs) {
  TempDir dir;
  for (const SeekFixture &f : seek_fixtures()) {
    const Playthrough p = playthrough(dir, f.animation);
    const std::string path = dir.write("seek.png", p.png);
    for (int64_t time : seek_times(p)) {
      for (int64_t frameDuration : {int64_t{0}, kFixed}) {
        SCOPED_TRACE(std::string(f.name) + ", time " + std::to_string(time) + ", mode " +
                     std::to_string(frameDuration));
        Handle h = open_path(path);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(apiApngSetBGRAFormat(h.get()), ZOETRA_OK);
        // Somewhere else first, so that the seek starts from a used handle.
        read_all(h.get(), frameDuration);
        ASSERT_EQ(apiApngSeekTime(h.get(), time, nullptr, nullptr), ZOETRA_OK);
        const std::size_t first = frame_on_screen(p, time);
        const std::vector<DeliveredFrame> rest = read_all(h.get(), frameDuration);
        ASSERT_EQ(rest.size(), p.byDelays.size() - first);
        for (std::size_t i = 0; i < rest.size(); ++i) {
          EXPECT_EQ(rest[i].pixels, delivered(p, first + i, true)) << i;
          const auto &expected = frameDuration > 0 ? p.byFrames : p.byDelays;
          EXPECT_EQ(rest[i].pts, expected[first + i].pts) << i;
        }
      }
    }
  }
}

// The callback is polled before each frame decoded on the way; a stop
// leaves the handle after the frames decoded so far. Every frame decoded
// writes its trace line, stamped on the file's timeline.
TEST(SeekTime, PollsTheStopCallbackAndWritesTheTraceLines) {
  TempDir dir;
  const Playthrough p = playthrough(dir, every_pair_animation());
  const std::size_t target = 6;
  const int64_t time = p.byDelays[target - 1].pts;  // frame 6 starts here
  ASSERT_EQ(frame_on_screen(p, time), target);
  int context = 0;
  for (std::size_t stopOnCall : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(stopOnCall);
    Handle h = open_path(dir.write("stop.png", p.png));
    ASSERT_NE(h, nullptr);
    polls = Polls{};
    polls.stopOnCall = stopOnCall;
    int32_t result = 0;
    const std::string out =
        stdout_of([&] { result = apiApngSeekTime(h.get(), time, &context, stop_on_chosen_call); });
    const std::size_t decoded = stopOnCall == 0 ? target : stopOnCall - 1;
    EXPECT_EQ(result, stopOnCall == 0 ? ZOETRA_OK : ZOETRA_STOPPED);
    EXPECT_EQ(polls.contexts, std::vector<void *>(stopOnCall == 0 ? target : stopOnCall, &context));
    std::string lines;
    for (std::size_t i = 0; i < decoded; ++i) lines += frame_line(p.byDelays[i].pts);
    EXPECT_EQ(out, lines);
    expect_next(h.get(), p, decoded, false, 0);

    // Back to the start: nothing to decode, nothing polled.
    polls = Polls{};
    EXPECT_EQ(stdout_of([&] {
                EXPECT_EQ(apiApngSeekTime(h.get(), 0, &context, stop_on_chosen_call), ZOETRA_OK);
              }),
              "");
    EXPECT_TRUE(polls.contexts.empty());
    expect_next(h.get(), p, 0, false, 0);
  }
}

// A damaged frame on the way fails the seek and the handle, as reading
// does; a seek back before it, or a rewind, recovers; a seek that needs no
// damaged frame succeeds.
TEST(SeekTime, DamageOnTheWayFailsTheHandle) {
  TempDir dir;
  const Playthrough p = playthrough(dir, every_pair_animation());
  Handle h = open_path(dir.write("damaged.png", bad_crc_in_frame(p.png, 5)));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(apiApngSeekTime(h.get(), p.byDelays[3].pts, nullptr, nullptr), ZOETRA_OK);
  expect_next(h.get(), p, 4, false, 0);
  EXPECT_EQ(apiApngSeekTime(h.get(), apiApngGetDuration(h.get()), nullptr, nullptr),
            ZOETRA_SEEK_TIME_DECODE_ERROR);
  std::vector<uint8_t> picture(p.byDelays.front().pixels.size());
  auto size = static_cast<int32_t>(picture.size());
  EXPECT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, nullptr, 0),
            ZOETRA_READ_DECODE_ERROR);
  ASSERT_EQ(apiApngSeekTime(h.get(), p.byDelays[1].pts, nullptr, nullptr), ZOETRA_OK);
  expect_next(h.get(), p, 2, false, 0);
  // Frames 3 and 4 decode on the way before frame 5 fails: the host
  // received none of them, so no changed rectangle is reported.
  EXPECT_EQ(apiApngSeekTime(h.get(), apiApngGetDuration(h.get()), nullptr, nullptr),
            ZOETRA_SEEK_TIME_DECODE_ERROR);
  int32_t x = 0, y = 0, width = 0, height = 0;
  EXPECT_EQ(apiApngGetChangedRect(h.get(), &x, &y, &width, &height), ZOETRA_CHANGED_NO_FRAME);
  ASSERT_EQ(apiApngSeekFrame(h.get()), ZOETRA_OK);
  expect_next(h.get(), p, 0, false, 0);
  EXPECT_EQ(apiApngSeekTime(nullptr, 0, nullptr, nullptr), ZOETRA_SEEK_TIME_NULL_HANDLE);
}

// Past the end: every frame delivered, the end reported with the last time
// stamp on the file's timeline (also from the end of a playthrough timed by
// a fixed duration, where no frame is decoded); a seek from there goes back
// as usual.
TEST(SeekTime, PastTheEndLeavesTheHandleAtTheEnd) {
  TempDir dir;
  const Playthrough p = playthrough(dir, mixed_delays_animation());
  Handle h = open_path(dir.write("end.png", p.png));
  ASSERT_NE(h, nullptr);
  const int64_t duration = apiApngGetDuration(h.get());
  std::vector<uint8_t> picture(p.byDelays.front().pixels.size());
  for (const bool playedFirst : {false, true}) {
    SCOPED_TRACE(playedFirst ? "after a playthrough timed by a fixed duration" : "after opening");
    if (playedFirst) {
      ASSERT_EQ(apiApngSeekFrame(h.get()), ZOETRA_OK);
      ASSERT_EQ(read_all(h.get(), kFixed).size(), p.byFrames.size());
    }
    ASSERT_EQ(apiApngSeekTime(h.get(), duration, nullptr, nullptr), ZOETRA_OK);
    auto size = static_cast<int32_t>(picture.size());
    int64_t pts = -1;
    EXPECT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 0), ZOETRA_END);
    EXPECT_EQ(pts, duration);
  }
  ASSERT_EQ(apiApngSeekTime(h.get(), duration - 1, nullptr, nullptr), ZOETRA_OK);
  expect_next(h.get(), p, p.byDelays.size() - 1, false, 0);

  // After a rewind, and after a rewind that followed a seek.
  ASSERT_EQ(apiApngSeekFrame(h.get()), ZOETRA_OK);
  ASSERT_EQ(apiApngSeekTime(h.get(), p.byDelays[1].pts, nullptr, nullptr), ZOETRA_OK);
  expect_next(h.get(), p, 2, false, 0);
  ASSERT_EQ(apiApngSeekFrame(h.get()), ZOETRA_OK);
  expect_next(h.get(), p, 0, false, 0);
}

}  // namespace
}  // namespace zoetra::testing
