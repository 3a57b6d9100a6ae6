// Every allocation of open (from a file and from memory), read, rewind,
// seeking by time, total time, worker threads and the fixed layouts made to
// fail in turn: each operation gives its documented result and releases
// everything it acquired.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "allocation_ledger.h"
#include "catalog.h"
#include "frame_inflater.h"
#include "host_stream.h"
#include "test_support.h"

namespace {

using namespace zoetra;
using namespace zoetra::fixtures;
using zoetra::testing::DeliveredFrame;
using zoetra::testing::read_all;
using zoetra::testing::TempDir;

constexpr int64_t kNominalFrameDuration = 88000;

struct Case {
  const char *name;
  Animation animation;
};

// A frame of every kind of work: OVER with PREVIOUS, a hidden default image,
// interlacing, palette with tRNS, 16-bit samples.
std::vector<Case> cases() {
  return {{"dispose_previous_blend_over", dispose_blend_animation(kDisposePrevious, kBlendOver)},
          {"hidden_default_image", hidden_default_image_animation()},
          {"interlaced", interlaced_animation()},
          {"palette4_trns", palette_animation(4, true)},
          {"grey16", grey_animation(16)}};
}

void expect_same(const std::vector<DeliveredFrame> &actual,
                 const std::vector<DeliveredFrame> &expected, std::size_t count) {
  ASSERT_GE(actual.size(), count);
  ASSERT_GE(expected.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(actual[i].pixels, expected[i].pixels) << "frame " << i;
    EXPECT_EQ(actual[i].pts, expected[i].pts) << "frame " << i;
  }
}

// Runs operation(n) for n = 1, 2, ...: the operation arms the n-th
// allocation of the part under test (ledger::fail_at(n)) and returns whether
// that failure was reached. Stops at the first run that reached none; after
// every run nothing may be left allocated. Returns the points failed.
template <class Operation>
std::size_t fail_each_allocation(Operation operation) {
  for (std::size_t n = 1;; ++n) {
    ledger::restart();
    const bool hit = operation(n);
    ledger::fail_at(0);
    EXPECT_EQ(ledger::live_blocks(), 0U) << "after failing allocation " << n;
    EXPECT_EQ(ledger::live_bytes(), 0U) << "after failing allocation " << n;
    if (!hit || ::testing::Test::HasFailure()) return n - 1;
  }
}

// Arms the n-th allocation from here on, runs `part`, disarms; true if the
// failure was reached.
template <class Part>
bool with_failure_at(std::size_t n, Part part) {
  ledger::fail_at(n);
  part();
  const bool hit = ledger::failure_hit();
  ledger::fail_at(0);
  return hit;
}

// What a handle opened and read to its end gives while one allocation fails.
struct FailingRun {
  bool hit = false;              // the failing allocation was reached
  ApngHandle *handle = nullptr;  // null when the open was refused
  std::vector<DeliveredFrame> frames;
  int32_t last = 0;  // the status that ended the reads
};

// Opens with `options` and reads every frame while allocation `n` fails; an
// open refused must be refused for memory, at the failure.
FailingRun open_and_read_failing_at(std::size_t n, const ApngOpenOptions &options) {
  FailingRun run;
  int32_t status = 0;
  run.hit = with_failure_at(n, [&] {
    status = apiApngOpen(&options, &run.handle);
    if (status == ZOETRA_OK) run.frames = read_all(run.handle, 0, &run.last);
  });
  if (status != ZOETRA_OK) {
    EXPECT_TRUE(run.hit);
    EXPECT_EQ(status, ZOETRA_OPEN_OUT_OF_MEMORY);
  }
  return run;
}

// A run that opened gives the frames as without the failure up to the
// decode error (or the end), and a rewind gives them all; the handle is
// closed. Whether the failure was reached.
bool good_frames_then_the_error(FailingRun run, const std::vector<DeliveredFrame> &expected) {
  if (run.handle == nullptr) return run.hit;
  expect_same(run.frames, expected, run.frames.size());
  if (run.last != ZOETRA_END) {
    EXPECT_TRUE(run.hit);
    EXPECT_EQ(run.last, ZOETRA_READ_DECODE_ERROR);
    EXPECT_EQ(apiApngSeekFrame(run.handle), ZOETRA_OK);
    run.frames = read_all(run.handle, 0, &run.last);
  }
  EXPECT_EQ(run.last, ZOETRA_END);
  expect_same(run.frames, expected, expected.size());
  apiApngClose(run.handle);
  return run.hit;
}

// Each test twice: with frames inflated whole, and on the plain path,
// where every operation reaches allocations of its own (with frames
// inflated whole, reading a small file may take none).
class AllocationFailure : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { set_frame_inflation(GetParam()); }
  void TearDown() override {
    set_frame_inflation(true);
    std::printf("%s: %zu allocation points failed\n",
                ::testing::UnitTest::GetInstance()->current_test_info()->name(), points);
  }
  void count(std::size_t failed) {
    if (!GetParam()) {
      EXPECT_GT(failed, 0U);
    }
    points += failed;
  }
  std::size_t points = 0;
  TempDir dir;
};

TEST_P(AllocationFailure, OpenGivesNull) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const Bytes png = encode_apng(c.animation);
    const std::string path = dir.write(c.name, png);
    const auto expected = zoetra::testing::play(path);
    ASSERT_EQ(expected.size(), c.animation.frames.size());
    // Plain, and with a start time that pre-rolls through the first two
    // frames; from the file and from memory.
    for (const int64_t startTime : {int64_t{0}, 2 * kNominalFrameDuration}) {
      for (const bool fromMemory : {false, true}) {
        SCOPED_TRACE(std::to_string(startTime) + (fromMemory ? " from memory" : " from a file"));
        const std::size_t skipped = startTime > 0 ? 2 : 0;
        count(fail_each_allocation([&](std::size_t n) {
          ApngHandle *handle = nullptr;
          const bool hit = with_failure_at(n, [&] {
            handle = fromMemory
                         ? apiApngLoadMemory(png.data(), png.size(), startTime, nullptr, nullptr)
                         : apiApngLoad(path.c_str(), startTime, nullptr, nullptr);
          });
          if (hit) {
            EXPECT_EQ(handle, nullptr);
            return hit;
          }
          EXPECT_NE(handle, nullptr);
          if (handle == nullptr) return hit;
          int32_t last = 0;
          const auto frames = read_all(handle, 0, &last);
          EXPECT_EQ(last, ZOETRA_END);
          EXPECT_EQ(frames.size() + skipped, expected.size());
          for (std::size_t i = 0; i < frames.size() && i + skipped < expected.size(); ++i) {
            EXPECT_EQ(frames[i].pixels, expected[i + skipped].pixels) << "frame " << i;
          }
          apiApngClose(handle);
          return hit;
        }));
      }
    }
  }
}

TEST_P(AllocationFailure, ReadGivesTheDecodeErrorAfterTheGoodFrames) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, encode_apng(c.animation));
    const auto expected = zoetra::testing::play(path);
    count(fail_each_allocation([&](std::size_t n) {
      ApngHandle *handle = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
      EXPECT_NE(handle, nullptr);
      if (handle == nullptr) return false;
      std::vector<DeliveredFrame> frames;
      int32_t last = 0;
      const bool hit = with_failure_at(n, [&] { frames = read_all(handle, 0, &last); });
      expect_same(frames, expected, frames.size());
      if (hit) {
        EXPECT_EQ(last, ZOETRA_READ_DECODE_ERROR);
        EXPECT_LT(frames.size(), expected.size());
        EXPECT_EQ(read_all(handle, 0, &last).size(), 0U);
        EXPECT_EQ(last, ZOETRA_READ_DECODE_ERROR) << "a frame after the error";
        // Rewinding starts the reader afresh.
        EXPECT_EQ(apiApngSeekFrame(handle), ZOETRA_OK);
        frames = read_all(handle, 0, &last);
      }
      EXPECT_EQ(last, ZOETRA_END);
      expect_same(frames, expected, expected.size());
      apiApngClose(handle);
      return hit;
    }));
  }
}

TEST_P(AllocationFailure, RewindLeavesTheHandleFailed) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, encode_apng(c.animation));
    const auto expected = zoetra::testing::play(path);
    count(fail_each_allocation([&](std::size_t n) {
      ApngHandle *handle = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
      EXPECT_NE(handle, nullptr);
      if (handle == nullptr) return false;
      read_all(handle, 0);
      int32_t seek = 0;
      const bool hit = with_failure_at(n, [&] { seek = apiApngSeekFrame(handle); });
      EXPECT_EQ(seek, ZOETRA_OK);
      int32_t last = 0;
      auto frames = read_all(handle, 0, &last);
      if (hit) {
        EXPECT_EQ(frames.size(), 0U);
        EXPECT_EQ(last, ZOETRA_READ_DECODE_ERROR);
        EXPECT_EQ(apiApngSeekFrame(handle), ZOETRA_OK);
        frames = read_all(handle, 0, &last);
      }
      EXPECT_EQ(last, ZOETRA_END);
      expect_same(frames, expected, expected.size());
      apiApngClose(handle);
      return hit;
    }));
  }
}

// A seek back to the second frame, which restarts the reader: failing it
// fails the handle, as reading does; the next seek starts afresh.
TEST_P(AllocationFailure, SeekTimeGivesTheDecodeErrorAndTheNextSeekRecovers) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, encode_apng(c.animation));
    const auto expected = zoetra::testing::play(path);
    ASSERT_GE(expected.size(), 2U);
    const int64_t second = expected[0].pts;  // where the second frame comes on screen
    count(fail_each_allocation([&](std::size_t n) {
      ApngHandle *handle = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
      EXPECT_NE(handle, nullptr);
      if (handle == nullptr) return false;
      read_all(handle, 0);
      int32_t seek = 0;
      const bool hit =
          with_failure_at(n, [&] { seek = apiApngSeekTime(handle, second, nullptr, nullptr); });
      int32_t last = 0;
      std::vector<DeliveredFrame> frames;
      if (hit) {
        EXPECT_EQ(seek, ZOETRA_SEEK_TIME_DECODE_ERROR);
        EXPECT_EQ(read_all(handle, 0, &last).size(), 0U);
        EXPECT_EQ(last, ZOETRA_READ_DECODE_ERROR);
        seek = apiApngSeekTime(handle, second, nullptr, nullptr);
      }
      EXPECT_EQ(seek, ZOETRA_OK);
      frames = read_all(handle, 0, &last);
      EXPECT_EQ(last, ZOETRA_END);
      EXPECT_EQ(frames.size() + 1, expected.size());
      for (std::size_t i = 0; i < frames.size() && i + 1 < expected.size(); ++i) {
        EXPECT_EQ(frames[i].pixels, expected[i + 1].pixels) << "frame " << i + 1;
        EXPECT_EQ(frames[i].pts, expected[i + 1].pts) << "frame " << i + 1;
      }
      apiApngClose(handle);
      return hit;
    }));
  }
}

// A stream without a seek callback is indexed as it is read, so its reads
// allocate too; a failure there ends the frames with the decode error.
TEST_P(AllocationFailure, ForwardOnlyStreamEndsWithTheDecodeError) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const Bytes png = encode_apng(c.animation);
    const std::string path = dir.write(c.name, png);
    const auto expected = zoetra::testing::play(path);
    count(fail_each_allocation([&](std::size_t n) {
      zoetra::testing::HostStream stream{&png, 5, false};
      const FailingRun run = open_and_read_failing_at(n, stream.options());
      if (run.handle == nullptr) return run.hit;
      expect_same(run.frames, expected, run.frames.size());
      EXPECT_EQ(run.last, run.hit ? ZOETRA_READ_DECODE_ERROR : ZOETRA_END);
      apiApngClose(run.handle);
      return run.hit;
    }));
  }
}

// With worker threads the allocations come from several threads in no fixed
// order: whichever fails, open refuses for memory, or the frames come as
// without the failure up to the decode error (or the end), and a rewind
// gives them all.
TEST_P(AllocationFailure, WorkersGiveTheGoodFramesThenTheDecodeError) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const Bytes png = encode_apng(c.animation);
    const std::string path = dir.write(c.name, png);
    const auto expected = zoetra::testing::play(path);
    for (const bool fromMemory : {false, true}) {
      SCOPED_TRACE(fromMemory ? "from memory" : "from a file");
      count(fail_each_allocation([&](std::size_t n) {
        ApngOpenOptions options;
        apiApngInitOptions(&options, sizeof options);
        if (fromMemory) {
          options.data = png.data();
          options.dataSize = png.size();
        } else {
          options.path = path.c_str();
        }
        options.threads = 3;
        return good_frames_then_the_error(open_and_read_failing_at(n, options), expected);
      }));
    }
  }
}

// The fixed layouts' pictures (a premultiplied one beside the canvas, 8
// bytes a pixel): open refuses for memory, or the frames come as without
// the failure up to the decode error, and a rewind gives them all.
TEST_P(AllocationFailure, FixedLayoutsGiveTheGoodFramesThenTheDecodeError) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const Bytes png = encode_apng(c.animation);
    for (const int32_t pixels : {ZOETRA_PIXELS_BGRA_PREMULTIPLIED, ZOETRA_PIXELS_RGBA16}) {
      SCOPED_TRACE(pixels);
      ApngOpenOptions options;
      apiApngInitOptions(&options, sizeof options);
      options.data = png.data();
      options.dataSize = png.size();
      options.pixels = pixels;
      ApngHandle *handle = nullptr;
      ASSERT_EQ(apiApngOpen(&options, &handle), ZOETRA_OK);
      const auto expected = read_all(handle, 0);
      apiApngClose(handle);
      ASSERT_EQ(expected.size(), c.animation.frames.size());
      count(fail_each_allocation([&](std::size_t n) {
        return good_frames_then_the_error(open_and_read_failing_at(n, options), expected);
      }));
    }
  }
}

TEST_P(AllocationFailure, TotalTimeGivesZero) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, encode_apng(c.animation));
    const auto frames = static_cast<int64_t>(c.animation.frames.size());
    count(fail_each_allocation([&](std::size_t n) {
      int64_t total = -1;
      const bool hit = with_failure_at(n, [&] { total = apiApngGetTotalTime(path.c_str()); });
      EXPECT_EQ(total, hit ? 0 : kNominalFrameDuration * frames);
      return hit;
    }));
  }
}

// The inflaters' memory is memory the handles can do without: refused, for
// the handle's own reader and the workers' alike, every frame is read as
// without it, with the same pictures and time stamps.
TEST_P(AllocationFailure, InflaterMemoryRefusedLeavesTheFrames) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, encode_apng(c.animation));
    const auto expected = zoetra::testing::play(path);
    for (const int32_t threads : {1, 3}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ApngOpenOptions options;
      apiApngInitOptions(&options, sizeof options);
      options.path = path.c_str();
      options.threads = threads;
      ledger::restart();
      ledger::fail_spares(true);
      ApngHandle *handle = nullptr;
      ASSERT_EQ(apiApngOpen(&options, &handle), ZOETRA_OK);
      int32_t last = 0;
      auto frames = read_all(handle, 0, &last);
      EXPECT_EQ(last, ZOETRA_END);
      expect_same(frames, expected, expected.size());
      EXPECT_EQ(apiApngSeekFrame(handle), ZOETRA_OK);
      frames = read_all(handle, 0, &last);
      expect_same(frames, expected, expected.size());
      apiApngClose(handle);
      ledger::fail_spares(false);
      EXPECT_EQ(ledger::live_blocks(), 0U);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, AllocationFailure, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &inflation) {
                           return inflation.param ? "WholeFrames" : "Plain";
                         });

}  // namespace
