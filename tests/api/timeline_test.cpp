// The file's own timeline, known at open: loop count, duration and frame
// delays; and memory input, which must give exactly what file input gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog.h"
#include "open_helpers.h"
#include "playback_helpers.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

Handle open_memory(const Bytes &bytes, int64_t startTime = 0) {
  return Handle(apiApngLoadMemory(bytes.data(), bytes.size(), startTime, nullptr, nullptr));
}

TEST(LoopCount, IsTheFilesPlayCount) {
  TempDir dir;
  // 0x7FFFFFFF is the largest count an int32_t holds, so the casts below keep every value in this
  // list unchanged.
  for (uint32_t plays : {0U, 1U, 3U, 0x7FFFFFFFU}) {
    SCOPED_TRACE(plays);
    Animation a = thirds_animation();
    a.plays = plays;
    const Bytes png = encode_apng(a);
    Handle h = open_path(dir.write("plays.png", png));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(apiApngGetLoopCount(h.get()), static_cast<int32_t>(plays));
    // The temporary handle lives until the end of the full expression, so it is still open while
    // its loop count is read.
    EXPECT_EQ(apiApngGetLoopCount(open_memory(png).get()), static_cast<int32_t>(plays));
  }
  EXPECT_EQ(apiApngGetLoopCount(nullptr), ZOETRA_LOOPS_NULL_HANDLE);
}

struct DelayCase {
  const char *name;
  Animation animation;
  std::vector<int64_t> delays;  // what each frame's num/den comes to, in microseconds
};

// The delays and their sum are known at open, before any frame is decoded,
// and are exactly the steps of the time stamps a playthrough by delays gives.
TEST(Duration, IsTheSumOfTheFrameDelays) {
  // Each delay is truncated on its own before summing, so the three thirds come to 999999 and not
  // 1000000. A rounded sum would drift from the time stamps.
  const DelayCase cases[] = {
      // 1/2, 1/10, 1/3 (truncated), 0/10, 5/0 (hundredths), 65535/65535 s
      {"mixed delays", mixed_delays_animation(), {500000, 100000, 333333, 0, 50000, 1000000}},
      {"thirds", thirds_animation(), {333333, 333333, 333333}},
      // The default image outside the animation has no delay of its own.
      {"hidden default image", hidden_default_image_animation(), {100000, 100000}},
  };
  TempDir dir;
  for (const DelayCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("delays.png", encode_apng(c.animation));
    Handle h;
    // Decoding a frame writes a trace line to stdout, so empty output shows that none was decoded.
    // The handle is assigned by reference and stays open for the checks after the capture.
    EXPECT_EQ(stdout_of([&] { h = open_path(path); }), "") << "no frame decoded at open";
    ASSERT_NE(h, nullptr);
    int64_t sum = 0;
    for (std::size_t i = 0; i < c.delays.size(); ++i) {
      EXPECT_EQ(apiApngGetFrameDelay(h.get(), static_cast<int32_t>(i)), c.delays[i]) << i;
      sum += c.delays[i];
    }
    EXPECT_EQ(apiApngGetDuration(h.get()), sum);

    const std::vector<DeliveredFrame> frames = play(path, 0);
    ASSERT_EQ(frames.size(), c.delays.size());
    int64_t stamp = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // A frame's stamp is the end of its time on screen, so its own delay is added before
      // comparing. The mixed delays give 500000, 600000, 933333, 933333, 983333 and 1983333: the
      // zero-delay frame repeats the stamp before it.
      stamp += apiApngGetFrameDelay(h.get(), static_cast<int32_t>(i));
      EXPECT_EQ(frames[i].pts, stamp) << i;
    }
    EXPECT_EQ(frames.back().pts, apiApngGetDuration(h.get()));

    const auto count = static_cast<int32_t>(c.delays.size());
    EXPECT_EQ(apiApngGetFrameDelay(h.get(), -1), ZOETRA_DELAY_BAD_INDEX);
    // Indexes start at 0, so the frame count itself is the first one past the end.
    EXPECT_EQ(apiApngGetFrameDelay(h.get(), count), ZOETRA_DELAY_BAD_INDEX);
    EXPECT_EQ(apiApngGetFrameDelay(h.get(), INT32_MIN), ZOETRA_DELAY_BAD_INDEX);
  }
  EXPECT_EQ(apiApngGetDuration(nullptr), ZOETRA_DURATION_NULL_HANDLE);
  // Both arguments are wrong here, and the null handle is the one reported.
  EXPECT_EQ(apiApngGetFrameDelay(nullptr, -1), ZOETRA_DELAY_NULL_HANDLE);
}

// A file cut inside its third frame's control chunk knows the delays of
// the first two frames only; it still counts the frames its acTL declares.
TEST(Duration, OfAFileCutShortCountsTheFramesInIt) {
  const Bytes whole = encode_apng(mixed_delays_animation());
  std::size_t thirdControl = 0;
  std::size_t seen = 0;
  for (const Chunk &c : list_chunks(whole)) {
    // The counter moves only on fcTL chunks, because && skips the increment for other types. It
    // reads 2 when the third one is reached.
    if (c.type == "fcTL" && seen++ == 2) thirdControl = c.offset;
  }
  // An fcTL chunk has 26 bytes of data, so a cut 20 bytes past its offset leaves the control data
  // incomplete.
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(thirdControl + 20));
  Handle h = open_memory(cut);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(apiApngGetFrames(h.get()), 6);
  // 500000 + 100000, the delays of the two frames whose control chunks are whole.
  EXPECT_EQ(apiApngGetDuration(h.get()), 600000);
  EXPECT_EQ(apiApngGetFrameDelay(h.get(), 1), 100000);
  EXPECT_EQ(apiApngGetFrameDelay(h.get(), 2), ZOETRA_DELAY_BAD_INDEX);
  int32_t ending = ZOETRA_OK;
  // The two whole frames are still delivered, and reading then ends with an error rather than the
  // normal end.
  EXPECT_EQ(read_all(h.get(), 0, &ending).size(), 2U);
  EXPECT_EQ(ending, ZOETRA_READ_DECODE_ERROR);
}

// Everything a host can observe, from one way of opening.
struct Observed {
  int32_t width = 0, height = 0, pitch = 0, frames = 0, loops = 0;
  int64_t duration = 0;
  std::vector<DeliveredFrame> byDelays, byFrames, bgraAfterRewind;
};

// Takes ownership of the handle, which is closed on return. A failed open gives an all-zero
// result, so two failures would compare equal; the caller has to check the frame count against the
// fixture as well.
Observed observe(Handle h) {
  Observed o;
  if (!h) return o;
  o.width = apiApngGetWidth(h.get());
  o.height = apiApngGetHeight(h.get());
  o.pitch = apiApngGetPitch(h.get());
  o.frames = apiApngGetFrames(h.get());
  o.loops = apiApngGetLoopCount(h.get());
  o.duration = apiApngGetDuration(h.get());
  o.byDelays = read_all(h.get(), 0);
  EXPECT_EQ(apiApngSeekFrame(h.get()), ZOETRA_OK);
  o.byFrames = read_all(h.get(), 40000);
  EXPECT_EQ(apiApngSeekFrame(h.get()), ZOETRA_OK);
  // B,G,R,A is switched on last, after a rewind, so that the two passes before it are compared in
  // the default byte order.
  EXPECT_EQ(apiApngSetBGRAFormat(h.get()), ZOETRA_OK);
  o.bgraAfterRewind = read_all(h.get(), 0);
  return o;
}

TEST(MemoryInput, GivesWhatFileInputGivesOnEveryFixture) {
  std::vector<NamedAnimation> fixtures = all_fixtures();
  fixtures.push_back({"every_pair", every_pair_animation()});
  TempDir dir;
  for (const NamedAnimation &f : fixtures) {
    SCOPED_TRACE(f.name);
    const Bytes png = encode_apng(f.animation);
    const std::string path = dir.write(f.name + ".png", png);
    std::string fileOut;
    std::string memoryOut;
    Observed fromFile;
    Observed fromMemory;
    // The capture covers the open and all three passes, so the trace lines of both inputs can be
    // compared as well as the pictures.
    fileOut = stdout_of([&] { fromFile = observe(open_path(path)); });
    memoryOut = stdout_of([&] { fromMemory = observe(open_memory(png)); });
    // This also rules out a failed open, whose count would be 0.
    ASSERT_EQ(fromFile.frames, static_cast<int32_t>(f.animation.frames.size()));
    EXPECT_EQ(fromMemory.width, fromFile.width);
    EXPECT_EQ(fromMemory.height, fromFile.height);
    EXPECT_EQ(fromMemory.pitch, fromFile.pitch);
    EXPECT_EQ(fromMemory.frames, fromFile.frames);
    EXPECT_EQ(fromMemory.loops, fromFile.loops);
    EXPECT_EQ(fromMemory.duration, fromFile.duration);
    expect_same_frames(fromMemory.byDelays, fromFile.byDelays);
    expect_same_frames(fromMemory.byFrames, fromFile.byFrames);
    expect_same_frames(fromMemory.bgraAfterRewind, fromFile.bgraAfterRewind);
    EXPECT_EQ(memoryOut, fileOut);

    // The same pre-roll at a start time, and the same refusal past the end.
    const int64_t start = 2 * 88000;
    // The start is 176000, two frames at 88000 each whatever their own delays. It can lie past the
    // end of a short fixture, in which case both ways of opening must refuse it.
    Handle file(apiApngLoad(path.c_str(), start, nullptr, nullptr));
    Handle memory = open_memory(png, start);
    // Must stop the test on a mismatch: the next line checks only the file handle before reading
    // from both.
    ASSERT_EQ(memory == nullptr, file == nullptr);
    if (file) expect_same_frames(read_all(memory.get(), 0), read_all(file.get(), 0));
    const int64_t pastTheEnd = 88000 * static_cast<int64_t>(f.animation.frames.size()) + 1;
    // One microsecond over 88000 per frame, such as 264001 for three frames, is already refused.
    EXPECT_EQ(open_memory(png, pastTheEnd), nullptr);
  }
}

TEST(MemoryInput, RefusesWhatFileInputRefuses) {
  const Bytes good = encode_apng(rgba_animation(8));
  // A null pointer is refused even with a plausible size, and a valid pointer is refused with size
  // 0.
  EXPECT_EQ(apiApngLoadMemory(nullptr, good.size(), 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(apiApngLoadMemory(good.data(), 0, 0, nullptr, nullptr), nullptr);
  // 7 bytes cut the PNG signature short, 8 are the signature alone, 33 add the complete IHDR
  // chunk, and 40 end inside the header of the chunk after it.
  for (std::size_t length : {std::size_t{7}, std::size_t{8}, std::size_t{33}, std::size_t{40}}) {
    EXPECT_EQ(open_memory(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length))),
              nullptr)
        << length;
  }
  // A complete PNG without animation is refused too.
  EXPECT_EQ(open_memory(encode_still_png(rgba_animation(8))), nullptr);
  // The uncut bytes do open, so the refusals above come from what was cut or left out and not from
  // the picture itself.
  EXPECT_NE(open_memory(good), nullptr);
}

}  // namespace
}  // namespace zoetra::testing
