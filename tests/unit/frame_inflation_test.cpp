// Frames inflated whole against the plain path: every session a host can
// hold gives the same on both, and a frame whose data is not plainly whole
// reaches libpng as the file has it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalog.h"
#include "frame_inflater.h"
#include "handle.h"
#include "session_transcript.h"
#include "test_support.h"

namespace {

using namespace zoetra;
using namespace zoetra::fixtures;
using zoetra::testing::Session;
using zoetra::testing::TempDir;

void expect_both_paths_agree(const Bytes &png, const TempDir &dir, const std::string &what) {
  const std::string path = dir.write("file.png", png);
  for (const Session &s : zoetra::testing::sessions_of_every_kind()) {
    set_frame_inflation(false);
    const std::string plain = zoetra::testing::transcript(png, path, s);
    set_frame_inflation(true);
    const std::string whole = zoetra::testing::transcript(png, path, s);
    EXPECT_EQ(zoetra::testing::first_difference(plain, whole), "")
        << what << ", session " << static_cast<int>(s.input) << "/" << s.threads << "/" << s.views
        << s.copyChangedOnly << s.bgra << s.rewind << s.startTime;
  }
}

// For each read of a playthrough from memory on one thread: whether the
// handle's reader made that frame into stored blocks.
std::vector<bool> frames_made(const Bytes &png) {
  ApngOpenOptions o;
  apiApngInitOptions(&o, sizeof o);
  o.data = png.data();
  o.dataSize = png.size();
  ApngHandle *h = nullptr;
  std::vector<bool> made;
  if (apiApngOpen(&o, &h) != ZOETRA_OK) return made;
  uint64_t before = 0;
  std::vector<uint8_t> host(static_cast<std::size_t>(apiApngGetPitch(h) * apiApngGetHeight(h)));
  for (;;) {
    auto size = static_cast<int32_t>(host.size());
    const int32_t result = apiApngReadNextFrame(h, host.data(), &size, nullptr, 0);
    const uint64_t now = h->reading.inflater.frames_made();
    if (result != ZOETRA_OK) break;
    made.push_back(now > before);
    before = now;
  }
  apiApngClose(h);
  return made;
}

// Every fixture, whole and damaged in each frame as the catalogue damages
// files: the same sessions on both paths; each frame of the whole files
// made into stored blocks.
TEST(FrameInflation, FixturesWholeAndDamagedGiveTheSameOnBothPaths) {
  TempDir dir;
  for (const NamedAnimation &f : all_fixtures()) {
    SCOPED_TRACE(f.name);
    const Bytes png = encode_apng(f.animation);
    EXPECT_EQ(frames_made(png), std::vector<bool>(f.animation.frames.size(), true));
    expect_both_paths_agree(png, dir, "whole");
    for (std::size_t frame = 0; frame < f.animation.frames.size(); ++frame) {
      const std::string at = " in frame " + std::to_string(frame);
      expect_both_paths_agree(truncated_in_frame(png, frame), dir, "cut" + at);
      expect_both_paths_agree(bad_crc_in_frame(png, frame), dir, "bad checksum" + at);
      expect_both_paths_agree(bad_data_check_in_frame(png, frame), dir, "bad Adler-32" + at);
      expect_both_paths_agree(bad_sequence_in_frame(png, frame), dir, "bad sequence" + at);
    }
  }
}

void put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// One chunk of a frame's data run as a test lays it out: its data (the
// sequence number aside), or a chunk of another type.
struct Piece {
  Bytes data;
  std::string type;  // empty: the frame's own data type
};

// The chunks of the file: those of frame `frame`'s data run replaced by
// `pieces`, then every sequence number renumbered and every checksum
// written afresh.
Bytes with_frame_data(const Bytes &png, std::size_t frame, const std::vector<Piece> &pieces) {
  const std::vector<Chunk> chunks = list_chunks(png);
  std::size_t controls = 0;
  std::size_t first = chunks.size();
  for (std::size_t i = 0; i < chunks.size() && first == chunks.size(); ++i) {
    if (chunks[i].type == "fcTL" && controls++ == frame) {
      first = i + 1;
      while (chunks[first].type != "IDAT" && chunks[first].type != "fdAT") ++first;
    }
  }
  const std::string dataType = chunks[first].type;
  std::size_t last = first;
  while (last < chunks.size() && chunks[last].type == dataType) ++last;
  Bytes out = kPngSignature;
  auto append = [&](const std::string &type, const Bytes &data) {
    const Bytes c = make_chunk(type, data);
    out.insert(out.end(), c.begin(), c.end());
  };
  auto original = [&](const Chunk &c) {
    return Bytes(png.begin() + static_cast<std::ptrdiff_t>(c.offset + 8),
                 png.begin() + static_cast<std::ptrdiff_t>(c.offset + 8 + c.length));
  };
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i == first) {
      for (const Piece &p : pieces) {
        if (!p.type.empty()) {
          append(p.type, p.data);
          continue;
        }
        Bytes data = p.data;
        if (dataType == "fdAT") data.insert(data.begin(), 4, 0);  // renumbered below
        append(dataType, data);
      }
    }
    if (i >= first && i < last) continue;
    append(chunks[i].type, original(chunks[i]));
  }
  uint32_t sequence = 0;
  for (const Chunk &c : list_chunks(out)) {
    if (c.type != "fcTL" && c.type != "fdAT") continue;
    put32(&out[c.offset + 8], sequence++);
    fix_crc(out, c);
  }
  return out;
}

// The frame's stream: its data run's data, sequence numbers aside.
Bytes frame_stream(const Bytes &png, std::size_t frame) {
  const std::vector<Chunk> chunks = list_chunks(png);
  std::size_t controls = 0;
  Bytes stream;
  bool inFrame = false;
  for (const Chunk &c : chunks) {
    if (c.type == "fcTL") inFrame = controls++ == frame;
    if (inFrame && (c.type == "IDAT" || c.type == "fdAT")) {
      const std::size_t skip = c.type == "fdAT" ? 4 : 0;
      stream.insert(stream.end(), png.begin() + static_cast<std::ptrdiff_t>(c.offset + 8 + skip),
                    png.begin() + static_cast<std::ptrdiff_t>(c.offset + 8 + c.length));
    }
  }
  return stream;
}

Bytes inflated(const Bytes &stream) {
  Bytes out(1 << 20);
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  out.resize(size);
  return out;
}

Bytes deflated(const Bytes &data) {
  Bytes out(compressBound(static_cast<uLong>(data.size())));
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

std::vector<Piece> cut(const Bytes &stream, std::size_t pieceBytes) {
  std::vector<Piece> pieces;
  for (std::size_t at = 0; at < stream.size(); at += pieceBytes) {
    pieces.push_back({Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min(stream.size(), at + pieceBytes))),
                      {}});
  }
  return pieces;
}

// Three frames of R,G,B,A; the second, 40 x 30 at (5,4), is the one each
// case lays out otherwise: of faint noise, so that its stream is some
// 3 KB long, and shorter than its image data stored.
Animation three_frames() {
  Animation a;
  a.width = 60;
  a.height = 40;
  a.colorType = 6;
  a.frames = {pattern_frame(a, 60, 40, 1), pattern_frame(a, 40, 30, 2),
              pattern_frame(a, 40, 30, 3)};
  a.frames[1].x = 5;
  a.frames[1].y = 4;
  uint32_t noise = 1;
  for (uint8_t &byte : a.frames[1].pixels) {
    byte = static_cast<uint8_t>((noise = noise * 1103515245U + 12345U) >> 28);
  }
  return a;
}

// Each way a frame's data can be other than plainly whole: that frame is
// read as the file has it (the frames around it are made into stored
// blocks), with the same sessions on both paths, whether libpng then reads
// it, warns, or fails.
TEST(FrameInflation, FramesNotPlainlyWholeAreReadAsTheFileHasThem) {
  const Bytes png = encode_apng(three_frames());
  const Bytes stream = frame_stream(png, 1);
  const Bytes raw = inflated(stream);
  const std::size_t half = stream.size() / 2;
  const Bytes front(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(half));
  const Bytes back(stream.begin() + static_cast<std::ptrdiff_t>(half), stream.end());
  // Image data whose bytes repeat every 1,000 (all valid filter types), so
  // that its matches reach 1,000 bytes back.
  Bytes periodic(raw.size());
  for (std::size_t i = 0; i < periodic.size(); ++i) {
    periodic[i] = static_cast<uint8_t>(((i % 1000) * 2654435761U >> 29) % 5);
  }
  Bytes smallWindow = deflated(periodic);
  smallWindow[0] = 0x18;  // a window of 512 bytes declared
  smallWindow[1] = static_cast<uint8_t>(31 - (0x18 * 256) % 31);
  Bytes plusOne = raw;
  plusOne.push_back(0);
  const Bytes minusOne(raw.begin(), raw.end() - 1);
  Bytes withTail = stream;
  withTail.insert(withTail.end(), {0, 0, 0});

  const struct {
    const char *name;
    Bytes file;
  } cases[] = {
      {"the stream ends a chunk early", with_frame_data(png, 1, {{stream, {}}, {Bytes(9, 7), {}}})},
      {"bytes after the stream's end", with_frame_data(png, 1, {{withTail, {}}})},
      {"an empty chunk ends the run", with_frame_data(png, 1, {{stream, {}}, {{}, {}}})},
      {"another chunk inside the run",
       with_frame_data(png, 1, {{front, {}}, {Bytes(5, 'x'), "tiNy"}, {back, {}}})},
      {"a damaged chunk in the run",
       [&] {
         Bytes f = with_frame_data(png, 1, {{front, {}}, {back, {}}});
         std::size_t data = 0;
         for (const Chunk &c : list_chunks(f)) {
           if (c.type == "fdAT" && ++data == 2) f[c.offset + 8 + c.length] ^= 1;
         }
         return f;
       }()},
      {"a byte more than the frame's image data",
       with_frame_data(png, 1, {{deflated(plusOne), {}}})},
      {"a byte less than the frame's image data",
       with_frame_data(png, 1, {{deflated(minusOne), {}}})},
      {"matches past the window declared", with_frame_data(png, 1, {{smallWindow, {}}})},
      {"a run cut into crumbs", with_frame_data(png, 1, cut(stream, 16))},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<bool> made = frames_made(c.file);
    ASSERT_GE(made.size(), 1U);
    EXPECT_TRUE(made[0]);
    if (made.size() > 1) {
      EXPECT_FALSE(made[1]);
    }
    if (made.size() > 2) {
      EXPECT_TRUE(made[2]);
    }
    expect_both_paths_agree(c.file, dir, c.name);
  }
  // The same stream cut into a few chunks is plainly whole.
  EXPECT_EQ(frames_made(with_frame_data(png, 1, cut(stream, 1500))), std::vector<bool>(3, true));
}

// Under any byte limit, and so under one too small for the inflater's
// memory, the sessions are those of the plain path.
TEST(FrameInflation, ByteLimitsGiveThePlainPathsResults) {
  const Bytes png = encode_apng(three_frames());
  TempDir dir;
  const std::string path = dir.write("file.png", png);
  for (int64_t limit = 16 * 1024; limit <= 160 * 1024; limit += 4 * 1024) {
    for (Session s : zoetra::testing::sessions_of_every_kind()) {
      s.maxBytes = limit;
      set_frame_inflation(false);
      const std::string plain = zoetra::testing::transcript(png, path, s);
      set_frame_inflation(true);
      const std::string whole = zoetra::testing::transcript(png, path, s);
      EXPECT_EQ(zoetra::testing::first_difference(plain, whole), "") << limit;
    }
  }
}

}  // namespace
