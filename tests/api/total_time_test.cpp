// A file's total duration: 88,000 us a frame for a file that opens and whose
// first frame decodes, whatever its delays; 0 otherwise.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog.h"
#include "playback_helpers.h"
#include "test_support.h"
#include "zoetra.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

constexpr int64_t kFrame = 88000;

// 3x3 RGBA, 25 frames whose delays have nothing to do with 88,000 us.
Animation twenty_five_frames() {
  Animation a;
  a.width = 3;
  a.height = 3;
  a.colorType = 6;
  const uint16_t delays[][2] = {{1, 2}, {0, 10}, {7, 0}, {65535, 1}, {3, 1000}};
  for (uint32_t i = 0; i < 25; ++i) {
    Frame f = pattern_frame(a, 3, 3, i);
    f.delayNum = delays[i % 5][0];
    f.delayDen = delays[i % 5][1];
    a.frames.push_back(f);
  }
  return a;
}

// The default image outside the animation with its image data's CRC broken.
Bytes broken_default_image() {
  Bytes png = encode_apng(hidden_default_image_animation());
  for (const Chunk &chunk : list_chunks(png)) {
    if (chunk.type != "IDAT") continue;
    png[chunk.offset + 8 + chunk.length] ^= 0xFF;
    return png;
  }
  throw std::runtime_error("no image data");
}

struct TotalCase {
  const char *name;
  std::function<Bytes()> file;  // none: the path names no file
  int64_t total;
};

const TotalCase kTotalCases[] = {
    {"TwentyFiveFrames", [] { return encode_apng(twenty_five_frames()); }, 25 * kFrame},
    {"OneFrame",
     [] {
       Animation a = thirds_animation();
       a.frames.resize(1);
       return encode_apng(a);
     },
     kFrame},
    {"DefaultImageNotCounted", [] { return encode_apng(hidden_default_image_animation()); },
     2 * kFrame},
    // Only the first frame is decoded: damage after it does not count.
    {"BadCrcInFrame2", [] { return bad_crc_in_frame(encode_apng(twenty_five_frames()), 1); },
     25 * kFrame},
    // A file that breaks the APNG layout rules does not open.
    {"BadSequenceInFrame2",
     [] { return bad_sequence_in_frame(encode_apng(twenty_five_frames()), 1); }, 0},
    {"TruncatedInFrame4", [] { return truncated_in_frame(encode_apng(twenty_five_frames()), 3); },
     25 * kFrame},
    {"BadCrcInFrame1", [] { return bad_crc_in_frame(encode_apng(twenty_five_frames()), 0); }, 0},
    {"TruncatedInFrame1", [] { return truncated_in_frame(encode_apng(twenty_five_frames()), 0); },
     0},
    {"HeaderOnly", [] { return header_only_apng(4, 4, 6, 8); }, 0},
    {"BrokenDefaultImage", broken_default_image, 0},
    {"StillPng", [] { return encode_still_png(twenty_five_frames()); }, 0},
    {"NotPng", [] { return Bytes(200, 'x'); }, 0},
    {"Empty", [] { return Bytes(); }, 0},
    {"Missing", nullptr, 0},
};

void PrintTo(const TotalCase &c, std::ostream *out) { *out << c.name; }

class TotalTime : public ::testing::TestWithParam<TotalCase> {};

// The total, and the one frame line of the first frame decoded on the way.
TEST_P(TotalTime, CountsFramesOfAFileWhoseFirstFrameDecodes) {
  const TotalCase &c = GetParam();
  TempDir dir;
  const std::string path = c.file ? dir.write("file.png", c.file()) : dir.path("missing.png");
  int64_t total = -1;
  const std::string out = stdout_of([&] { total = apiApngGetTotalTime(path.c_str()); });
  EXPECT_EQ(total, c.total);
  EXPECT_EQ(out, c.total > 0 ? frame_line(kFrame) : "");
}

INSTANTIATE_TEST_SUITE_P(Files, TotalTime, ::testing::ValuesIn(kTotalCases),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(TotalTimeNullPath, IsZero) { EXPECT_EQ(apiApngGetTotalTime(nullptr), 0); }

}  // namespace
}  // namespace zoetra::testing
