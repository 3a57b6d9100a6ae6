// Writes the hostile files every plugin is run against, and what the
// library makes of each: a file cut at several points, a huge declared
// frame count, a huge declared canvas, 1x1 frames over a large first frame
// (at and beyond the default pixel limit), a large file of non-PNG bytes,
// delays of 65535/1 s (few frames, and more than the default frame limit),
// a break of the layout rules; and the endless streams, written to
// standard output until the reader goes away.
//
// Usage: make_hostile_files DIR
//        make_hostile_files --stream zeros|after_iend|chunks
// DIR/manifest has one case a line, tab-separated:
//   NAME INPUT FRAMES END DURATION_US REASON
// INPUT is a file in DIR or stream:KIND; FRAMES the frames the library
// delivers, END "end" when it reads to the end and "error" otherwise,
// DURATION_US what apiApngGetDuration reports (-1 for a refused file),
// REASON apiApngStatusText of the open's or the failing read's status.
// For the streams, FRAMES and REASON are those of the file's own part; what
// a host makes of the endless rest is the host's to state.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zoetra.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog.h"

namespace {

using namespace zoetra::fixtures;

void put_be32(Bytes &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void put_be16(Bytes &out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

// Six 48x32 RGBA frames at offsets with every dispose and blend op: the
// file that is cut.
Animation six_frames() {
  Animation a;
  a.width = 48;
  a.height = 32;
  a.colorType = 6;
  for (uint32_t i = 0; i < 6; ++i) {
    Frame f = pattern_frame(a, i == 0 ? 48 : 20, i == 0 ? 32 : 12, i);
    f.x = i == 0 ? 0 : 4 * i;
    f.y = i == 0 ? 0 : 3 * i;
    f.dispose = static_cast<uint8_t>(i % 3);
    f.blend = i % 2 == 0 ? kBlendSource : kBlendOver;
    f.delayNum = static_cast<uint16_t>(i + 1);
    f.delayDen = 20;
    a.frames.push_back(f);
  }
  return a;
}

// `count` frames of 1x1 RGBA, each up for 65535/1 s.
Animation long_delays(uint32_t count) {
  Animation a;
  a.width = 1;
  a.height = 1;
  a.colorType = 6;
  for (uint32_t i = 0; i < count; ++i) {
    Frame f = solid_frame(a, 1, 1, {static_cast<uint8_t>(i), 0x40, 0x80, 0xFF});
    f.delayNum = 65535;
    f.delayDen = 1;
    a.frames.push_back(f);
  }
  return a;
}

std::size_t chunk_end(const Chunk &c) { return c.offset + 12 + c.length; }

Bytes head(const Bytes &png, std::size_t size) {
  return Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(size));
}

// The n-th chunk of `type`.
Chunk nth_chunk(const Bytes &png, const std::string &type, std::size_t n) {
  for (const Chunk &c : list_chunks(png))
    if (c.type == type && n-- == 0) return c;
  throw std::runtime_error("no such chunk " + type);
}

// An fcTL: sequence, size, offset, delay, ops.
Bytes frame_control(uint32_t sequence, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                    uint16_t delayNum, uint16_t delayDen) {
  Bytes c;
  put_be32(c, sequence);
  put_be32(c, w);
  put_be32(c, h);
  put_be32(c, x);
  put_be32(c, y);
  put_be16(c, delayNum);
  put_be16(c, delayDen);
  c.push_back(kDisposeNone);
  c.push_back(kBlendSource);
  return make_chunk("fcTL", c);
}

// A width x width RGBA canvas whose first frame is all zeros, then `small`
// frames of 1x1 pixels at changing places, 1/100 s each. The first frame's
// data is deflated row by row here rather than by the fixture writer, which
// would hold the whole picture (up to 1 GiB) in memory first.
Bytes large_first_frame(uint32_t width, uint32_t small) {
  Bytes out = kPngSignature;
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, width);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  append(out, make_chunk("IHDR", ihdr));
  Bytes actl;
  put_be32(actl, small + 1);
  put_be32(actl, 0);
  append(out, make_chunk("acTL", actl));
  uint32_t sequence = 0;
  append(out, frame_control(sequence++, width, width, 0, 0, 1, 100));

  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK)
    throw std::runtime_error("deflateInit2");
  const Bytes row(std::size_t{width} * 4 + 1, 0);  // filter byte, then the pixels
  Bytes idat(1 << 16);
  for (uint32_t y = 0; y <= width; ++y) {
    const bool last = y == width;
    z.next_in = const_cast<Bytef *>(row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = idat.data();
      z.avail_out = static_cast<uInt>(idat.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      const std::size_t produced = idat.size() - z.avail_out;
      if (produced != 0) append(out, make_chunk("IDAT", head(idat, produced)));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);

  for (uint32_t i = 0; i < small; ++i) {
    append(out, frame_control(sequence++, 1, 1, (i * 7919) % width, (i * 104729) % width, 1, 100));
    Bytes fdat;
    put_be32(fdat, sequence++);
    const Bytes pixel = {0, static_cast<uint8_t>(i), 0x80, 0xFF, 0xFF};
    uLongf size = compressBound(pixel.size());
    Bytes packed(size);
    compress(packed.data(), &size, pixel.data(), pixel.size());
    append(fdat, head(packed, size));
    append(out, make_chunk("fdAT", fdat));
  }
  append(out, make_chunk("IEND", {}));
  return out;
}

// A small APNG whose acTL declares 2,147,483,647 frames; it ends after its
// two real frames, without IEND, as a partial download would, so that the
// count cannot be checked against the frame controls.
Bytes huge_frame_count() {
  Animation a;
  a.width = 1;
  a.height = 1;
  a.colorType = 6;
  a.frames = {solid_frame(a, 1, 1, {1, 2, 3, 255}), solid_frame(a, 1, 1, {4, 5, 6, 255})};
  Bytes png = encode_apng(a);
  const Chunk actl = nth_chunk(png, "acTL", 0);
  png[actl.offset + 8] = 0x7F;
  for (std::size_t i = 1; i < 4; ++i) png[actl.offset + 8 + i] = 0xFF;
  fix_crc(png, actl);
  return head(png, nth_chunk(png, "IEND", 0).offset);
}

struct Expected {
  int32_t frames = 0;
  bool complete = false;
  int64_t duration = -1;
  std::string reason;
};

// What the library makes of the bytes, opened with the default limits.
Expected library_reading(const Bytes &bytes) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  options.data = bytes.data();
  options.dataSize = bytes.size();
  ApngHandle *h = nullptr;
  Expected e;
  const int32_t opened = apiApngOpen(&options, &h);
  if (opened != ZOETRA_OK) {
    e.reason = apiApngStatusText(opened);
    return e;
  }
  e.duration = apiApngGetDuration(h);
  for (;;) {
    const uint8_t *pixels = nullptr;
    const int32_t read = apiApngReadNextFrameView(h, &pixels, nullptr, 0);
    if (read == ZOETRA_OK) {
      ++e.frames;
      continue;
    }
    e.complete = read == ZOETRA_END;
    if (!e.complete) e.reason = apiApngStatusText(read);
    break;
  }
  apiApngClose(h);
  return e;
}

struct Writer {
  std::string dir;
  std::string manifest;

  void line(const std::string &name, const std::string &input, const Expected &e) {
    manifest += name + "\t" + input + "\t" + std::to_string(e.frames) + "\t" +
                (e.complete ? "end" : "error") + "\t" + std::to_string(e.duration) + "\t" +
                e.reason + "\n";
  }

  void file(const std::string &name, const Bytes &bytes) {
    write_file(dir + "/" + name + ".png", bytes);
    line(name, name + ".png", library_reading(bytes));
  }
};

Bytes after_iend_head() { return encode_apng(six_frames()); }

// Writes `kind` to standard output until it fails (the reader is gone).
int write_stream(const std::string &kind) {
  std::signal(SIGPIPE, SIG_IGN);
  Bytes start, repeated;
  if (kind == "zeros") {
    repeated.assign(1 << 16, 0);
  } else if (kind == "after_iend") {
    start = after_iend_head();
    repeated.assign(1 << 16, 0xA5);
  } else if (kind == "chunks") {
    // The first frame whole, then private ancillary chunks without end.
    const Bytes png = after_iend_head();
    start = head(png, nth_chunk(png, "fcTL", 1).offset);
    repeated = make_chunk("zeNd", Bytes((1 << 16) - 12, 0x5A));
  } else {
    std::fprintf(stderr, "unknown stream %s\n", kind.c_str());
    return 2;
  }
  auto put = [](const Bytes &b) {
    for (std::size_t done = 0; done < b.size();) {
      const ssize_t n = write(1, b.data() + done, b.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  if (!put(start)) return 0;
  while (put(repeated)) {
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--stream") == 0) return write_stream(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR | --stream zeros|after_iend|chunks\n", argv[0]);
    return 2;
  }
  try {
    Writer w{argv[1], ""};
    const Bytes six = encode_apng(six_frames());
    w.file("cut_in_header", head(six, nth_chunk(six, "IHDR", 0).offset + 14));
    w.file("cut_before_frames", head(six, chunk_end(nth_chunk(six, "acTL", 0))));
    w.file("cut_in_first_frame", truncated_in_frame(six, 0));
    w.file("cut_in_third_frame", truncated_in_frame(six, 2));
    w.file("cut_in_fifth_control", head(six, nth_chunk(six, "fcTL", 4).offset + 20));
    w.file("cut_before_end", head(six, nth_chunk(six, "IEND", 0).offset));
    w.file("huge_frame_count", huge_frame_count());
    w.file("huge_canvas", header_only_apng(23170, 23170, 6, 8));
    w.file("large_first_frame", large_first_frame(8192, 200));
    w.file("large_first_frame_over_limit", large_first_frame(16384, 200));
    w.file("delays_65535", encode_apng(long_delays(3)));
    w.file("delays_65535_many", encode_apng(long_delays(150000)));
    w.file("layout_break", bad_sequence_in_frame(six, 2));

    // 1.5 GB of zeros, sparse on disk.
    const std::string zeros = w.dir + "/zeros.png";
    const int fd = open(zeros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, 1500000000) != 0 || close(fd) != 0)
      throw std::runtime_error("cannot write " + zeros);
    Expected not_png;
    not_png.reason = apiApngStatusText(ZOETRA_OPEN_NOT_PNG);
    w.line("zeros", "zeros.png", not_png);

    w.line("stream_zeros", "stream:zeros", not_png);
    w.line("stream_after_iend", "stream:after_iend", library_reading(after_iend_head()));
    const Bytes first_frame = head(six, nth_chunk(six, "fcTL", 1).offset);
    w.line("stream_chunks", "stream:chunks", library_reading(first_frame));

    std::ofstream out(w.dir + "/manifest", std::ios::binary);
    out << w.manifest;
    if (!out) throw std::runtime_error("cannot write the manifest");
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
