// Writes the files the Qt plugin's tests read, and what Qt must deliver for
// each: the library's own frames in the layout of the QImage format they come
// in (R,G,B,A of 8 bits for Format_RGBA8888, of 16 bits for Format_RGBA64,
// which 16-bit files come in), and each frame's delay in Qt's milliseconds.
//
// Usage: make_qt_fixtures DIR
// Each file is written twice, as DIR/NAME.png and DIR/NAME.apng.
// DIR/manifest lists one a line: NAME FRAMES GOOD_FRAMES PLAYS FORMAT WIDTH HEIGHT
// FRAMES: the frames acTL declares, 0 for a file no frame is read from (then
// FORMAT is "-"), "still" for a still PNG, which Qt's own reader reads.
// GOOD_FRAMES < FRAMES for a file damaged at frame GOOD_FRAMES. FORMAT: the
// QImage format the frames come in. DIR/NAME.frames holds the good frames one
// after the other, their rows as the QImage's without padding, DIR/NAME.delays
// their delays, one a line; DIR/NAME.reason
// the status text the plugin's warning must carry for a file it takes but
// cannot read to the end.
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

// Qt's delays are whole milliseconds: each frame's start and end on the
// file's timeline rounded to the nearest, so that they add up to the
// file's duration.
std::vector<int64_t> delays_ms(const Animation &a) {
  std::vector<int64_t> delays;
  int64_t start = 0;
  for (const Frame &f : a.frames) {
    const int64_t end = start + static_cast<int64_t>(zoetra::testing::delay_us(f));
    delays.push_back((end + 500) / 1000 - (start + 500) / 1000);
    start = end;
  }
  return delays;
}

struct Writer {
  std::string dir;
  std::string manifest;

  void write_both(const std::string &name, const Bytes &bytes) {
    write_file(dir + "/" + name + ".png", bytes);
    write_file(dir + "/" + name + ".apng", bytes);
  }

  // An animation; `bytes` may be damaged, and the manifest tells how many
  // frames the library delivers before the damage.
  LibraryFrames add(const std::string &name, const Animation &a, const Bytes &bytes) {
    write_both(name, bytes);
    const bool wide = a.bitDepth == 16;
    const LibraryFrames d = zoetra::testing::library_frames(
        dir + "/" + name + ".png", wide ? ZOETRA_PIXELS_RGBA16 : ZOETRA_PIXELS_RGBA);
    write_file(dir + "/" + name + ".frames", zoetra::testing::joined(d));
    std::string delays;
    for (int64_t ms : delays_ms(a)) delays += std::to_string(ms) + "\n";
    write_text(dir + "/" + name + ".delays", delays);
    if (d.frames.size() < static_cast<std::size_t>(d.declaredFrames)) {
      write_text(dir + "/" + name + ".reason",
                 std::string(apiApngStatusText(ZOETRA_VIEW_DECODE_ERROR)) + "\n");
    }
    manifest += name + " " + std::to_string(d.declaredFrames) + " " +
                std::to_string(d.frames.size()) + " " + std::to_string(a.plays) + " " +
                (wide ? "Format_RGBA64" : "Format_RGBA8888") + " " + std::to_string(d.width) + " " +
                std::to_string(d.height) + "\n";
    return d;
  }

  LibraryFrames add(const std::string &name, const Animation &a) {
    return add(name, a, encode_apng(a));
  }

  // A file without alpha whose canvas the format makes transparent somewhere.
  void add_transparent(const std::string &name, const Animation &a) {
    if (!zoetra::testing::has_transparent_pixel(add(name, a)))
      throw std::runtime_error(name + " shows no transparent pixel");
  }

  // A 16-bit file whose chunks before its first frame run past what a
  // sequential device keeps for a second open: DIR/NAME.png, with its frames
  // in 16 bits (DIR/NAME.frames) and in 8 (DIR/NAME.frames8). Not in the
  // manifest: its test reads it by name.
  void add_long_header(const std::string &name, const Animation &a) {
    Bytes png = encode_apng(a);
    for (const Chunk &c : list_chunks(png)) {
      if (c.type != "acTL") continue;
      const Bytes chunk = make_chunk("teSt", Bytes(1536 * 1024, 'x'));
      png.insert(png.begin() + static_cast<std::ptrdiff_t>(c.offset + 12 + c.length), chunk.begin(),
                 chunk.end());
      break;
    }
    const std::string base = dir + "/" + name;
    write_file(base + ".png", png);
    write_file(base + ".frames", zoetra::testing::joined(zoetra::testing::library_frames(
                                     base + ".png", ZOETRA_PIXELS_RGBA16)));
    write_file(base + ".frames8", zoetra::testing::joined(zoetra::testing::library_frames(
                                      base + ".png", ZOETRA_PIXELS_RGBA)));
  }

  // A file the library refuses at open, with the reason it gives.
  void add_refused(const std::string &name, const Bytes &bytes) {
    write_both(name, bytes);
    ApngOpenOptions options;
    apiApngInitOptions(&options, sizeof options);
    options.data = bytes.data();
    options.dataSize = bytes.size();
    ApngHandle *h = nullptr;
    const int32_t status = apiApngOpen(&options, &h);
    if (status == ZOETRA_OK) throw std::runtime_error("the library opens " + name);
    write_text(dir + "/" + name + ".reason", std::string(apiApngStatusText(status)) + "\n");
    manifest += name + " 0 0 0 - 0 0\n";
  }

  // Not a PNG: Qt's readers refuse it, without a word from the plugin.
  void add_not_png(const std::string &name, const Bytes &bytes) {
    write_both(name, bytes);
    manifest += name + " 0 0 0 - 0 0\n";
  }

  void add_still(const std::string &name, const Bytes &bytes) {
    write_both(name, bytes);
    manifest += name + " still 0 0 - 0 0\n";
  }
};

Animation with_plays(Animation a, uint32_t plays) {
  a.plays = plays;
  return a;
}

// Every delay 0: the frames must still come, in order.
Animation zero_delays_animation() {
  Animation a = rgba_animation(8);
  for (Frame &f : a.frames) f.delayNum = 0;
  return a;
}

// A delay of 0 between frames with their own: a zero-delay frame is never
// on screen, yet a jump to it must land on it.
Animation zero_delay_middle_animation() {
  Animation a = dispose_blend_animation(kDisposeNone, kBlendOver);
  a.frames[1].delayNum = 0;
  a.plays = 2;
  return a;
}

// Writes `value` big-endian at `at`.
void put32(Bytes &bytes, std::size_t at, uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The first chunk of `type`, with its data rewritten by `edit` and its
// checksum made good again: damage the checksum cannot catch.
template <typename Edit>
Bytes edit_chunk(Bytes png, const std::string &type, Edit edit) {
  for (const Chunk &c : list_chunks(png)) {
    if (c.type != type) continue;
    edit(png, c.offset + 8);
    fix_crc(png, c);
    return png;
  }
  throw std::runtime_error("no " + type + " chunk");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  try {
    Writer w{argv[1], ""};
    // One of each file layout. Those without alpha dispose their second
    // frame to BACKGROUND, which leaves the canvas transparent there.
    w.add("rgba8", rgba_animation(8));
    w.add("rgba16", rgba_animation(16));
    w.add("palette8_trns", palette_animation(8, true));
    w.add_transparent("palette4", palette_animation(4, false));
    w.add_transparent("rgb8", rgb_animation(8));
    w.add_transparent("rgb16", rgb_animation(16));
    w.add("rgb_trns", rgb_trns_animation());
    w.add("grey_alpha8", grey_alpha_animation(8));
    w.add("grey_trns", grey_trns_animation());
    w.add_transparent("grey8", grey_animation(8));
    w.add_transparent("grey1", grey_animation(1));
    w.add_transparent("grey4", grey_animation(4));
    w.add("interlaced", interlaced_animation());
    // Composition: translucent pixels over translucent ones, PREVIOUS, a
    // default image outside the animation.
    w.add("translucent_rgba", translucent_over_animation(6));
    w.add("translucent_grey", translucent_over_animation(4));
    w.add("dispose_previous_over", dispose_blend_animation(kDisposePrevious, kBlendOver));
    w.add("dispose_background_source", dispose_blend_animation(kDisposeBackground, kBlendSource));
    w.add("chained_previous", chained_previous_animation());
    w.add("hidden_default", hidden_default_image_animation());
    // Delays and play counts.
    w.add("mixed_delays", with_plays(mixed_delays_animation(), 1));
    w.add("thirds", with_plays(thirds_animation(), 3));
    w.add("zero_delays", with_plays(zero_delays_animation(), 2));
    w.add("zero_delay_middle", zero_delay_middle_animation());
    Animation longDelay = rgba_animation(8);
    longDelay.frames[1].delayNum = 65535;
    longDelay.frames[1].delayDen = 1;
    w.add("long_delay", longDelay);
    // Over 1 MB a frame: above the smallest allocation limit Qt 6 takes.
    Animation large;
    large.width = 600;
    large.height = 600;
    large.frames = {solid_frame(large, 600, 600, {10, 20, 30, 255}),
                    solid_frame(large, 600, 600, {30, 20, 10, 128})};
    w.add("large", large);
    w.add_long_header("long_header16", rgba_animation(16));
    // Damaged: good frames, then the error.
    const Animation damaged = rgba_animation(8);
    w.add("cut_in_frame2", damaged, truncated_in_frame(encode_apng(damaged), 2));
    w.add("bad_crc_in_frame1", damaged, bad_crc_in_frame(encode_apng(damaged), 1));
    w.add("header_only", damaged, header_only_apng(5, 4, 6, 8));
    // Refused at open: broken animation chunks, hostile declarations.
    w.add_refused("bad_sequence", bad_sequence_in_frame(encode_apng(damaged), 1));
    w.add_refused("huge_frame_count",
                  edit_chunk(encode_apng(damaged), "acTL",
                             [](Bytes &b, std::size_t data) { put32(b, data, 0x7FFFFFFF); }));
    w.add_refused("huge_canvas",
                  edit_chunk(encode_apng(damaged), "IHDR", [](Bytes &b, std::size_t data) {
                    put32(b, data, 1u << 20);
                    put32(b, data + 4, 1u << 20);
                  }));
    const Bytes apng = encode_apng(damaged);
    // Cut just after acTL's type: animated, but no frame to be had.
    w.add_refused("cut_in_header", Bytes(apng.begin(), apng.begin() + 45));
    const std::string text = "not a picture at all\n";
    w.add_not_png("not_png", Bytes(text.begin(), text.end()));
    // Still PNGs, for Qt's own reader.
    w.add_still("still", encode_still_png(rgba_animation(8)));
    w.add_still("still_grey", encode_still_png(grey_animation(8)));
    write_text(w.dir + "/manifest", w.manifest);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
