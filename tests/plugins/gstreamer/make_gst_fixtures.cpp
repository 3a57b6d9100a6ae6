// Writes the files the GStreamer tests play, and what the element must
// deliver for each: the library's own frames (decoded through the original
// file interface) in every raw video format the picture goes out in, laid
// out as GStreamer lays out raw video, and each frame's time from the
// file's delays.
//
// Usage: make_gst_fixtures DIR
// DIR/manifest lists one fixture a line: NAME FRAMES GOOD_FRAMES LOOPS FORMAT...
// (GOOD_FRAMES < FRAMES for a file damaged at frame GOOD_FRAMES; FRAMES 0 for
// a file the element must refuse). DIR/NAME.times holds "PTS DURATION" in
// nanoseconds a line, DIR/NAME.size "WIDTH HEIGHT", DIR/NAME.FORMAT.raw the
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

// The file's delay in nanoseconds, as APNG defines it: num / den seconds, a
// denominator of 0 meaning 1/100 s; truncated to whole microseconds.
uint64_t delay_ns(const Frame &f) {
  const uint64_t den = f.delayDen == 0 ? 100 : f.delayDen;
  return uint64_t{f.delayNum} * 1000000 / den * 1000;
}

// GStreamer's rows start at multiples of four bytes.
std::size_t gst_stride(std::size_t rowBytes) { return (rowBytes + 3) / 4 * 4; }

struct Picture {
  std::size_t width = 0, height = 0, channels = 0;
};

// Grey below 8 bits is delivered with its small values; GStreamer's GRAY8
// spans 0..255.
unsigned grey_gain(const Animation &a) {
  if (a.colorType != 0 || !a.transparentColor.empty() || a.bitDepth >= 8) return 1;
  return 255u / ((1u << a.bitDepth) - 1);
}

// One frame from the library's layout into GStreamer's for `format`.
std::vector<uint8_t> to_gst(const Animation &a, const Picture &p, const std::vector<uint8_t> &in) {
  const std::size_t outChannels = p.channels == 2 ? 4 : p.channels;
  const std::size_t stride = gst_stride(outChannels * p.width);
  std::vector<uint8_t> out(stride * p.height, 0);
  const unsigned gain = grey_gain(a);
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

// The library's frames of the file, with B,G,R(,A) delivery when `bgr`;
// stops at the first damaged frame.
std::vector<std::vector<uint8_t>> library_frames(const std::string &path, bool bgr, Picture &p) {
  ApngHandle *h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
  if (h == nullptr) throw std::runtime_error("the library refuses " + path);
  if (bgr) apiApngSetBGRAFormat(h);
  p.width = static_cast<std::size_t>(apiApngGetWidth(h));
  p.height = static_cast<std::size_t>(apiApngGetHeight(h));
  p.channels = static_cast<std::size_t>(apiApngGetPitch(h)) / p.width;
  const int32_t bytes = apiApngGetPitch(h) * apiApngGetHeight(h);
  std::vector<std::vector<uint8_t>> frames;
  for (;;) {
    std::vector<uint8_t> picture(static_cast<std::size_t>(bytes));
    int32_t size = bytes;
    int64_t pts = 0;
    if (apiApngReadNextFrame(h, picture.data(), &size, &pts, 0) != ZOETRA_OK) break;
    frames.push_back(std::move(picture));
  }
  apiApngClose(h);
  return frames;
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
      times += std::to_string(start) + " " + std::to_string(delay_ns(f)) + "\n";
      start += delay_ns(f);
    }
    write_text(base + ".times", times);

    Picture p;
    const std::size_t good = library_frames(base + ".png", false, p).size();
    write_text(base + ".size", std::to_string(p.width) + " " + std::to_string(p.height) + "\n");
    std::string line = name + " " + std::to_string(a.frames.size()) + " " + std::to_string(good) +
                       " " + std::to_string(a.plays);
    for (const std::string &format : formats_for(p.channels)) {
      const bool bgr = format == "BGRA" || format == "BGR";
      Bytes raw;
      for (const auto &frame : library_frames(base + ".png", bgr && p.channels >= 3, p)) {
        const auto converted = to_gst(a, p, frame);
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

// Delays that test the time line: a third of a second (not a whole number
// of microseconds), a frame with no delay (never on screen), a denominator
// of 0; frames at offsets blended over the ones before. Plays three times.
Animation timeline_animation() {
  Animation a;
  a.width = 6;
  a.height = 4;
  a.colorType = 6;
  a.plays = 3;
  const uint16_t delays[][2] = {{1, 10}, {1, 3}, {0, 10}, {1, 4}, {1, 25}, {5, 0}};
  uint32_t seed = 0;
  for (const auto &d : delays) {
    const uint32_t w = seed == 0 ? 6 : 3, h = seed == 0 ? 4 : 2;
    Frame f = pattern_frame(a, w, h, seed);
    f.x = seed == 0 ? 0 : seed % 4;
    f.y = seed == 0 ? 0 : seed % 3;
    f.blend = seed % 2 == 0 ? kBlendSource : kBlendOver;
    f.dispose = seed == 3 ? kDisposePrevious : kDisposeNone;
    f.delayNum = d[0];
    f.delayDen = d[1];
    a.frames.push_back(f);
    ++seed;
  }
  return a;
}

// 64x48 opaque R,G,B for the screenshot: two short frames, then a sub-frame
// over the second that stays on screen for a minute.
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
  last.delayNum = 60;
  last.delayDen = 1;
  a.frames.push_back(last);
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
    // One of each delivered layout: four channels, three (rows padded to
    // four bytes in GStreamer), grey+alpha (expanded), grey, grey below 8 bits.
    w.add("rgba8", rgba_animation(8));
    w.add("palette8_trns", palette_animation(8, true));
    w.add("rgb8", rgb_animation(8));
    w.add("grey_alpha8", grey_alpha_animation(8));
    w.add("grey8", grey_animation(8));
    w.add("grey1", grey_animation(1));
    w.add("interlaced", interlaced_animation());
    w.add("timeline", timeline_animation());
    w.add("screen", screen_animation());
    const Animation damaged = rgba_animation(8);
    w.add("damaged", damaged, truncated_in_frame(encode_apng(damaged), 2));
    w.add("damaged_middle", damaged, bad_crc_in_frame(encode_apng(damaged), 1));
    w.add_refused("still", encode_still_png(rgba_animation(8)));
    const std::string text = "not a picture at all\n";
    w.add_refused("not_png", Bytes(text.begin(), text.end()));
    write_text(w.dir + "/manifest", w.manifest);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
