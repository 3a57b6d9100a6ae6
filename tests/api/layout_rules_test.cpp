// Files whose animation chunks break the APNG layout rules are refused at
// open, from a file and from memory alike; a file that merely ends early
// keeps the frames it has.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog.h"
#include "chunk_edit.h"
#include "open_helpers.h"
#include "reference.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

// Byte offsets in an fcTL's data.
enum : std::size_t { kWidth = 4, kHeight = 8, kX = 12, kY = 16, kDispose = 24, kBlend = 25 };

constexpr int kRefused = -1;

struct LayoutCase {
  const char *name;
  // Applied to rgba_animation(8): IHDR acTL fcTL IDAT fcTL fdAT fcTL fdAT
  // IEND, a 5x4 canvas, three frames.
  std::function<void(ChunkList &)> edit;
  // The same file without IEND: refused, or this many frames and then the
  // decode error. Only the rules that need the whole file wait for IEND.
  int framesWhenCut;
};

std::size_t control(const ChunkList &c, std::size_t frame) { return find_chunk(c, "fcTL", frame); }
std::size_t data(const ChunkList &c, std::size_t frame) { return find_chunk(c, "fdAT", frame); }

const LayoutCase kLayoutCases[] = {
    {"second acTL", [](ChunkList &c) { c.insert(c.begin() + 2, c[1]); }, kRefused},
    {"acTL after the image data",
     [](ChunkList &c) { move_chunk(c, 1, find_chunk(c, "IDAT")); }, kRefused},
    {"fcTL before IHDR",
     [](ChunkList &c) { move_chunk(c, control(c, 0), 0); }, kRefused},
    {"fdAT before IHDR",
     [](ChunkList &c) {
       move_chunk(c, data(c, 0), 0);
       renumber(c);
     },
     kRefused},
    {"no frames declared", [](ChunkList &c) { put_u32(c[1].data, 0, 0); }, kRefused},
    {"fewer frames declared than there are", [](ChunkList &c) { put_u32(c[1].data, 0, 2); },
     kRefused},
    {"more frames declared than there are", [](ChunkList &c) { put_u32(c[1].data, 0, 4); }, 3},
    {"sequence starting at 1",
     [](ChunkList &c) {
       for (RawChunk &k : c) {
         if (is_frame_chunk(k)) put_u32(k.data, 0, k.data[3] + 1U);
       }
     },
     kRefused},
    {"sequence with a gap",
     [](ChunkList &c) {
       put_u32(c[control(c, 2)].data, 0, 4);
       put_u32(c[data(c, 1)].data, 0, 5);
     },
     kRefused},
    {"sequence number repeated", [](ChunkList &c) { put_u32(c[data(c, 1)].data, 0, 3); },
     kRefused},
    {"frames reordered",
     [](ChunkList &c) {
       move_chunk(c, control(c, 2), control(c, 1));
       move_chunk(c, data(c, 1), control(c, 2));
     },
     kRefused},
    {"frame data chunk duplicated",
     [](ChunkList &c) { c.insert(c.begin() + static_cast<std::ptrdiff_t>(data(c, 0)), c[data(c, 0)]); },
     kRefused},
    {"frame control without its data",
     [](ChunkList &c) {
       c.erase(c.begin() + static_cast<std::ptrdiff_t>(data(c, 0)));
       renumber(c);
     },
     kRefused},
    {"last frame control without its data",
     [](ChunkList &c) {
       c.erase(c.begin() + static_cast<std::ptrdiff_t>(data(c, 1)));
       renumber(c);
     },
     2},
    {"first frame's image data after the next control",
     [](ChunkList &c) { move_chunk(c, find_chunk(c, "IDAT"), control(c, 1)); }, kRefused},
    {"frame data with no control before it",
     [](ChunkList &c) {
       c.insert(c.begin() + static_cast<std::ptrdiff_t>(control(c, 1)), c[data(c, 0)]);
       renumber(c);
     },
     kRefused},
    {"frame data before the image data",
     [](ChunkList &c) {
       move_chunk(c, data(c, 0), find_chunk(c, "IDAT"));
       renumber(c);
     },
     kRefused},
    {"zero wide frame", [](ChunkList &c) { put_u32(c[control(c, 1)].data, kWidth, 0); }, kRefused},
    {"zero tall frame", [](ChunkList &c) { put_u32(c[control(c, 2)].data, kHeight, 0); }, kRefused},
    {"frame past the right edge", [](ChunkList &c) { put_u32(c[control(c, 1)].data, kX, 3); },
     kRefused},
    {"unknown dispose op", [](ChunkList &c) { c[control(c, 1)].data[kDispose] = 3; }, kRefused},
    {"unknown blend op", [](ChunkList &c) { c[control(c, 2)].data[kBlend] = 2; }, kRefused},
    {"first frame smaller than the canvas",
     [](ChunkList &c) { put_u32(c[control(c, 0)].data, kWidth, 4); }, kRefused},
    {"first frame off the origin",
     [](ChunkList &c) {
       put_u32(c[control(c, 0)].data, kWidth, 4);
       put_u32(c[control(c, 0)].data, kX, 1);
     },
     kRefused},
};

Handle open_memory(const Bytes &bytes) {
  return Handle(apiApngLoadMemory(bytes.data(), bytes.size(), 0, nullptr, nullptr));
}

TEST(LayoutRules, BrokenAnimationsAreRefusedAndCutFilesKeepTheirFrames) {
  const Animation a = rgba_animation(8);
  const ChunkList good = chunks_of(encode_apng(a));
  const auto expected = reference::canvases(a);
  TempDir dir;
  // Written back unchanged, with or without IEND, the file plays whole.
  for (bool withEnd : {true, false}) {
    ChunkList whole = good;
    if (!withEnd) whole.pop_back();
    EXPECT_EQ(play(dir.write("whole.png", file_of(whole))).size(), 3U) << withEnd;
  }

  for (const LayoutCase &c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    ChunkList chunks = good;
    c.edit(chunks);
    const Bytes broken = file_of(chunks);
    EXPECT_EQ(open_path(dir.write("broken.png", broken)), nullptr);
    EXPECT_EQ(open_memory(broken), nullptr);

    ASSERT_EQ(chunks.back().type, "IEND");
    chunks.pop_back();
    const Bytes cut = file_of(chunks);
    for (bool fromMemory : {false, true}) {
      SCOPED_TRACE(fromMemory ? "cut, from memory" : "cut, from a file");
      Handle h = fromMemory ? open_memory(cut) : open_path(dir.write("cut.png", cut));
      if (c.framesWhenCut == kRefused) {
        EXPECT_EQ(h, nullptr);
        continue;
      }
      ASSERT_NE(h, nullptr);
      int32_t ending = ZOETRA_OK;
      const auto frames = read_all(h.get(), 0, &ending);
      ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.framesWhenCut));
      for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].pixels, expected[i]);
      EXPECT_EQ(ending, ZOETRA_READ_DECODE_ERROR);
    }
  }
}

}  // namespace
}  // namespace zoetra::testing
