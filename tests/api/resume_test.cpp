// Seeking from resume points: frames that need nothing drawn before them,
// where apiApngSeekTime starts decoding. Every seek, forwards and back, on
// files and in memory, delivers what a playthrough from the start delivers,
// and decodes only the frames from the resume point on (one trace line each).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog.h"
#include "chunk_edit.h"
#include "open_helpers.h"
#include "playback_helpers.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

struct Placement {
  uint32_t x, y, width, height;
  uint8_t dispose, blend;
};

struct ResumeCase {
  const char *name;
  int colorType;
  int bitDepth;
  bool interlaced;
  bool hiddenDefaultImage;
  std::vector<Placement> frames;
  std::vector<std::size_t> resumePoints;  // besides frame 0, as the APNG rules make them
};

constexpr uint32_t kSide = 6;
constexpr Placement kWhole{0, 0, kSide, kSide, kDisposeNone, kBlendSource};

Placement whole(uint8_t dispose, uint8_t blend) { return {0, 0, kSide, kSide, dispose, blend}; }
Placement part(uint32_t x, uint32_t y, uint8_t dispose, uint8_t blend) {
  return {x, y, 3, 2, dispose, blend};
}

Animation build(const ResumeCase &c) {
  Animation a;
  a.width = kSide;
  a.height = kSide;
  a.colorType = c.colorType;
  a.bitDepth = c.bitDepth;
  a.interlaced = c.interlaced;
  if (c.colorType == 3) {
    for (uint32_t i = 0; i < 16; ++i) {
      a.palette.insert(a.palette.end(),
                       {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 9),
                        static_cast<uint8_t>(i * 5)});
      a.paletteAlpha.push_back(static_cast<uint8_t>(i * 17));
    }
  }
  if (c.hiddenDefaultImage) {
    a.hasHiddenDefaultImage = true;
    a.defaultImage = pattern_frame(a, kSide, kSide, 99).pixels;
  }
  uint32_t seed = 1;
  for (const Placement &p : c.frames) {
    Frame f = pattern_frame(a, p.width, p.height, seed++);
    f.x = p.x;
    f.y = p.y;
    f.dispose = p.dispose;
    f.blend = p.blend;
    f.delayNum = static_cast<uint16_t>(seed % 3 + 1);
    a.frames.push_back(f);
  }
  return a;
}

// RGBA unless the name says otherwise.
std::vector<ResumeCase> cases() {
  const Placement overPart = part(2, 1, kDisposeNone, kBlendOver);
  const Placement sourcePart = part(1, 3, kDisposeNone, kBlendSource);
  return {
      {"whole SOURCE frames",
       6,
       8,
       false,
       false,
       {kWhole, overPart, sourcePart, kWhole, overPart, overPart, kWhole, sourcePart},
       {3, 6}},
      {"whole SOURCE frames after a hidden default image",
       6,
       8,
       false,
       true,
       {kWhole, overPart, kWhole, sourcePart, overPart, kWhole, overPart},
       {2, 5}},
      {"OVER on the canvas a whole BACKGROUND frame empties, hidden default image",
       6,
       8,
       false,
       true,
       {kWhole, overPart, whole(kDisposeBackground, kBlendOver), overPart, sourcePart,
        part(0, 0, kDisposeNone, kBlendOver)},
       {3}},
      {"OVER on an empty canvas, no hidden image",
       6,
       8,
       false,
       false,
       {whole(kDisposeNone, kBlendOver), overPart, whole(kDisposeBackground, kBlendSource),
        part(3, 4, kDisposePrevious, kBlendOver), sourcePart, overPart},
       // a whole SOURCE frame, the empty canvas it leaves, and that again
       // after a PREVIOUS frame on it
       {2, 3, 4}},
      {"whole frames that are no resume points",
       6,
       8,
       false,
       false,
       {kWhole, whole(kDisposeNone, kBlendOver), overPart, whole(kDisposePrevious, kBlendSource),
        overPart, part(0, 0, kDisposeBackground, kBlendSource), overPart},
       {}},
      {"first frame PREVIOUS, then OVER",
       6,
       8,
       false,
       false,
       {whole(kDisposePrevious, kBlendSource), overPart, sourcePart, kWhole, overPart},
       {1, 3}},
      {"interlaced",
       6,
       8,
       true,
       true,
       {kWhole, overPart, whole(kDisposeBackground, kBlendSource), overPart, kWhole, sourcePart},
       {2, 3, 4}},
      {"RGB: whole OVER frames replace the canvas",
       2,
       8,
       false,
       false,
       {kWhole, overPart, whole(kDisposeNone, kBlendOver), sourcePart, kWhole, overPart},
       {2, 4}},
      {"palette with transparency",
       3,
       8,
       false,
       true,
       {kWhole, overPart, kWhole, overPart, whole(kDisposeBackground, kBlendOver), overPart},
       {2, 5}},
      {"16-bit grey+alpha, interlaced",
       4,
       16,
       true,
       false,
       {kWhole, overPart, kWhole, sourcePart, overPart, kWhole},
       {2, 5}},
      {"2-bit grey", 0, 2, false, true, {kWhole, sourcePart, kWhole, overPart, kWhole}, {2, 4}},
  };
}

std::size_t resume_point_for(const ResumeCase &c, std::size_t target) {
  std::size_t from = 0;
  for (const std::size_t r : c.resumePoints) {
    if (r <= target) from = r;
  }
  return from;
}

// What the handle delivers from here to the end.
std::vector<DeliveredFrame> rest(ApngHandle *h) { return read_all(h, 0); }

TEST(ResumePoints, SeeksDeliverThePlaythroughAndDecodeFromTheResumePoint) {
  TempDir dir;
  for (const ResumeCase &c : cases()) {
    SCOPED_TRACE(c.name);
    const Animation a = build(c);
    const Bytes png = encode_apng(a);
    const std::string path = dir.write("resume.png", png);
    const auto all = play(path);
    ASSERT_EQ(all.size(), c.frames.size());
    for (const bool fromMemory : {false, true}) {
      for (std::size_t target = 0; target <= all.size(); ++target) {
        SCOPED_TRACE((fromMemory ? "memory, frame " : "file, frame ") + std::to_string(target));
        const int64_t time = target == 0 ? 0 : all[target - 1].pts;
        const std::vector<DeliveredFrame> expected(
            all.begin() + static_cast<std::ptrdiff_t>(target), all.end());
        Handle h(fromMemory ? apiApngLoadMemory(png.data(), png.size(), 0, nullptr, nullptr)
                            : apiApngLoad(path.c_str(), 0, nullptr, nullptr));
        ASSERT_NE(h, nullptr);
        // From the start: only the frames from the resume point are decoded.
        const std::size_t from = resume_point_for(c, target);
        std::string lines;
        for (std::size_t i = from; i < target; ++i) lines += frame_line(all[i].pts);
        EXPECT_EQ(stdout_of([&] {
                    EXPECT_EQ(apiApngSeekTime(h.get(), time, nullptr, nullptr), ZOETRA_OK);
                  }),
                  lines);
        expect_same_frames(rest(h.get()), expected);
        // Back from the end, and from the frame after the target.
        ASSERT_EQ(apiApngSeekTime(h.get(), time, nullptr, nullptr), ZOETRA_OK);
        expect_same_frames(rest(h.get()), expected);
        ASSERT_EQ(apiApngSeekTime(h.get(), time, nullptr, nullptr), ZOETRA_OK);
        std::vector<uint8_t> picture(all[0].pixels.size());
        auto size = static_cast<int32_t>(picture.size());
        apiApngReadNextFrame(h.get(), picture.data(), &size, nullptr, 0);
        ASSERT_EQ(apiApngSeekTime(h.get(), time, nullptr, nullptr), ZOETRA_OK);
        expect_same_frames(rest(h.get()), expected);
      }
    }
  }
}

// Views, the changed rectangle and B,G,R,A across a seek to a resume point:
// the first frame after it changes the whole canvas.
TEST(ResumePoints, ViewAndChangedRectangleAfterASeek) {
  TempDir dir;
  const ResumeCase c = cases()[2];
  const Animation a = build(c);
  const std::string path = dir.write("resume.png", encode_apng(a));
  const auto all = play(path);
  Handle h = open_path(path);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(apiApngSetBGRAFormat(h.get()), ZOETRA_OK);
  ASSERT_EQ(apiApngSeekTime(h.get(), all[2].pts, nullptr, nullptr), ZOETRA_OK);
  const uint8_t *pixels = nullptr;
  int64_t pts = 0;
  ASSERT_EQ(apiApngReadNextFrameView(h.get(), &pixels, &pts, 0), ZOETRA_OK);
  EXPECT_EQ(pts, all[3].pts);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + all[3].pixels.size()), as_bgra(all[3].pixels));
  int32_t x = -1, y = -1, w = -1, hgt = -1;
  ASSERT_EQ(apiApngGetChangedRect(h.get(), &x, &y, &w, &hgt), ZOETRA_OK);
  EXPECT_TRUE(x == 0 && y == 0 && w == static_cast<int32_t>(kSide) &&
              hgt == static_cast<int32_t>(kSide));
}

// A text chunk with a wrong checksum just before the frame's control.
Bytes damaged_chunk_before_frame(const Bytes &png, std::size_t frame) {
  ChunkList chunks = chunks_of(png);
  const std::size_t control = find_chunk(chunks, "fcTL", frame);
  chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(control),
                RawChunk{"tEXt", Bytes{'a', 0, 'b'}, true});
  return file_of(chunks);
}

// Damage after the resume point shows at the same frame as in a
// playthrough; damage before it is never read.
TEST(ResumePoints, DamageAfterTheResumePointFailsWhereAPlaythroughFails) {
  TempDir dir;
  const ResumeCase c = cases()[0];  // resume points at 3 and 6
  const Bytes png = encode_apng(build(c));
  const auto all = play(dir.write("good.png", png));
  struct Damage {
    const char *name;
    Bytes file;
    std::size_t goodFramesAfterSeek;  // from frame 3
  };
  const Damage damages[] = {
      {"checksum of frame 4", bad_crc_in_frame(png, 4), 1},
      {"data check of frame 4", bad_data_check_in_frame(png, 4), 1},
      {"cut in frame 5", truncated_in_frame(png, 5), 2},
      {"checksum of frame 1", bad_crc_in_frame(png, 1), c.frames.size() - 3},
      // libpng reads the chunks before a frame control as that frame's.
      {"checksum of a chunk before frame 3", damaged_chunk_before_frame(png, 3), 0},
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.name);
    Handle h = open_path(dir.write("damaged.png", d.file));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(apiApngSeekTime(h.get(), all[2].pts, nullptr, nullptr), ZOETRA_OK);
    int32_t last = ZOETRA_OK;
    const auto frames = read_all(h.get(), 0, &last);
    ASSERT_EQ(frames.size(), d.goodFramesAfterSeek);
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].pixels, all[3 + i].pixels);
    EXPECT_EQ(last, frames.size() + 3 == all.size() ? ZOETRA_END : ZOETRA_READ_DECODE_ERROR);
  }
}

}  // namespace
}  // namespace zoetra::testing
