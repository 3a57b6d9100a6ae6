// Writes the files the VLC tests play, and what a host that asks VLC for
// R,G,B,A pictures must be shown for each: the library's own frames as
// R,G,B,A, and each frame's start and delay from the file.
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
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog.h"

namespace {

using namespace zoetra::fixtures;

// The file's delay in microseconds, as APNG defines it: num / den seconds,
// a denominator of 0 meaning 1/100 s; truncated as the library truncates.
uint64_t delay_us(const Frame &f) {
  const uint64_t den = f.delayDen == 0 ? 100 : f.delayDen;
  return uint64_t{f.delayNum} * 1000000 / den;
}

// Grey below 8 bits is delivered with its small values; the picture means
// them over 0..255.
unsigned grey_gain(const Animation &a) {
  if (a.colorType != 0 || !a.transparentColor.empty() || a.bitDepth >= 8) return 1;
  return 255u / ((1u << a.bitDepth) - 1);
}

// The library's frames of the file as R,G,B,A; stops at the first damaged
// frame.
std::vector<uint8_t> library_rgba(const Animation &a, const std::string &path, uint32_t &width,
                                  uint32_t &height, std::size_t &good) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof(options));
  options.path = path.c_str();
  ApngHandle *h = nullptr;
  if (apiApngOpen(&options, &h) != ZOETRA_OK) throw std::runtime_error("the library refuses " + path);
  width = static_cast<uint32_t>(apiApngGetWidth(h));
  height = static_cast<uint32_t>(apiApngGetHeight(h));
  const std::size_t pixels = std::size_t{width} * height;
  const std::size_t channels = static_cast<std::size_t>(apiApngGetPitch(h)) / width;
  const unsigned gain = grey_gain(a);
  std::vector<uint8_t> picture(channels * pixels), out;
  good = 0;
  for (;;) {
    int32_t size = static_cast<int32_t>(picture.size());
    if (apiApngReadNextFrame(h, picture.data(), &size, nullptr, 0) != ZOETRA_OK) break;
    ++good;
    for (std::size_t i = 0; i < pixels; ++i) {
      const uint8_t *p = &picture[i * channels];
      switch (channels) {
        case 4: out.insert(out.end(), p, p + 4); break;
        case 3: out.insert(out.end(), {p[0], p[1], p[2], 255}); break;
        case 2: out.insert(out.end(), {p[0], p[0], p[0], p[1]}); break;
        default: {
          const auto grey = static_cast<uint8_t>(p[0] * gain);
          out.insert(out.end(), {grey, grey, grey, 255});
        }
      }
    }
  }
  apiApngClose(h);
  return out;
}

void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

struct Writer {
  std::string dir;
  std::string manifest;

  // An animation; `bytes` may be damaged, and the manifest tells how many
  // frames the library delivers before the damage.
  void add(const std::string &name, const Animation &a, const Bytes &bytes) {
    const std::string base = dir + "/" + name;
    write_file(base + ".png", bytes);
    std::string times;
    uint64_t start = 0;
    for (const Frame &f : a.frames) {
      times += std::to_string(start) + " " + std::to_string(delay_us(f)) + "\n";
      start += delay_us(f);
    }
    write_text(base + ".times", times);
    uint32_t width = 0, height = 0;
    std::size_t good = 0;
    write_file(base + ".rgba", library_rgba(a, base + ".png", width, height, good));
    write_text(base + ".size", std::to_string(width) + " " + std::to_string(height) + "\n");
    manifest += name + " " + std::to_string(a.frames.size()) + " " + std::to_string(good) + " " +
                std::to_string(a.plays) + "\n";
  }

  void add(const std::string &name, const Animation &a) { add(name, a, encode_apng(a)); }

  void add_other(const std::string &name, const Bytes &bytes) {
    write_file(dir + "/" + name + ".png", bytes);
    manifest += name + " 0 0 0\n";
  }
};

// The catalogue's layout animations are 5x4 with three frames of 1/10 s;
// these are larger and longer where a test needs it.

// Delays that test the time line: a third of a second (not a whole number
// of microseconds), a frame with no delay (never on screen), the shortest
// frame a test must see (40 ms), a denominator of 0 (1/100 s); frames at
// offsets blended over the ones before.
Animation timeline_animation() {
  Animation a;
  a.width = 16;
  a.height = 12;
  a.colorType = 6;
  a.plays = 2;
  const uint16_t delays[][2] = {{1, 10}, {1, 3}, {0, 10}, {1, 4}, {1, 25}, {5, 0}};
  uint32_t seed = 0;
  for (const auto &d : delays) {
    const bool whole = seed == 0;
    Frame f = pattern_frame(a, whole ? 16 : 8, whole ? 12 : 6, seed);
    f.x = whole ? 0 : seed % 4 * 2;
    f.y = whole ? 0 : seed % 3 * 2;
    f.blend = seed % 2 == 0 ? kBlendSource : kBlendOver;
    f.dispose = seed == 3 ? kDisposePrevious : kDisposeNone;
    f.delayNum = d[0];
    f.delayDen = d[1];
    a.frames.push_back(f);
    ++seed;
  }
  return a;
}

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

// 64x48 opaque R,G,B for the screenshot: two short frames, then a sub-frame
// over the second that stays up for two seconds.
Animation screen_animation() {
  Animation a;
  a.width = 64;
  a.height = 48;
  a.colorType = 2;
  for (uint32_t seed : {0u, 5u}) {
    Frame f = pattern_frame(a, 64, 48, seed);
    f.delayNum = 1;
    f.delayDen = 5;
    a.frames.push_back(f);
  }
  Frame last = pattern_frame(a, 32, 24, 9);
  last.x = 16;
  last.y = 12;
  last.delayNum = 2;
  last.delayDen = 1;
  a.frames.push_back(last);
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
    // One of each delivered layout: four channels (8 and 16 bits, and a
    // palette), three (RV24), grey+alpha (expanded), grey (GREY), grey
    // below 8 bits (scaled), interlaced.
    w.add("rgba8", rgba_animation(8));
    w.add("rgba16", rgba_animation(16));
    w.add("palette8_trns", palette_animation(8, true));
    w.add("rgb8", rgb_animation(8));
    w.add("grey_alpha8", grey_alpha_animation(8));
    w.add("grey8", grey_animation(8));
    w.add("grey1", grey_animation(1));
    w.add("interlaced", interlaced_animation());
    w.add("timeline", timeline_animation());
    w.add("seek", seek_animation());
    w.add("screen", screen_animation());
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
