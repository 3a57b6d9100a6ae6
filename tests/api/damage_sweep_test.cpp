// Thousands of damaged files: every truncation of a few animations and a
// seeded set of bit flips in chunk lengths, types, sequence numbers, CRCs
// and data. Each file is refused at open, or gives frames and then the end
// or the error for good; rewinding replays exactly that; the frames before
// the damage are the undamaged file's, unless the damage breaks the APNG
// layout rules and the file is refused. From memory, each file gives the
// same as from a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "catalog.h"
#include "test_support.h"

namespace {

using namespace zoetra::fixtures;
using zoetra::testing::DeliveredFrame;
using zoetra::testing::read_all;
using zoetra::testing::TempDir;

constexpr int64_t kNominalFrameDuration = 88000;

struct Sweep {
  std::string name;
  Bytes png;
  std::vector<DeliveredFrame> frames;  // as the undamaged file delivers them
  std::vector<std::size_t> frameEnds;  // where each frame's last data chunk ends
};

// Animation frames start at an fcTL; image data before the first belongs to
// the default image outside the animation.
std::vector<std::size_t> frame_ends(const Bytes &png) {
  std::vector<std::size_t> ends;
  for (const Chunk &c : list_chunks(png)) {
    if (c.type == "fcTL") ends.push_back(0);
    if ((c.type == "IDAT" || c.type == "fdAT") && !ends.empty()) {
      ends.back() = c.offset + 12 + c.length;
    }
  }
  return ends;
}

std::vector<Sweep> sweeps(const TempDir &dir) {
  const std::vector<NamedAnimation> animations = {
      {"dispose_previous_blend_over", dispose_blend_animation(kDisposePrevious, kBlendOver)},
      {"interlaced", interlaced_animation()},
      {"hidden_default_image", hidden_default_image_animation()},
      {"palette4_trns", palette_animation(4, true)},
  };
  std::vector<Sweep> out;
  for (const NamedAnimation &a : animations) {
    Sweep s;
    s.name = a.name;
    s.png = encode_apng(a.animation);
    s.frames = zoetra::testing::play(dir.write(a.name, s.png));
    s.frameEnds = frame_ends(s.png);
    EXPECT_EQ(s.frames.size(), a.animation.frames.size()) << a.name;
    EXPECT_EQ(s.frameEnds.size(), a.animation.frames.size()) << a.name;
    out.push_back(std::move(s));
  }
  return out;
}

// Plays a damaged file, damaged from byte `damageAt` on, and checks the
// interface's promises; false once a check failed.
// `mayBreakLayout`: the damage reaches what the layout rules read (a chunk's
// length or type, a sequence number, a frame control with a checksum to
// match), so the file may be refused whatever frames come before it.
bool check_damaged(const Sweep &s, const std::string &path, std::size_t damageAt,
                   const std::string &what, bool mayBreakLayout) {
  SCOPED_TRACE(s.name + ": " + what);
  std::size_t intact = 0;  // frames wholly before the damage
  while (intact < s.frameEnds.size() && s.frameEnds[intact] <= damageAt) ++intact;

  const Bytes bytes = read_file(path);
  ApngHandle *fromMemory = apiApngLoadMemory(bytes.data(), bytes.size(), 0, nullptr, nullptr);
  ApngHandle *handle = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
  EXPECT_EQ(fromMemory == nullptr, handle == nullptr) << "memory and file differ at open";
  if (handle == nullptr) {
    if (!mayBreakLayout) {
      EXPECT_EQ(intact, 0U) << "refused though frames before the damage are whole";
    }
    EXPECT_EQ(apiApngGetTotalTime(path.c_str()), 0);
    apiApngClose(fromMemory);
    return !::testing::Test::HasFailure();
  }
  if (fromMemory != nullptr) {
    int32_t memoryLast = 0;
    int32_t fileLast = 0;
    const std::vector<DeliveredFrame> fromBytes = read_all(fromMemory, 0, &memoryLast);
    const std::vector<DeliveredFrame> fromFile = read_all(handle, 0, &fileLast);
    EXPECT_EQ(memoryLast, fileLast);
    EXPECT_EQ(fromBytes.size(), fromFile.size());
    for (std::size_t i = 0; i < fromBytes.size() && i < fromFile.size(); ++i) {
      EXPECT_EQ(fromBytes[i].pixels, fromFile[i].pixels) << "frame " << i << " from memory";
    }
    apiApngClose(fromMemory);
    apiApngSeekFrame(handle);
  }
  const int32_t frames = apiApngGetFrames(handle);
  int32_t last = 0;
  const std::vector<DeliveredFrame> first = read_all(handle, 0, &last);
  EXPECT_TRUE(last == ZOETRA_END || last == ZOETRA_READ_DECODE_ERROR) << last;
  EXPECT_LE(first.size(), static_cast<std::size_t>(frames));
  if (last == ZOETRA_END) {
    EXPECT_EQ(first.size(), static_cast<std::size_t>(frames));
  }
  EXPECT_GE(first.size(), intact) << "lost frames before the damage";
  for (std::size_t i = 0; i < intact && i < first.size(); ++i) {
    EXPECT_EQ(first[i].pixels, s.frames[i].pixels) << "frame " << i;
    EXPECT_EQ(first[i].pts, s.frames[i].pts) << "frame " << i;
  }
  int32_t again = 0;
  EXPECT_EQ(read_all(handle, 0, &again).size(), 0U) << "a frame after the end or the error";
  EXPECT_EQ(again, last);

  EXPECT_EQ(apiApngSeekFrame(handle), ZOETRA_OK);
  int32_t replayedLast = 0;
  const std::vector<DeliveredFrame> replayed = read_all(handle, 0, &replayedLast);
  EXPECT_EQ(replayedLast, last);
  EXPECT_EQ(replayed.size(), first.size());
  for (std::size_t i = 0; i < first.size() && i < replayed.size(); ++i) {
    EXPECT_EQ(replayed[i].pixels, first[i].pixels) << "replayed frame " << i;
    EXPECT_EQ(replayed[i].pts, first[i].pts) << "replayed frame " << i;
  }
  EXPECT_EQ(apiApngClose(handle), ZOETRA_OK);
  EXPECT_EQ(apiApngGetTotalTime(path.c_str()), first.empty() ? 0 : kNominalFrameDuration * frames);
  return !::testing::Test::HasFailure();
}

TEST(DamageSweep, EveryTruncation) {
  TempDir dir;
  const std::string path = dir.path("damaged.png");
  std::size_t files = 0;
  for (const Sweep &s : sweeps(dir)) {
    for (std::size_t length = 0; length < s.png.size(); ++length) {
      write_file(path, Bytes(s.png.begin(), s.png.begin() + static_cast<std::ptrdiff_t>(length)));
      ++files;
      if (!check_damaged(s, path, length, "cut to " + std::to_string(length) + " bytes", false)) {
        return;
      }
    }
  }
  RecordProperty("files", static_cast<int>(files));
  std::printf("damage sweep: %zu truncated files\n", files);
}

// Where in a chunk a bit is flipped; the CRC is recomputed for some, so that
// the damage gets past libpng's CRC check to the decoding itself.
enum class Part { Length, Type, Sequence, Crc, Data };

TEST(DamageSweep, SeededBitFlips) {
  TempDir dir;
  const std::string path = dir.path("damaged.png");
  std::mt19937 random(20261222);
  std::size_t files = 0;
  for (const Sweep &s : sweeps(dir)) {
    const std::vector<Chunk> chunks = list_chunks(s.png);
    for (int i = 0; i < 500; ++i) {
      const Chunk &c = chunks[random() % chunks.size()];
      const bool sequenced = c.type == "fcTL" || c.type == "fdAT";
      auto part = static_cast<Part>(random() % 5);
      if (part == Part::Sequence && !sequenced) part = Part::Data;
      if (part == Part::Data && c.length == 0) part = Part::Crc;
      std::size_t at = 0;
      switch (part) {
        case Part::Length: at = c.offset + random() % 4; break;
        case Part::Type: at = c.offset + 4 + random() % 4; break;
        case Part::Sequence: at = c.offset + 8 + random() % 4; break;
        case Part::Crc: at = c.offset + 8 + c.length + random() % 4; break;
        case Part::Data: at = c.offset + 8 + random() % c.length; break;
      }
      Bytes png = s.png;
      png[at] = static_cast<uint8_t>(png[at] ^ (1U << (random() % 8)));
      const bool fixCrc =
          (part == Part::Type || part == Part::Sequence || part == Part::Data) && random() % 2 == 0;
      if (fixCrc) fix_crc(png, c);
      write_file(path, png);
      ++files;
      const std::string what = "bit flipped at " + std::to_string(at) + " in " + c.type +
                               (fixCrc ? ", CRC recomputed" : "");
      // The damage starts at the chunk: its length or type decides how
      // the chunks after it are read.
      const bool inSequence = sequenced && at >= c.offset + 8 && at < c.offset + 12;
      const bool mayBreakLayout = part == Part::Length || part == Part::Type || inSequence ||
                                  (part == Part::Data && fixCrc && c.type == "fcTL");
      if (!check_damaged(s, path, c.offset, what, mayBreakLayout)) return;
    }
  }
  RecordProperty("files", static_cast<int>(files));
  std::printf("damage sweep: %zu files with a bit flipped\n", files);
}

}  // namespace
