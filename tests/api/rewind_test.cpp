// Rewinding for looping playback: every pass the same as the first, from any
// point, after a pre-roll, after a damaged frame, and when the file changed
// on disk under an open handle.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "catalog.h"
#include "open_helpers.h"
#include "playback_helpers.h"
#include "test_support.h"
#include "zoetra.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

constexpr int64_t kFixedDuration = 40000;

const std::vector<NamedAnimation> &looping_fixtures() {
  static const std::vector<NamedAnimation> all = [] {
    std::vector<NamedAnimation> fixtures = all_fixtures();
    fixtures.push_back({"every_pair", every_pair_animation()});
    return fixtures;
  }();
  return all;
}

// Indexes looping_fixtures().
class Looping : public ::testing::TestWithParam<std::size_t> {};

// Three passes, rewinding in between, deliver the same pictures and time
// stamps in both timing modes, with and without B,G,R,A.
TEST_P(Looping, EveryPassIsTheFirst) {
  TempDir dir;
  const std::string path =
      dir.write("loop.png", encode_apng(looping_fixtures()[GetParam()].animation));
  for (const int64_t duration : {int64_t{0}, kFixedDuration}) {
    for (const bool bgra : {false, true}) {
      SCOPED_TRACE("frame duration " + std::to_string(duration) + (bgra ? ", B,G,R,A" : ""));
      Handle handle = open_path(path);
      ASSERT_NE(handle, nullptr);
      const int32_t frames = apiApngGetFrames(handle.get());
      if (bgra) {
        ASSERT_EQ(apiApngSetBGRAFormat(handle.get()), ZOETRA_OK);
      }

      int32_t last = -1;
      const std::vector<DeliveredFrame> first = read_all(handle.get(), duration, &last);
      EXPECT_EQ(last, ZOETRA_END);
      EXPECT_EQ(first.size(), static_cast<std::size_t>(frames));
      for (int pass = 2; pass <= 3; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        ASSERT_EQ(apiApngSeekFrame(handle.get()), ZOETRA_OK);
        EXPECT_EQ(apiApngGetFrames(handle.get()), frames);
        expect_same_frames(read_all(handle.get(), duration, &last), first);
        EXPECT_EQ(last, ZOETRA_END);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Looping,
                         ::testing::Range(std::size_t{0}, looping_fixtures().size()),
                         [](const auto &test) { return looping_fixtures()[test.param].name; });

// A rewind after any number of frames, none and all included, and after the
// end was reported, starts again at the first frame with the geometry as
// opened.
TEST(Rewind, FromAnyPointStartsAgain) {
  TempDir dir;
  const std::string path = dir.write("every_pair.png", encode_apng(every_pair_animation()));
  const std::vector<DeliveredFrame> plain = play(path, kFixedDuration);
  ASSERT_EQ(plain.size(), 8U);
  ASSERT_EQ(plain.front().pts, kFixedDuration);

  for (std::size_t readFirst = 0; readFirst <= plain.size() + 1; ++readFirst) {
    SCOPED_TRACE(std::to_string(readFirst) + " reads before the rewind");
    Handle handle = open_path(path);
    ASSERT_NE(handle, nullptr);
    const int32_t width = apiApngGetWidth(handle.get());
    const int32_t height = apiApngGetHeight(handle.get());
    const int32_t pitch = apiApngGetPitch(handle.get());
    std::vector<uint8_t> picture(plain.front().pixels.size());
    for (std::size_t i = 0; i < readFirst; ++i) {
      auto size = static_cast<int32_t>(picture.size());
      int64_t pts = 0;
      EXPECT_EQ(apiApngReadNextFrame(handle.get(), picture.data(), &size, &pts, kFixedDuration),
                i < plain.size() ? ZOETRA_OK : ZOETRA_END);
    }
    ASSERT_EQ(apiApngSeekFrame(handle.get()), ZOETRA_OK);
    EXPECT_EQ(apiApngGetWidth(handle.get()), width);
    EXPECT_EQ(apiApngGetHeight(handle.get()), height);
    EXPECT_EQ(apiApngGetPitch(handle.get()), pitch);
    EXPECT_EQ(apiApngGetFrames(handle.get()), 8);
    expect_same_frames(read_all(handle.get(), kFixedDuration), plain);
  }
}

int32_t ZOETRA_CALL count_polls(void *context) {
  ++*static_cast<int *>(context);
  return 0;
}

// A rewind goes back to the first frame, not to the start time the file was
// opened at; the stop callback belongs to the open alone.
TEST(Rewind, AfterAPrerollGoesToTheFirstFrame) {
  TempDir dir;
  const std::string path = dir.write("every_pair.png", encode_apng(every_pair_animation()));
  const std::vector<DeliveredFrame> byDelays = play(path, 0);
  const std::vector<DeliveredFrame> fixed = play(path, 88000);

  int polled = 0;
  Handle handle(apiApngLoad(path.c_str(), 200000, &polled, count_polls));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(polled, 3);
  std::vector<uint8_t> picture(fixed.front().pixels.size());
  auto size = static_cast<int32_t>(picture.size());
  int64_t pts = 0;
  ASSERT_EQ(apiApngReadNextFrame(handle.get(), picture.data(), &size, &pts, 88000), ZOETRA_OK);
  EXPECT_EQ(pts, 4 * 88000);

  ASSERT_EQ(apiApngSeekFrame(handle.get()), ZOETRA_OK);
  expect_same_frames(read_all(handle.get(), 0), byDelays);
  ASSERT_EQ(apiApngSeekFrame(handle.get()), ZOETRA_OK);
  expect_same_frames(read_all(handle.get(), 88000), fixed);
  EXPECT_EQ(polled, 3);
}

// The default image outside the animation is skipped again on every pass:
// the first frame, blended OVER with transparent pixels, shows none of it.
TEST(Rewind, DefaultImageOutsideTheAnimationIsNeverDelivered) {
  TempDir dir;
  const Animation animation = hidden_default_image_animation();
  const std::string path = dir.write("hidden.png", encode_apng(animation));
  // OVER a zero canvas: a pixel of alpha 0 stays zero, any other is the
  // frame's own.
  std::vector<uint8_t> firstPicture = animation.frames.front().pixels;
  for (std::size_t i = 0; i < firstPicture.size(); i += 4) {
    if (firstPicture[i + 3] == 0)
      std::fill_n(firstPicture.begin() + static_cast<std::ptrdiff_t>(i), 4, 0);
  }

  Handle handle = open_path(path);
  ASSERT_NE(handle, nullptr);
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    if (pass > 1) {
      ASSERT_EQ(apiApngSeekFrame(handle.get()), ZOETRA_OK);
    }
    const std::vector<DeliveredFrame> frames = read_all(handle.get(), kFixedDuration);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].pixels, firstPicture);
    EXPECT_EQ(frames[0].pts, kFixedDuration);
    EXPECT_EQ(frames[1].pts, 2 * kFixedDuration);
  }
}

struct DamageCase {
  const char *name;
  std::function<Bytes(const Bytes &)> damage;
  std::size_t goodFrames;  // before the damaged one
};

const DamageCase kDamageCases[] = {
    {"TruncatedInFrame3", [](const Bytes &png) { return truncated_in_frame(png, 2); }, 2},
    {"BadCrcInFrame6", [](const Bytes &png) { return bad_crc_in_frame(png, 5); }, 5},
    {"TruncatedInFrame1", [](const Bytes &png) { return truncated_in_frame(png, 0); }, 0},
    {"BadCrcInFrame1", [](const Bytes &png) { return bad_crc_in_frame(png, 0); }, 0},
};

void PrintTo(const DamageCase &c, std::ostream *out) { *out << c.name; }

class RewindDamage : public ::testing::TestWithParam<DamageCase> {};

// Each pass delivers the frames before the damage, then reports it, and
// keeps reporting it until the next rewind.
TEST_P(RewindDamage, DeliversTheGoodFramesAndTheErrorEveryPass) {
  const DamageCase &c = GetParam();
  TempDir dir;
  const Bytes intact = encode_apng(every_pair_animation());
  const std::vector<DeliveredFrame> plain = play(dir.write("intact.png", intact), 0);
  const std::vector<DeliveredFrame> good(plain.begin(),
                                         plain.begin() + static_cast<std::ptrdiff_t>(c.goodFrames));
  Handle handle = open_path(dir.write("damaged.png", c.damage(intact)));
  ASSERT_NE(handle, nullptr);
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    if (pass > 1) {
      ASSERT_EQ(apiApngSeekFrame(handle.get()), ZOETRA_OK);
    }
    int32_t last = 0;
    expect_same_frames(read_all(handle.get(), 0, &last), good);
    EXPECT_EQ(last, ZOETRA_READ_DECODE_ERROR);
    read_all(handle.get(), 0, &last);
    EXPECT_EQ(last, ZOETRA_READ_DECODE_ERROR);
  }
}

INSTANTIATE_TEST_SUITE_P(DamagedFiles, RewindDamage, ::testing::ValuesIn(kDamageCases),
                         [](const auto &test) { return std::string(test.param.name); });

// Rewrites the file through a new opening of the same path, so that a
// handle's open file sees the new bytes.
void overwrite_in_place(const std::string &path, const Bytes &bytes) {
  std::FILE *file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  std::filesystem::resize_file(path, bytes.size());
}

enum class AfterRewind { Original, Replacement, Error };

struct ChangeCase {
  const char *name;
  std::function<void(const std::string &path, const Bytes &original)> change;
  AfterRewind result;
};

// The same picture size and frame count as every_pair_animation(), other pixels.
Animation replacement_animation() {
  Animation a = every_pair_animation();
  for (Frame &f : a.frames) {
    for (uint8_t &sample : f.pixels) sample = static_cast<uint8_t>(sample ^ 0x5A);
  }
  return a;
}

Animation resized_animation() {
  Animation a = every_pair_animation();
  a.width = 9;
  a.frames.front() = pattern_frame(a, 9, 8, 0);
  return a;
}

const ChangeCase kChangeCases[] = {
    {"CutToAFewBytes",
     [](const std::string &path, const Bytes &original) {
       overwrite_in_place(path, Bytes(original.begin(), original.begin() + 5));
     },
     AfterRewind::Error},
    {"CutInsideTheHeader",
     [](const std::string &path, const Bytes &original) {
       overwrite_in_place(path, Bytes(original.begin(), original.begin() + 20));
     },
     AfterRewind::Error},
    {"NoLongerPng",
     [](const std::string &path, const Bytes &original) {
       overwrite_in_place(path, Bytes(original.size(), 'x'));
     },
     AfterRewind::Error},
    {"StillPng",
     [](const std::string &path, const Bytes &) {
       overwrite_in_place(path, encode_still_png(every_pair_animation()));
     },
     AfterRewind::Error},
    {"OtherPictureSize",
     [](const std::string &path, const Bytes &) {
       overwrite_in_place(path, encode_apng(resized_animation()));
     },
     AfterRewind::Error},
    {"OtherFrameCount",
     [](const std::string &path, const Bytes &) {
       Animation a = every_pair_animation();
       a.frames.pop_back();
       overwrite_in_place(path, encode_apng(a));
     },
     AfterRewind::Error},
    // The rewound reader reads the file as it now is; with the geometry
    // unchanged, its new pictures are delivered.
    {"OtherPixels",
     [](const std::string &path, const Bytes &) {
       overwrite_in_place(path, encode_apng(replacement_animation()));
     },
     AfterRewind::Replacement},
    // The handle holds the file open: removing its name changes nothing
    // (where open files cannot be removed, the file stays as it was).
    {"Removed",
     [](const std::string &path, const Bytes &) {
       std::error_code ignored;
       std::filesystem::remove(path, ignored);
     },
     AfterRewind::Original},
};

void PrintTo(const ChangeCase &c, std::ostream *out) { *out << c.name; }

class RewindChangedFile : public ::testing::TestWithParam<ChangeCase> {};

// A rewind always succeeds; a file that no longer reads as it did makes the
// reads that follow report an error, until a rewind finds it readable again.
TEST_P(RewindChangedFile, ReadsTheFileAsItIsNow) {
  const ChangeCase &c = GetParam();
  TempDir dir;
  const Bytes original = encode_apng(every_pair_animation());
  const std::vector<DeliveredFrame> plain = play(dir.write("original.png", original), 0);
  const std::vector<DeliveredFrame> replacement =
      play(dir.write("replacement.png", encode_apng(replacement_animation())), 0);
  ASSERT_NE(replacement.front().pixels, plain.front().pixels);

  const std::string path = dir.write("playing.png", original);
  Handle handle = open_path(path);
  ASSERT_NE(handle, nullptr);
  expect_same_frames(read_all(handle.get(), 0), plain);
  c.change(path, original);

  ASSERT_EQ(apiApngSeekFrame(handle.get()), ZOETRA_OK);
  EXPECT_EQ(apiApngGetWidth(handle.get()), 8);
  EXPECT_EQ(apiApngGetFrames(handle.get()), 8);
  int32_t last = 0;
  const std::vector<DeliveredFrame> after = read_all(handle.get(), 0, &last);
  switch (c.result) {
    case AfterRewind::Original:
      expect_same_frames(after, plain);
      EXPECT_EQ(last, ZOETRA_END);
      break;
    case AfterRewind::Replacement:
      expect_same_frames(after, replacement);
      EXPECT_EQ(last, ZOETRA_END);
      break;
    case AfterRewind::Error:
      EXPECT_TRUE(after.empty());
      EXPECT_EQ(last, ZOETRA_READ_DECODE_ERROR);
      // A second rewind of the still changed file fails the same way.
      ASSERT_EQ(apiApngSeekFrame(handle.get()), ZOETRA_OK);
      read_all(handle.get(), 0, &last);
      EXPECT_EQ(last, ZOETRA_READ_DECODE_ERROR);
      break;
  }

  if (std::filesystem::exists(path)) overwrite_in_place(path, original);
  ASSERT_EQ(apiApngSeekFrame(handle.get()), ZOETRA_OK);
  expect_same_frames(read_all(handle.get(), 0, &last), plain);
  EXPECT_EQ(last, ZOETRA_END);
}

INSTANTIATE_TEST_SUITE_P(ChangedOnDisk, RewindChangedFile, ::testing::ValuesIn(kChangeCases),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(Rewind, NullHandle) {
  EXPECT_EQ(apiApngSeekFrame(nullptr), ZOETRA_SEEK_NULL_HANDLE);
  EXPECT_EQ(ZOETRA_SEEK_NULL_HANDLE, static_cast<int32_t>(0xFEBCFFF2U));
}

}  // namespace
}  // namespace zoetra::testing
