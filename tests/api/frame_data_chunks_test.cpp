// A frame's image data may be cut into chunks anywhere, even where the last
// rows are already complete and only the end of the compressed stream is
// left for the next chunk; and a frame whose stream never ends is damaged,
// whatever chunks follow it.
#include <gtest/gtest.h>

#include <string>

#include "catalog.h"
#include "open_helpers.h"
#include "reference.h"

namespace {

using namespace zoetra::fixtures;
using namespace zoetra::testing;

bool is_image_data(const std::string &type) { return type == "IDAT" || type == "fdAT"; }

Bytes be32_bytes(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// The file rewritten chunk by chunk: each run of image data chunks (a
// frame's IDAT or fdAT chunks) joined and handed to `recut`, which returns
// the pieces to write as that run's chunks; sequence numbers renumbered.
template <typename Recut>
Bytes rewritten(const Bytes &png, Recut recut) {
  Bytes out = kPngSignature;
  uint32_t sequence = 0;
  const std::vector<Chunk> chunks = list_chunks(png);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Chunk &c = chunks[i];
    const uint8_t *data = png.data() + c.offset + 8;
    Bytes piece;
    if (!is_image_data(c.type)) {
      Bytes body(data, data + c.length);
      if (c.type == "fcTL") {
        const Bytes number = be32_bytes(sequence++);
        std::copy(number.begin(), number.end(), body.begin());
      }
      piece = make_chunk(c.type, body);
      out.insert(out.end(), piece.begin(), piece.end());
      continue;
    }
    Bytes stream;
    std::size_t j = i;
    for (; j < chunks.size() && chunks[j].type == c.type; ++j) {
      const uint8_t *d = png.data() + chunks[j].offset + 8;
      const std::size_t skip = c.type == "fdAT" ? 4 : 0;
      stream.insert(stream.end(), d + skip, d + chunks[j].length);
    }
    for (const Bytes &part : recut(stream)) {
      Bytes body = c.type == "fdAT" ? be32_bytes(sequence++) : Bytes{};
      body.insert(body.end(), part.begin(), part.end());
      piece = make_chunk(c.type, body);
      out.insert(out.end(), piece.begin(), piece.end());
    }
    i = j - 1;
  }
  return out;
}

// The last `tail` bytes of every frame's stream in a chunk of their own.
Bytes stream_ends_apart(const Bytes &png, std::size_t tail) {
  return rewritten(png, [tail](const Bytes &stream) {
    const auto cut = static_cast<std::ptrdiff_t>(stream.size() - tail);
    return std::vector<Bytes>{Bytes(stream.begin(), stream.begin() + cut),
                              Bytes(stream.begin() + cut, stream.end())};
  });
}

TEST(FrameDataChunks, StreamEndInAChunkOfItsOwn) {
  // Up to the whole Adler-32 check and the final block's last byte; the
  // frame's rows are complete before the cut.
  const NamedAnimation animations[] = {
      {"rgba", rgba_animation(8)},
      {"hidden default image", hidden_default_image_animation()},
      {"interlaced", interlaced_animation()},
      {"palette", palette_animation(4, true)},
  };
  TempDir dir;
  for (const NamedAnimation &named : animations) {
    const auto expected = reference::canvases(named.animation);
    const Bytes png = encode_apng(named.animation);
    for (std::size_t tail = 1; tail <= 5; ++tail) {
      SCOPED_TRACE(named.name + ", last " + std::to_string(tail) + " bytes apart");
      int32_t ending = ZOETRA_OK;
      Handle h = open_path(dir.write("split.png", stream_ends_apart(png, tail)));
      ASSERT_NE(h, nullptr);
      const auto frames = read_all(h.get(), 0, &ending);
      EXPECT_EQ(ending, ZOETRA_END);
      ASSERT_EQ(frames.size(), expected.size());
      for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].pixels, expected[i]);
    }
  }
}

TEST(FrameDataChunks, StreamWithoutItsEndIsDamage) {
  // rgba_animation's frame 1 loses its Adler-32 check (its rows are still
  // complete): it fails, rather than reading on into frame 2's chunks.
  const Animation a = rgba_animation(8);
  std::size_t stream = 0;
  const Bytes png = rewritten(encode_apng(a), [&stream](const Bytes &data) {
    const bool frameOne = stream++ == 1;
    return std::vector<Bytes>{frameOne ? Bytes(data.begin(), data.end() - 4) : data};
  });
  const auto expected = reference::canvases(a);
  TempDir dir;
  Handle h = open_path(dir.write("endless.png", png));
  ASSERT_NE(h, nullptr);
  int32_t ending = ZOETRA_OK;
  const auto frames = read_all(h.get(), 0, &ending);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].pixels, expected[0]);
  EXPECT_EQ(ending, ZOETRA_READ_DECODE_ERROR);
}

}  // namespace
