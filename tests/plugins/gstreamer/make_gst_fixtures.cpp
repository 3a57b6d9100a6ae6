// Writes the files the GStreamer tests play, and what the element must
// deliver for each: the library's own frames in every raw video format the
// picture goes out in (its layouts R,G,B,A and B,G,R,A, and R,G,B,A of 16
// bits for a 16-bit file; rows of four or eight bytes a pixel, as GStreamer
// lays them out, without padding), and each frame's time from the file's
// delays.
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

struct Format {
  const char *name;
  int32_t pixels;
};

// The formats a file's frames go out in: 16 bits only for a 16-bit file,
// in the machine's byte order, which the library's R,G,B,A of 16 bits has.
std::vector<Format> formats_for(int bitDepth) {
  std::vector<Format> formats = {{"RGBA", ZOETRA_PIXELS_RGBA}, {"BGRA", ZOETRA_PIXELS_BGRA}};
  const uint16_t one = 1;
  const bool little = *reinterpret_cast<const uint8_t *>(&one) == 1;
  if (bitDepth == 16) formats.push_back({little ? "RGBA64_LE" : "RGBA64_BE", ZOETRA_PIXELS_RGBA16});
  return formats;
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
  // frames the library delivers before the damage. Returns its R,G,B,A frames.
  LibraryFrames add(const std::string &name, const Animation &a, const Bytes &bytes) {
    const std::string base = dir + "/" + name;
    write_file(base + ".png", bytes);
    // GStreamer's times are nanoseconds; the library's delays whole microseconds.
    write_text(base + ".times", zoetra::testing::start_and_delay_lines(a, 1000));

    LibraryFrames rgba;
    std::string line = name + " " + std::to_string(a.frames.size());
    for (const Format &format : formats_for(a.bitDepth)) {
      const LibraryFrames p = library_frames(base + ".png", format.pixels);
      if (format.pixels == ZOETRA_PIXELS_RGBA) {
        rgba = p;
        write_text(base + ".size", std::to_string(p.width) + " " + std::to_string(p.height) + "\n");
        line += " " + std::to_string(p.frames.size()) + " " + std::to_string(a.plays);
      }
      write_file(base + "." + format.name + ".raw", zoetra::testing::joined(p));
      line += std::string(" ") + format.name;
    }
    manifest += line + "\n";
    return rgba;
  }

  LibraryFrames add(const std::string &name, const Animation &a) {
    return add(name, a, encode_apng(a));
  }

  // A file without alpha whose canvas the format makes transparent somewhere.
  void add_transparent(const std::string &name, const Animation &a) {
    if (!zoetra::testing::has_transparent_pixel(add(name, a)))
      throw std::runtime_error(name + " shows no transparent pixel");
  }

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
    // One of each file layout, and 16 bits, with and without alpha. Those
    // without alpha dispose their second frame to BACKGROUND, which leaves
    // the canvas transparent there.
    w.add("rgba8", rgba_animation(8));
    w.add("rgba16", rgba_animation(16));
    w.add("palette8_trns", palette_animation(8, true));
    w.add_transparent("rgb8", rgb_animation(8));
    w.add_transparent("rgb16", rgb_animation(16));
    w.add("grey_alpha8", grey_alpha_animation(8));
    w.add_transparent("grey8", grey_animation(8));
    w.add_transparent("grey1", grey_animation(1));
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
