// Frame controls whose sizes or offsets reach outside the canvas, up to the
// largest values the fields hold (CRCs recomputed, so that the decoder sees
// them): the file breaks the APNG layout rules and is refused at open, from
// a file and from memory alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalog.h"
#include "open_helpers.h"

namespace {

using namespace zoetra::fixtures;
using namespace zoetra::testing;

// Byte offsets in an fcTL's data.
enum : std::size_t { kWidth = 4, kHeight = 8, kX = 12, kY = 16 };

struct Field {
  std::size_t at;
  uint32_t value;
};

struct BoundsCase {
  const char *name;
  std::size_t frame;  // counting fcTL chunks from 0
  std::vector<Field> fields;
};

Bytes with_fields(Bytes png, std::size_t frame, const std::vector<Field> &fields) {
  std::size_t seen = 0;
  for (const Chunk &c : list_chunks(png)) {
    if (c.type != "fcTL" || seen++ != frame) continue;
    for (const Field &f : fields) {
      for (std::size_t i = 0; i < 4; ++i) {
        png[c.offset + 8 + f.at + i] = static_cast<uint8_t>(f.value >> (24 - 8 * i));
      }
    }
    fix_crc(png, c);
    return png;
  }
  throw std::runtime_error("no such frame");
}

// rgba_animation: a 5x4 canvas; frame 1 is 3x2 at (1,1), frame 2 2x2 at (3,2).
TEST(FrameBounds, OutsideTheCanvasIsRefused) {
  const BoundsCase cases[] = {
      {"widest a field holds", 1, {{kWidth, 0x7FFFFFFF}}},
      {"tallest a field holds", 1, {{kHeight, 0x7FFFFFFF}}},
      {"zero tall", 1, {{kHeight, 0}}},
      {"farthest right a field holds", 1, {{kX, 0x7FFFFFFF}}},
      {"farthest down a field holds", 2, {{kY, 0x7FFFFFFF}}},
      {"width beyond 31 bits", 1, {{kWidth, 0x80000000}}},
      {"offset that wraps 32 bits with the width", 2, {{kX, 0xFFFFFFFE}}},
      {"one pixel past the bottom right corner", 2, {{kX, 4}, {kY, 3}}},
      {"canvas-sized at an offset", 2, {{kWidth, 5}, {kHeight, 4}, {kX, 1}, {kY, 1}}},
  };
  const Bytes good = encode_apng(rgba_animation(8));
  TempDir dir;
  ASSERT_NE(open_path(dir.write("good.png", good)), nullptr);
  for (const BoundsCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bad = with_fields(good, c.frame, c.fields);
    EXPECT_EQ(open_path(dir.write("bounds.png", bad)), nullptr);
    EXPECT_EQ(Handle(apiApngLoadMemory(bad.data(), bad.size(), 0, nullptr, nullptr)), nullptr);
  }
}

}  // namespace
