// Writes the files the GStreamer tests play, and what the element must
// deliver for each: the library's own frames (decoded through the original
// file interface) in every raw video format the picture goes out in, laid
// out as GStreamer lays out raw video, and each frame's time from the
// file's delays.
//
// Usage: make_gst_fixtures DIR [SAMPLE]
// (SAMPLE: the built-in sample, played as it is, named "sample")
// DIR/manifest lists one fixture a line: NAME FRAMES GOOD_FRAMES LOOPS FORMAT...
// (GOOD_FRAMES < FRAMES for a file damaged at frame GOOD_FRAMES; FRAMES 0 for
// a file the element must refuse). DIR/NAME.times holds "PTS DURATION" in
// nanoseconds a line, DIR/NAME.size "WIDTH HEIGHT", DIR/NAME.FORMAT.raw the
// frames one after the other.
#include <zoetra.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog.h"
#include "expected_frames.h"

namespace {

using namespace zoetra::fixtures;
using zoetra::testing::library_frames;
using zoetra::testing::LibraryFrames;
using zoetra::testing::write_text;

// GStreamer's rows start at multiples of four bytes.
std::size_t gst_stride(std::size_t rowBytes) { return (rowBytes + 3) / 4 * 4; }

// One frame from the library's layout into GStreamer's for `format`.
Bytes to_gst(const Animation &a, const LibraryFrames &p, const Bytes &in) {
  const std::size_t outChannels = p.channels == 2 ? 4 : p.channels;
  const std::size_t stride = gst_stride(outChannels * p.width);
  Bytes out(stride * p.height, 0);
  const unsigned gain = zoetra::testing::grey_gain(a);
  for (std::size_t y = 0; y < p.height; ++y) {
    for (std::size_t x = 0; x < p.width; ++x) {
      const uint8_t *src = &in[(y * p.width + x) * p.channels];
      uint8_t *dst = &out[y * stride + x * outChannels];
      if (p.channels == 2) {
        dst[0] = dst[1] = dst[2] = src[0];
        dst[3] = src[1];
      } else if (p.channels == 1) {
        dst[0] = static_cast<uint8_t>(src[0] * gain);
      } else {
        for (std::size_t c = 0; c < p.channels; ++c) dst[c] = src[c];
      }
    }
  }
  return out;
}

std::vector<std::string> formats_for(std::size_t channels) {
  switch (channels) {
    case 4:
    case 2: return {"RGBA", "BGRA"};
    case 3: return {"RGB", "BGR"};
    default: return {"GRAY8"};
  }
}

uint32_t be32(const Bytes &b, std::size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint16_t be16(const Bytes &b, std::size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// What the tests need to know of a file made elsewhere, read from its chunks
// rather than from the decoder: the layout (IHDR), the loop count (acTL) and
// each frame's delay (fcTL); the frames carry no pixels.
Animation timing_of(const Bytes &png) {
  Animation a;
  for (const Chunk &c : list_chunks(png)) {
    const std::size_t data = c.offset + 8;
    if (c.type == "IHDR") {
      a.width = be32(png, data);
      a.height = be32(png, data + 4);
      a.bitDepth = png[data + 8];
      a.colorType = png[data + 9];
    } else if (c.type == "acTL") {
      a.plays = be32(png, data + 4);
    } else if (c.type == "fcTL") {
      Frame f;
      f.delayNum = be16(png, data + 20);
      f.delayDen = be16(png, data + 22);
      a.frames.push_back(f);
    }
  }
  return a;
}

struct Writer {
  std::string dir;
  std::string manifest;

  // An animation; `bytes` may be damaged, and the manifest tells how many
  // frames the library delivers before the damage.
  void add(const std::string &name, const Animation &a, const Bytes &bytes) {
    const std::string base = dir + "/" + name;
    write_file(base + ".png", bytes);
    // GStreamer's times are nanoseconds; the library's delays whole microseconds.
    write_text(base + ".times", zoetra::testing::start_and_delay_lines(a, 1000));

    const LibraryFrames first = library_frames(base + ".png");
    write_text(base + ".size",
               std::to_string(first.width) + " " + std::to_string(first.height) + "\n");
    std::string line = name + " " + std::to_string(a.frames.size()) + " " +
                       std::to_string(first.frames.size()) + " " + std::to_string(a.plays);
    for (const std::string &format : formats_for(first.channels)) {
      const bool bgr = format == "BGRA" || format == "BGR";
      const LibraryFrames p = library_frames(base + ".png", bgr && first.channels >= 3);
      Bytes raw;
      for (const Bytes &frame : p.frames) {
        const Bytes converted = to_gst(a, p, frame);
        raw.insert(raw.end(), converted.begin(), converted.end());
      }
      write_file(base + "." + format + ".raw", raw);
      line += " " + format;
    }
    manifest += line + "\n";
  }

  void add(const std::string &name, const Animation &a) { add(name, a, encode_apng(a)); }

  void add_refused(const std::string &name, const Bytes &bytes) {
    write_file(dir + "/" + name + ".png", bytes);
    manifest += name + " 0 0 0\n";
  }
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s DIR [SAMPLE]\n", argv[0]);
    return 2;
  }
  try {
    Writer w{argv[1], ""};
    // One of each delivered layout: four channels, three (rows padded to
    // four bytes in GStreamer), grey+alpha (expanded), grey, grey below 8 bits.
    w.add("rgba8", rgba_animation(8));
    w.add("palette8_trns", palette_animation(8, true));
    w.add("rgb8", rgb_animation(8));
    w.add("grey_alpha8", grey_alpha_animation(8));
    w.add("grey8", grey_animation(8));
    w.add("grey1", grey_animation(1));
    w.add("interlaced", interlaced_animation());
    w.add("timeline", zoetra::testing::timeline_animation(6, 4, 1, 3));
    w.add("screen", zoetra::testing::screen_animation(60));
    // Two seconds at 10 frames a second, as players start a clip at 1 s.
    w.add("clip", zoetra::testing::recording_animation(320, 240, 20));
    const Animation damaged = rgba_animation(8);
    w.add("damaged", damaged, truncated_in_frame(encode_apng(damaged), 2));
    w.add("damaged_middle", damaged, bad_crc_in_frame(encode_apng(damaged), 1));
    w.add_refused("still", encode_still_png(rgba_animation(8)));
    const std::string text = "not a picture at all\n";
    w.add_refused("not_png", Bytes(text.begin(), text.end()));
    if (argc == 3) {
      const Bytes sample = read_file(argv[2]);
      w.add("sample", timing_of(sample), sample);
    }
    write_text(w.dir + "/manifest", w.manifest);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
