// Writes the files the VLC tests play, and what a host that asks VLC for
// R,G,B,A pictures must be shown for each: the library's own frames in its
// R,G,B,A layout, and each frame's start and delay from the file.
//
// Usage: make_vlc_fixtures DIR
// DIR/manifest lists one fixture a line: NAME FRAMES GOOD_FRAMES LOOPS
// (GOOD_FRAMES < FRAMES for a file damaged at frame GOOD_FRAMES; FRAMES 0 for
// a file left to VLC's own demuxers). DIR/NAME.times holds "START DELAY" in
// microseconds a line, DIR/NAME.size "WIDTH HEIGHT", DIR/NAME.rgba the good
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
using zoetra::testing::LibraryFrames;
using zoetra::testing::write_text;

struct Writer {
  std::string dir;
  std::string manifest;

  // An animation; `bytes` may be damaged, and the manifest tells how many
  // frames the library delivers before the damage.
  LibraryFrames add(const std::string &name, const Animation &a, const Bytes &bytes) {
    const std::string base = dir + "/" + name;
    write_file(base + ".png", bytes);
    write_text(base + ".times", zoetra::testing::start_and_delay_lines(a, 1));
    LibraryFrames decoded = zoetra::testing::library_frames(base + ".png", ZOETRA_PIXELS_RGBA);
    write_file(base + ".rgba", zoetra::testing::joined(decoded));
    write_text(base + ".size",
               std::to_string(decoded.width) + " " + std::to_string(decoded.height) + "\n");
    manifest += name + " " + std::to_string(a.frames.size()) + " " +
                std::to_string(decoded.frames.size()) + " " + std::to_string(a.plays) + "\n";
    return decoded;
  }

  LibraryFrames add(const std::string &name, const Animation &a) {
    return add(name, a, encode_apng(a));
  }

  // A file without alpha whose canvas the format makes transparent somewhere.
  void add_transparent(const std::string &name, const Animation &a) {
    if (!zoetra::testing::has_transparent_pixel(add(name, a)))
      throw std::runtime_error(name + " shows no transparent pixel");
  }

  void add_other(const std::string &name, const Bytes &bytes) {
    write_file(dir + "/" + name + ".png", bytes);
    manifest += name + " 0 0 0\n";
  }
};

// The catalogue's layout animations are 5x4 with three frames of 1/10 s;
// these are larger and longer where a test needs it.

// Eight opaque whole-canvas frames of 1/10 s, for seeks.
Animation seek_animation() {
  Animation a;
  a.width = 32;
  a.height = 24;
  a.colorType = 2;
  for (uint32_t seed = 0; seed < 8; ++seed) {
    Frame f = pattern_frame(a, 32, 24, seed);
    f.delayNum = 1;
    f.delayDen = 10;
    a.frames.push_back(f);
  }
  return a;
}

// Eight frames of 1/10 s, each after the first drawn over part of the
// picture before it: a seek decodes its way from the first.
Animation layered_animation() {
  Animation a;
  a.width = 32;
  a.height = 24;
  a.colorType = 6;
  for (uint32_t seed = 0; seed < 8; ++seed) {
    const bool whole = seed == 0;
    Frame f = pattern_frame(a, whole ? 32 : 8, whole ? 24 : 8, seed);
    f.x = whole ? 0 : seed * 3;
    f.y = whole ? 0 : seed * 2;
    f.blend = whole ? kBlendSource : kBlendOver;
    a.frames.push_back(f);
  }
  return a;
}

Animation looping_animation() {
  Animation a = rgba_animation(8);
  a.plays = 2;
  return a;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  try {
    Writer w{argv[1], ""};
    // One of each file layout: four channels (8 and 16 bits, and a
    // palette), R,G,B, grey+alpha, grey, grey below 8 bits, interlaced. The
    // files without alpha dispose their second frame to BACKGROUND, which
    // leaves the canvas transparent there.
    w.add("rgba8", rgba_animation(8));
    w.add("rgba16", rgba_animation(16));
    w.add("palette8_trns", palette_animation(8, true));
    w.add_transparent("rgb8", rgb_animation(8));
    w.add("grey_alpha8", grey_alpha_animation(8));
    w.add_transparent("grey8", grey_animation(8));
    w.add_transparent("grey1", grey_animation(1));
    w.add("interlaced", interlaced_animation());
    w.add("timeline", zoetra::testing::timeline_animation(16, 12, 2, 2));
    w.add("seek", seek_animation());
    w.add("screen", zoetra::testing::screen_animation(2));
    w.add("looping", looping_animation());
    const Animation damaged = seek_animation();
    w.add("damaged", damaged, truncated_in_frame(encode_apng(damaged), 3));
    w.add("damaged_middle", damaged, bad_crc_in_frame(encode_apng(damaged), 3));
    // Its frames after the damage are drawn over the ones before it.
    const Animation layered = layered_animation();
    w.add("damaged_layered", layered, bad_crc_in_frame(encode_apng(layered), 5));
    w.add_other("still", encode_still_png(seek_animation()));
    w.add_other("bad_sequence", bad_sequence_in_frame(encode_apng(rgba_animation(8)), 1));
    write_text(w.dir + "/manifest", w.manifest);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
