// The decoder's own memory for a handle, libpng's included, measured by the
// counting allocator: bounded by the canvas whatever the file claims.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "allocation_ledger.h"
#include "catalog.h"
#include "test_support.h"

namespace {

using namespace zoetra;
using namespace zoetra::fixtures;
using zoetra::testing::read_all;
using zoetra::testing::TempDir;

// libpng's and zlib's state (the inflate window among it) that does not
// grow with the picture.
constexpr std::size_t kFixedAllowance = std::size_t{64} << 10;

// The buffer a file is read through.
constexpr std::size_t kFileBuffer = std::size_t{64} << 10;

// libpng's row buffers: a few rows of at most 16-bit samples.
std::size_t row_buffers(std::size_t width, std::size_t channels) {
  return 4 * (2 * width * channels + 64);
}

// The canvas, what PREVIOUS saves and an OVER frame's pixels, each canvas
// sized; two row tables; libpng's rows and fixed state; the file's buffer.
std::size_t budget(std::size_t width, std::size_t height, std::size_t channels) {
  const std::size_t canvas = width * height * channels;
  return 3 * canvas + 2 * height * sizeof(void *) + row_buffers(width, channels) + kFixedAllowance +
         kFileBuffer;
}

uint32_t be32(const Bytes &b, std::size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

Animation big_rgba(uint32_t width, uint32_t height) {
  Animation a;
  a.width = width;
  a.height = height;
  a.colorType = 6;
  a.frames = {pattern_frame(a, width, height, 1), pattern_frame(a, width / 2, height / 3, 2)};
  a.frames[1].x = width / 4;
  a.frames[1].y = height / 3;
  a.frames[1].blend = kBlendOver;
  a.frames[1].dispose = kDisposePrevious;
  a.frames.push_back(pattern_frame(a, 7, 5, 3));
  return a;
}

Animation canvas_of(uint32_t width, uint32_t height) {
  Animation a;
  a.width = width;
  a.height = height;
  a.colorType = 6;
  return a;
}

TEST(MemoryUse, PeakStaysWithinASmallMultipleOfTheCanvas) {
  TempDir dir;
  std::vector<NamedAnimation> animations = {{"big_rgba", {big_rgba(320, 240)}},
                                            {"one_column", {grey_animation(8)}}};
  animations[1].animation.width = 1;
  animations[1].animation.height = 3000;
  animations[1].animation.frames = {pattern_frame(animations[1].animation, 1, 3000, 1),
                                    pattern_frame(animations[1].animation, 1, 100, 2)};
  for (const NamedAnimation &f : all_fixtures()) animations.push_back(f);

  for (const NamedAnimation &f : animations) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.write(f.name, encode_apng(f.animation));
    ledger::restart();
    ApngHandle *handle = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    const auto width = static_cast<std::size_t>(apiApngGetWidth(handle));
    const auto height = static_cast<std::size_t>(apiApngGetHeight(handle));
    const auto channels = static_cast<std::size_t>(apiApngGetPitch(handle)) / width;
    int32_t last = 0;
    EXPECT_EQ(read_all(handle, 0, &last).size(), f.animation.frames.size());
    EXPECT_EQ(apiApngSeekFrame(handle), ZOETRA_OK);
    read_all(handle, 0, &last);
    EXPECT_EQ(last, ZOETRA_END);
    apiApngClose(handle);
    EXPECT_EQ(ledger::live_blocks(), 0U);
    EXPECT_LE(ledger::peak_bytes(), budget(width, height, channels))
        << width << "x" << height << "x" << channels;
  }
}

// Files of a few hundred bytes whose header claims a large canvas.
struct Claim {
  const char *name;
  uint32_t width;
  uint32_t height;
  uint8_t colorType;
  uint8_t bitDepth;
  bool opens;  // false: refused from the header alone
};

TEST(MemoryUse, TinyFilesClaimingHugeCanvasesAllocateNoMoreThanTheCanvas) {
  const Claim claims[] = {
      {"over 2 GiB of RGBA", 40000, 20000, 6, 8, false},
      {"over 2 GiB once 16-bit RGB is stripped to 8 bits", 32768, 32768, 2, 16, false},
      {"wider than libpng accepts", 1000001, 1, 0, 8, false},
      {"64 MiB of RGBA", 4096, 4096, 6, 8, true},
      {"64 MiB of 16-bit grey+alpha stripped to 8 bits", 8192, 4096, 4, 16, true},
  };
  TempDir dir;
  for (const Claim &c : claims) {
    SCOPED_TRACE(c.name);
    const Bytes png = header_only_apng(c.width, c.height, c.colorType, c.bitDepth);
    ASSERT_LT(png.size(), 1024U);
    const std::string path = dir.write("claim.png", png);
    ledger::restart();
    ApngHandle *handle = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
    if (!c.opens) {
      EXPECT_EQ(handle, nullptr);
      // libpng has set up its rows by the time the canvas is known; nothing
      // canvas-sized may follow.
      EXPECT_LE(ledger::peak_bytes(), row_buffers(c.width, 4) + kFixedAllowance + kFileBuffer);
      continue;
    }
    ASSERT_NE(handle, nullptr);
    const auto width = static_cast<std::size_t>(apiApngGetWidth(handle));
    const auto height = static_cast<std::size_t>(apiApngGetHeight(handle));
    const auto channels = static_cast<std::size_t>(apiApngGetPitch(handle)) / width;
    std::vector<uint8_t> dest(width * height * channels);
    auto size = static_cast<int32_t>(dest.size());
    int64_t pts = 0;
    EXPECT_EQ(apiApngReadNextFrame(handle, dest.data(), &size, &pts, 0), ZOETRA_READ_DECODE_ERROR);
    apiApngClose(handle);
    EXPECT_EQ(ledger::live_blocks(), 0U);
    EXPECT_LE(ledger::peak_bytes(), budget(width, height, channels));
  }
}

// Found by fuzzing: a text chunk whose length field claims nearly 2 GiB in a
// file of a few hundred bytes. libpng only warns about the length and would
// allocate it; the decoder has libpng skip such chunks.
TEST(MemoryUse, ChunkLengthsClaimNothing) {
  TempDir dir;
  Animation a = rgba_animation(8);
  const Bytes good = encode_apng(a);
  for (const char *type : {"iTXt", "zTXt", "tEXt", "iCCP", "sPLT", "eXIf", "abCd"}) {
    SCOPED_TRACE(type);
    // After acTL: the chunk header, a few bytes of its data, and the end.
    std::size_t actlEnd = 0;
    for (const Chunk &c : list_chunks(good)) {
      if (c.type == "acTL") actlEnd = c.offset + 12 + c.length;
    }
    ASSERT_NE(actlEnd, 0U);
    Bytes png(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(actlEnd));
    Bytes claimed = make_chunk(type, Bytes(16, 'x'));
    claimed[0] = 0x7F;
    claimed[1] = 0xFF;
    claimed[2] = 0xFF;
    claimed[3] = 0x00;
    ASSERT_EQ(be32(claimed, 0), 0x7FFFFF00U);
    png.insert(png.end(), claimed.begin(), claimed.end());
    const std::string path = dir.write("claim.png", png);
    ledger::restart();
    EXPECT_EQ(apiApngLoad(path.c_str(), 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(ledger::live_blocks(), 0U);
    EXPECT_LE(ledger::peak_bytes(), kFixedAllowance + kFileBuffer);
  }
}

// The frame index grows with the frames the file holds, a few dozen bytes
// each, never with the count its acTL claims.
TEST(MemoryUse, FrameIndexFollowsTheFramesInTheFile) {
  TempDir dir;
  Animation many = canvas_of(2, 2);
  constexpr std::size_t kFrames = 4000;
  many.frames.push_back(pattern_frame(many, 2, 2, 7));
  while (many.frames.size() < kFrames) many.frames.push_back(pattern_frame(many, 1, 1, 7));
  const Bytes manyFrames = encode_apng(many);

  // Three frames, but acTL claims 2^31 - 1; without IEND it is a file cut
  // short, which opens.
  Bytes claiming = encode_apng(rgba_animation(8));
  for (const Chunk &c : list_chunks(claiming)) {
    if (c.type != "acTL") continue;
    claiming[c.offset + 8] = 0x7F;
    claiming[c.offset + 9] = 0xFF;
    claiming[c.offset + 10] = 0xFF;
    claiming[c.offset + 11] = 0xFF;
    fix_crc(claiming, c);
  }
  claiming.resize(claiming.size() - 12);

  const struct {
    const char *name;
    const Bytes &png;
    std::size_t frames;
  } cases[] = {{"4000 frames", manyFrames, kFrames}, {"claims 2^31 - 1 frames", claiming, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("index.png", c.png);
    ledger::restart();
    ApngHandle *handle = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    const std::size_t width = static_cast<std::size_t>(apiApngGetWidth(handle));
    const std::size_t height = static_cast<std::size_t>(apiApngGetHeight(handle));
    // A record is 56 bytes; while the index grows by doubling, the old
    // records are held beside the new for a moment.
    EXPECT_LE(ledger::peak_bytes(), budget(width, height, 4) + 96 * c.frames);
    apiApngClose(handle);
  }
}

ApngOpenOptions options_for(const std::string &path) {
  ApngOpenOptions o;
  apiApngInitOptions(&o, sizeof o);
  o.path = path.c_str();
  return o;
}

int32_t open_status(const ApngOpenOptions &options, ApngHandle **handle) {
  const int32_t status = apiApngOpen(&options, handle);
  return status;
}

// A small file that claims a huge picture or frame count is refused by the
// default limits before anything of that size is allocated; a host that
// raises the limit opens it.
TEST(MemoryUse, LimitsRefuseBeforeAllocating) {
  TempDir dir;
  Bytes claiming = encode_apng(rgba_animation(8));
  for (const Chunk &c : list_chunks(claiming)) {
    if (c.type != "acTL") continue;
    claiming[c.offset + 8] = 0x7F;
    claiming[c.offset + 9] = 0xFF;
    claiming[c.offset + 10] = 0xFF;
    claiming[c.offset + 11] = 0xFF;
    fix_crc(claiming, c);
  }
  claiming.resize(claiming.size() - 12);  // cut short: the frame count is not held against it
  const struct {
    const char *name;
    Bytes png;
    int32_t refusal;
    void (*raise)(ApngOpenOptions &);
  } cases[] = {
      {"9000 x 9000 RGBA", header_only_apng(9000, 9000, 6, 8), ZOETRA_OPEN_OVER_PIXEL_LIMIT,
       [](ApngOpenOptions &o) { o.maxPixels = 9000 * 9000; }},
      {"2^31 - 1 frames", claiming, ZOETRA_OPEN_OVER_FRAME_LIMIT,
       [](ApngOpenOptions &o) { o.maxFrames = 0; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("claim.png", c.png);
    ApngOpenOptions options = options_for(path);
    ledger::restart();
    ApngHandle *handle = nullptr;
    EXPECT_EQ(open_status(options, &handle), c.refusal);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ledger::live_blocks(), 0U);
    EXPECT_LE(ledger::peak_bytes(), kFixedAllowance + kFileBuffer);
    c.raise(options);
    EXPECT_EQ(open_status(options, &handle), ZOETRA_OK);
    apiApngClose(handle);
  }
}

// What the handle holds never passes its byte limit: an open that would
// need more is refused with the limit's status, and one that fits plays.
TEST(MemoryUse, ByteLimitHoldsEveryAllocation) {
  TempDir dir;
  Animation many = canvas_of(64, 64);
  many.frames.push_back(pattern_frame(many, 64, 64, 7));
  while (many.frames.size() < 2000) many.frames.push_back(pattern_frame(many, 3, 2, 7));
  const struct {
    const char *name;
    Animation animation;
  } files[] = {{"big_rgba", big_rgba(320, 240)}, {"2000 frames", many}};
  for (const auto &f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.write("limit.png", encode_apng(f.animation));
    ApngOpenOptions options = options_for(path);
    ledger::restart();
    ApngHandle *handle = nullptr;
    ASSERT_EQ(open_status(options, &handle), ZOETRA_OK);
    read_all(handle, 0);
    apiApngClose(handle);
    const std::size_t unlimitedPeak = ledger::peak_bytes();
    for (const std::size_t limit :
         {unlimitedPeak / 10, unlimitedPeak / 2, unlimitedPeak * 9 / 10, unlimitedPeak + 4096}) {
      SCOPED_TRACE(limit);
      options.maxBytes = static_cast<int64_t>(limit);
      ledger::restart();
      const int32_t status = open_status(options, &handle);
      if (status == ZOETRA_OK) {
        int32_t last = 0;
        read_all(handle, 0, &last);
        EXPECT_TRUE(last == ZOETRA_END || last == ZOETRA_READ_DECODE_ERROR) << last;
        apiApngClose(handle);
      } else {
        EXPECT_EQ(status, ZOETRA_OPEN_OVER_BYTE_LIMIT);
      }
      // The handle's own record is the one thing not charged to it.
      EXPECT_LE(ledger::peak_bytes(), limit + 4096);
      EXPECT_EQ(ledger::live_blocks(), 0U);
    }
    options.maxBytes = static_cast<int64_t>(unlimitedPeak + 4096);
    ASSERT_EQ(open_status(options, &handle), ZOETRA_OK);
    int32_t last = 0;
    EXPECT_EQ(read_all(handle, 0, &last).size(), f.animation.frames.size());
    EXPECT_EQ(last, ZOETRA_END);
    apiApngClose(handle);
  }
}

}  // namespace
