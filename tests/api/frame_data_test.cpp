// Where a frame's compressed data ends: the last bytes of its stream in a
// frame data chunk of their own (as an encoder that splits data at a fixed
// size leaves them) are part of the frame, not extra data.
#include <gtest/gtest.h>

#include "catalog.h"
#include "chunk_edit.h"
#include "open_helpers.h"
#include "playback_helpers.h"

namespace zoetra::testing {
namespace {

using namespace fixtures;

TEST(FrameData, StreamEndInAChunkOfItsOwn) {
  const Bytes png = encode_apng(every_pair_animation());
  TempDir dir;
  const auto expected = play(dir.write("whole.png", png));
  ASSERT_EQ(expected.size(), 8U);
  for (const std::size_t frame : {std::size_t{2}, std::size_t{5}, std::size_t{7}}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ChunkList chunks = chunks_of(png);
    // The frame's only data chunk (the fixtures' frames are small), split
    // before the last byte of the stream's checksum.
    const std::size_t at = find_chunk(chunks, "fdAT", frame - 1);
    RawChunk tail{"fdAT", {0, 0, 0, 0, chunks[at].data.back()}};
    chunks[at].data.pop_back();
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(at + 1), tail);
    renumber(chunks);
    const std::string path = dir.write("split.png", file_of(chunks));
    expect_same_frames(play(path), expected);
    // From a seek as well.
    Handle h = open_path(path);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(apiApngSeekTime(h.get(), expected[frame - 1].pts, nullptr, nullptr), ZOETRA_OK);
    expect_same_frames(read_all(h.get(), 0),
                       std::vector<DeliveredFrame>(expected.begin() + static_cast<std::ptrdiff_t>(frame),
                                                   expected.end()));
  }
}

}  // namespace
}  // namespace zoetra::testing
