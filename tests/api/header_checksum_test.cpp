// Header chunks the decoder uses must pass their checksums, or the file is
// refused at open; chunks it skips stay skipped, whatever their checksum.
#include <gtest/gtest.h>

#include <string>

#include "catalog.h"
#include "chunk_edit.h"
#include "open_helpers.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

Handle open_memory(const Bytes &bytes) {
  return Handle(apiApngLoadMemory(bytes.data(), bytes.size(), 0, nullptr, nullptr));
}

// A palette file with transparency has all of them: IHDR, PLTE, tRNS, acTL
// and a frame control before the image data.
TEST(HeaderChecksums, DamagedHeaderChunksAreRefused) {
  const ChunkList good = chunks_of(encode_apng(palette_animation(8, true)));
  TempDir dir;
  ASSERT_NE(open_path(dir.write("good.png", file_of(good))), nullptr);
  for (const char *type : {"IHDR", "PLTE", "tRNS", "acTL", "fcTL"}) {
    SCOPED_TRACE(type);
    ChunkList chunks = good;
    const std::size_t at = find_chunk(chunks, type);
    ASSERT_LT(at, find_chunk(chunks, "IDAT"));
    chunks[at].damagedCrc = true;
    const Bytes damaged = file_of(chunks);
    EXPECT_EQ(open_path(dir.write("damaged.png", damaged)), nullptr);
    EXPECT_EQ(open_memory(damaged), nullptr);
  }
}

// Chunks no frame depends on, damaged before the image data, change nothing.
TEST(HeaderChecksums, SkippedChunksAreNotChecked) {
  const Animation a = rgba_animation(8);
  const Bytes png = encode_apng(a);
  TempDir dir;
  const auto expected = play(dir.write("good.png", png));
  const RawChunk skipped[] = {
      {"tEXt", {'T', 'i', 't', 'l', 'e', 0, 'z'}, true},
      {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}, true},
      {"iCCP", {'p', 0, 0, 0x78, 0x9C, 0x03, 0x00}, true},
  };
  for (const RawChunk &chunk : skipped) {
    SCOPED_TRACE(chunk.type);
    ChunkList chunks = chunks_of(png);
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(find_chunk(chunks, "IDAT")), chunk);
    const Bytes file = file_of(chunks);
    const auto fromFile = play(dir.write("skipped.png", file));
    ASSERT_EQ(fromFile.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(fromFile[i].pixels, expected[i].pixels);
      EXPECT_EQ(fromFile[i].pts, expected[i].pts);
    }
    Handle fromMemory = open_memory(file);
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(read_all(fromMemory.get(), 0).size(), expected.size());
  }
}

}  // namespace
}  // namespace zoetra::testing
