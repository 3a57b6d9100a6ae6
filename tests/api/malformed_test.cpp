// Files damaged after their header: the frames before the damage are
// delivered, then the error, for good.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog.h"
#include "chunk_edit.h"
#include "open_helpers.h"
#include "reference.h"

namespace {

using namespace zoetra::fixtures;
using namespace zoetra::testing;

// The `occurrence`-th chunk of `type` changed by `edit` (given the chunk's
// data), with its CRC recomputed or left stale.
Bytes edited(Bytes png, const std::string &type, std::size_t occurrence, bool fixCrc,
             const std::function<void(uint8_t *)> &edit) {
  std::size_t seen = 0;
  for (const Chunk &c : list_chunks(png)) {
    if (c.type != type || seen++ != occurrence) continue;
    edit(&png[c.offset + 8]);
    if (fixCrc) fix_crc(png, c);
    return png;
  }
  throw std::runtime_error("no such chunk");
}

// The file without its last frame (control and data chunks), though acTL
// still counts it.
Bytes without_last_frame(const Bytes &png) {
  const std::vector<Chunk> chunks = list_chunks(png);
  std::size_t lastControl = 0;
  for (const Chunk &c : chunks) {
    if (c.type == "fcTL") lastControl = c.offset;
  }
  Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(lastControl));
  const Bytes end = make_chunk("IEND", {});
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// Frame data chunks rearranged (sequence numbers kept in order).
Bytes with_frame_data(const Bytes &png, const std::function<void(ChunkList &)> &edit) {
  ChunkList chunks = chunks_of(png);
  edit(chunks);
  renumber(chunks);
  return file_of(chunks);
}

// The compressed pixels of one frame's data chunk in place of another's.
Bytes with_data_of(const Bytes &png, std::size_t from, std::size_t to) {
  return with_frame_data(png, [&](ChunkList &c) {
    Bytes &target = c[find_chunk(c, "fdAT", to)].data;
    const Bytes &source = c[find_chunk(c, "fdAT", from)].data;
    target.assign(source.begin(), source.end());
  });
}

struct DamageCase {
  const char *name;
  Bytes bytes;
  std::size_t goodFrames;
  int32_t ending;
};

// rgba_animation: 5x4, three frames; frame 1 is 3x2 at (1,1). In an fcTL's
// data: sequence 0-3, width 4-7, height 8-11, x 12-15, y 16-19, delay
// 20-23, dispose 24, blend 25.
TEST(Damaged, GoodFramesThenTheErrorForGood) {
  const Animation a = rgba_animation(8);
  const Bytes good = encode_apng(a);
  const DamageCase cases[] = {
      {"cut in frame 0", truncated_in_frame(good, 0), 0, ZOETRA_READ_DECODE_ERROR},
      {"cut in frame 1", truncated_in_frame(good, 1), 1, ZOETRA_READ_DECODE_ERROR},
      {"cut in frame 2", truncated_in_frame(good, 2), 2, ZOETRA_READ_DECODE_ERROR},
      {"IDAT CRC broken", bad_crc_in_frame(good, 0), 0, ZOETRA_READ_DECODE_ERROR},
      {"frame 2 data changed, CRC stale",
       edited(good, "fdAT", 1, false, [](uint8_t *d) { d[8] ^= 0x10; }), 2,
       ZOETRA_READ_DECODE_ERROR},
      {"frame 1 data changed, CRC fixed",
       edited(good, "fdAT", 0, true, [](uint8_t *d) { d[8] ^= 0x10; }), 1,
       ZOETRA_READ_DECODE_ERROR},
      // A frame chunk whose checksum fails is damaged, even where zlib's own
      // check would pass.
      {"fdAT CRC alone broken", bad_crc_in_frame(good, 1), 1, ZOETRA_READ_DECODE_ERROR},
      {"frame 1 moved, CRC stale", edited(good, "fcTL", 1, false, [](uint8_t *d) { d[15] = 0; }), 1,
       ZOETRA_READ_DECODE_ERROR},
      // Frame data that inflates to more or less than the frame's rectangle
      // needs, or leaves compressed bytes over in the chunk where its
      // stream ends.
      {"frame 1 given frame 2's smaller data", with_data_of(good, 1, 0), 1,
       ZOETRA_READ_DECODE_ERROR},
      {"frame 2 given frame 1's larger data", with_data_of(good, 0, 1), 2,
       ZOETRA_READ_DECODE_ERROR},
      {"frame 1 data with bytes after its stream",
       with_frame_data(good,
                       [](ChunkList &c) {
                         Bytes &d = c[find_chunk(c, "fdAT", 0)].data;
                         d.insert(d.end(), {0x00, 0x01, 0x02, 0x03});
                       }),
       1, ZOETRA_READ_DECODE_ERROR},
      // Chunks that start after the pixels are complete are passed over, as
      // libpng does: an empty one, one holding the last byte of the stream's
      // checksum (libpng's own writer makes such files), or a stray copy.
      {"frame 1 data followed by an empty data chunk",
       with_frame_data(good,
                       [](ChunkList &c) {
                         const std::size_t at = find_chunk(c, "fdAT", 0);
                         c.insert(c.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                  RawChunk{"fdAT", Bytes(4, 0)});
                       }),
       3, ZOETRA_END},
      {"frame 2 stream's last byte in a chunk of its own",
       with_frame_data(good,
                       [](ChunkList &c) {
                         const std::size_t at = find_chunk(c, "fdAT", 1);
                         Bytes &d = c[at].data;
                         RawChunk tail{"fdAT", {0, 0, 0, 0, d.back()}};
                         d.pop_back();
                         c.insert(c.begin() + static_cast<std::ptrdiff_t>(at) + 1, tail);
                       }),
       3, ZOETRA_END},
      {"frame 1 data followed by a copy of its chunk",
       with_frame_data(good,
                       [](ChunkList &c) {
                         const std::size_t at = find_chunk(c, "fdAT", 0);
                         c.insert(c.begin() + static_cast<std::ptrdiff_t>(at), c[at]);
                       }),
       3, ZOETRA_END},
  };
  const auto expected = reference::canvases(a);
  TempDir dir;
  // Damage that breaks the APNG layout rules is found at open.
  const std::pair<const char *, Bytes> refused[] = {
      {"last frame missing", without_last_frame(good)},
      {"frame 1 sequence number", bad_sequence_in_frame(good, 1)},
      {"frame 2 sequence number", bad_sequence_in_frame(good, 2)},
      {"frame 1 beyond the right edge",
       edited(good, "fcTL", 1, true, [](uint8_t *d) { d[15] = 3; })},
      {"frame 1 beyond the bottom", edited(good, "fcTL", 1, true, [](uint8_t *d) { d[11] = 4; })},
      {"frame 1 zero wide", edited(good, "fcTL", 1, true, [](uint8_t *d) { d[7] = 0; })},
      {"frame 1 unknown dispose op", edited(good, "fcTL", 1, true, [](uint8_t *d) { d[24] = 3; })},
      {"frame 1 unknown blend op", edited(good, "fcTL", 1, true, [](uint8_t *d) { d[25] = 2; })},
  };
  for (const auto &[name, bytes] : refused) {
    EXPECT_EQ(open_path(dir.write("refused.png", bytes)), nullptr) << name;
  }

  for (const DamageCase &c : cases) {
    SCOPED_TRACE(c.name);
    Handle h = open_path(dir.write("damaged.png", c.bytes));
    ASSERT_NE(h, nullptr);
    int32_t ending = ZOETRA_OK;
    const auto frames = read_all(h.get(), 0, &ending);
    ASSERT_EQ(frames.size(), c.goodFrames);
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].pixels, expected[i]);
    EXPECT_EQ(ending, c.ending);
    if (c.ending != ZOETRA_READ_DECODE_ERROR) continue;

    // Once failed, always failed, with no trace line; the argument checks
    // still come first, and the geometry is still there.
    std::vector<uint8_t> picture(expected[0].size());
    int32_t size = static_cast<int32_t>(picture.size());
    int64_t pts = -1;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 0),
              ZOETRA_READ_DECODE_ERROR);
    EXPECT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 40000),
              ZOETRA_READ_DECODE_ERROR);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pts, -1);
    size -= 1;
    EXPECT_EQ(apiApngReadNextFrame(h.get(), picture.data(), &size, &pts, 0),
              ZOETRA_READ_SMALL_BUFFER);
    EXPECT_EQ(apiApngGetFrames(h.get()), 3);
    EXPECT_EQ(apiApngGetPitch(h.get()), 20);
  }
}

}  // namespace
