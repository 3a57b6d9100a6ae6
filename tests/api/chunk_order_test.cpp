// The header chunks in any order the APNG format allows give the same
// frames: the first frame control may come before the palette and the
// transparency chunk, and its blend op still meets a picture with alpha.
#include <gtest/gtest.h>

#include <string>

#include "catalog.h"
#include "open_helpers.h"
#include "reference.h"

namespace {

using namespace zoetra::fixtures;
using namespace zoetra::testing;

// The file with the chunk of type `moved` (its first) put right before the
// first chunk of type `before`.
Bytes moved_before(const Bytes &png, const std::string &moved, const std::string &before) {
  const std::vector<Chunk> chunks = list_chunks(png);
  const Chunk *chunk = nullptr;
  for (const Chunk &c : chunks) {
    if (c.type == moved && chunk == nullptr) chunk = &c;
  }
  Bytes out = kPngSignature;
  bool placed = false;
  for (const Chunk &c : chunks) {
    const auto begin = png.begin() + static_cast<std::ptrdiff_t>(c.offset);
    const auto end = begin + static_cast<std::ptrdiff_t>(12 + c.length);
    if (c.type == before && !placed) {
      placed = true;
      const auto movedBegin = png.begin() + static_cast<std::ptrdiff_t>(chunk->offset);
      out.insert(out.end(), movedBegin,
                 movedBegin + static_cast<std::ptrdiff_t>(12 + chunk->length));
    }
    if (&c != chunk) out.insert(out.end(), begin, end);
  }
  return out;
}

// The layouts whose transparency comes from tRNS, first frame blended OVER:
// its fully transparent pixels (palette entries and colours with a colour
// of their own) must leave the transparent black canvas as it is.
Animation first_frame_over(Animation a) {
  a.frames.front().blend = kBlendOver;
  return a;
}

TEST(ChunkOrder, FirstFrameControlBeforeTransparency) {
  struct Case {
    const char *name;
    Animation animation;
    const char *before;          // fcTL goes right before this chunk
    bool animationControlFirst;  // and acTL right before fcTL
  };
  const Case cases[] = {
      {"palette, fcTL before PLTE", first_frame_over(palette_animation(8, true)), "PLTE", false},
      {"palette, fcTL before tRNS", first_frame_over(palette_animation(8, true)), "tRNS", false},
      {"grey, fcTL before tRNS", first_frame_over(grey_trns_animation()), "tRNS", false},
      {"RGB, fcTL before tRNS", first_frame_over(rgb_trns_animation()), "tRNS", false},
      {"palette, acTL and fcTL before PLTE", first_frame_over(palette_animation(4, true)), "PLTE",
       true},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes png = moved_before(encode_apng(c.animation), "fcTL", c.before);
    if (c.animationControlFirst) png = moved_before(png, "acTL", "fcTL");
    const auto expected = reference::canvases(c.animation);
    int32_t ending = ZOETRA_OK;
    Handle h = open_path(dir.write("order.png", png));
    ASSERT_NE(h, nullptr);
    const auto frames = read_all(h.get(), 0, &ending);
    EXPECT_EQ(ending, ZOETRA_END);
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].pixels, expected[i]) << i;
  }
}

}  // namespace
