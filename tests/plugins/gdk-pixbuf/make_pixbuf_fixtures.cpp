// Writes the files the gdk-pixbuf loader's tests load, and what the loader
// must deliver for each: the library's own frames in its R,G,B,A layout, as
// the loader's pixbufs hold them, and each frame's delay as the file gives
// it.
//
// Usage: make_pixbuf_fixtures DIR
// DIR/manifest lists one file a line: NAME KIND ..., where KIND is
//   animated FRAMES GOOD_FRAMES PLAYS WIDTH HEIGHT CHANNELS (GOOD_FRAMES <
//            FRAMES for a file damaged at frame GOOD_FRAMES; CHANNELS 4, as
//            the pixbuf has them); DIR/NAME.delays holds each frame's delay
//            in microseconds a line, DIR/NAME.frames the good frames one after
//            the other, rows without padding; beyond_sniff likewise, for an
//            animation whose acTL lies beyond the first 4096 bytes;
//   still    WIDTH HEIGHT CHANNELS: a PNG the loader leaves to gdk-pixbuf's own
//            PNG loader, its picture in DIR/NAME.frames;
//   refused  CODE: a file no loader shows, with the GdkPixbufError code the
//            loader gives it;
//   table    as_png | CODE TEXT: a file of the suite's table of refusals, to
//            be loaded by format name: one that gdk-pixbuf's own PNG loader
//            must load as it loads it alone, or the error the loader gives,
//            whose message holds the library's TEXT.
// Every file is written twice, as NAME.png and as NAME.apng.
#include <zoetra.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog.h"
#include "expected_frames.h"
#include "refused_files.h"

namespace {

using namespace zoetra::fixtures;
using zoetra::testing::delay_us;
using zoetra::testing::library_frames;
using zoetra::testing::LibraryFrames;
using zoetra::testing::write_text;

// gdk-pixbuf's error codes (GdkPixbufError) the loader gives.
enum { kCorruptImage = 0, kInsufficientMemory = 1, kUnknownType = 3 };

struct Writer {
  std::string dir;
  std::string manifest;

  void write_both(const std::string &name, const Bytes &bytes) {
    write_file(dir + "/" + name + ".png", bytes);
    write_file(dir + "/" + name + ".apng", bytes);
  }

  // An animation; `bytes` may be damaged, and the manifest tells how many
  // frames the library delivers before the damage.
  LibraryFrames animated(const std::string &name, const Animation &a, const Bytes &bytes,
                         const std::string &kind = "animated") {
    write_both(name, bytes);
    std::string delays;
    for (const Frame &f : a.frames) delays += std::to_string(delay_us(f)) + "\n";
    write_text(dir + "/" + name + ".delays", delays);
    const LibraryFrames p = library_frames(dir + "/" + name + ".png", ZOETRA_PIXELS_RGBA);
    write_file(dir + "/" + name + ".frames", zoetra::testing::joined(p));
    manifest += name + " " + kind + " " + std::to_string(a.frames.size()) + " " +
                std::to_string(p.frames.size()) + " " + std::to_string(a.plays) + " " +
                std::to_string(p.width) + " " + std::to_string(p.height) + " " +
                std::to_string(p.pixelBytes) + "\n";
    return p;
  }

  LibraryFrames animated(const std::string &name, const Animation &a) {
    return animated(name, a, encode_apng(a));
  }

  // A file without alpha whose canvas the format makes transparent somewhere.
  void transparent(const std::string &name, const Animation &a) {
    if (!zoetra::testing::has_transparent_pixel(animated(name, a)))
      throw std::runtime_error(name + " shows no transparent pixel");
  }

  // A PNG shown as a still: its image data is the first frame's picture
  // (of an R,G,B,A animation with no hidden default image, which
  // gdk-pixbuf's own PNG loader gives as R,G,B,A too).
  void still(const std::string &name, const Animation &a, const Bytes &bytes) {
    write_both(name, bytes);
    const std::string apng = dir + "/" + name + ".source.png";
    write_file(apng, encode_apng(a));
    const LibraryFrames p = library_frames(apng, ZOETRA_PIXELS_RGBA);
    write_file(dir + "/" + name + ".frames", p.frames.at(0));
    std::remove(apng.c_str());
    manifest += name + " still " + std::to_string(p.width) + " " + std::to_string(p.height) + " " +
                std::to_string(p.pixelBytes) + "\n";
  }

  void refused(const std::string &name, const Bytes &bytes, int code) {
    write_both(name, bytes);
    manifest += name + " refused " + std::to_string(code) + "\n";
  }

  // A file the library refuses with `status`: still PNGs and animations
  // that break the layout rules go to gdk-pixbuf's own PNG loader.
  void table(const std::string &description, const Bytes &bytes, int32_t status) {
    std::string name = "table_";
    for (char c : description) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    write_file(dir + "/" + name + ".apng", bytes);
    switch (status) {
      case ZOETRA_OPEN_NOT_PNG: manifest += name + " table " + std::to_string(kUnknownType); break;
      case ZOETRA_OPEN_STILL_PNG:
      case ZOETRA_OPEN_ACTL_REPEATED:
      case ZOETRA_OPEN_ACTL_AFTER_IMAGE:
      case ZOETRA_OPEN_BAD_FRAME_COUNT:
      case ZOETRA_OPEN_BAD_PLAY_COUNT:
      case ZOETRA_OPEN_FRAME_COUNT_MISMATCH:
      case ZOETRA_OPEN_CHUNK_BEFORE_HEADER:
      case ZOETRA_OPEN_BAD_SEQUENCE:
      case ZOETRA_OPEN_FRAME_WITHOUT_DATA:
      case ZOETRA_OPEN_DATA_WITHOUT_FRAME:
      case ZOETRA_OPEN_FRAME_OUTSIDE_CANVAS:
      case ZOETRA_OPEN_BAD_DISPOSE_OP:
      case ZOETRA_OPEN_BAD_BLEND_OP:
      case ZOETRA_OPEN_FIRST_FRAME_NOT_CANVAS: manifest += name + " table as_png\n"; return;
      case ZOETRA_OPEN_OVER_PIXEL_LIMIT:
      case ZOETRA_OPEN_OVER_FRAME_LIMIT:
      case ZOETRA_OPEN_OVER_BYTE_LIMIT:
      case ZOETRA_OPEN_PICTURE_TOO_LARGE:
        manifest += name + " table " + std::to_string(kInsufficientMemory);
        break;
      default: manifest += name + " table " + std::to_string(kCorruptImage); break;
    }
    manifest += std::string(" ") + apiApngStatusText(status) + "\n";
  }
};

// Four frames whose delays are all 0, played twice.
Animation zero_delays_animation() {
  Animation a = rgba_animation(8);
  a.frames.push_back(pattern_frame(a, a.width, a.height, 7));
  for (Frame &f : a.frames) f.delayNum = 0;
  a.plays = 2;
  return a;
}

// The longest delay a file can give (65535 s), then a short one; once.
Animation longest_delay_animation() {
  Animation a = rgb_animation(8);
  a.frames.resize(2);
  a.frames[0].delayNum = 65535;
  a.frames[0].delayDen = 1;
  a.plays = 1;
  return a;
}

// One frame: an animation that is a still picture.
Animation single_frame_animation() {
  Animation a = rgba_animation(8);
  a.frames.resize(1);
  return a;
}

// 64x48 opaque R,G,B for eog's window: a solid first frame, then a
// patterned sub-frame over it, 3 s each, forever; whenever the screen is
// looked at, one of the two is on it.
Animation screen_animation() {
  Animation a;
  a.width = 64;
  a.height = 48;
  a.colorType = 2;
  Frame first = solid_frame(a, 64, 48, {200, 30, 40});
  first.delayNum = 3;
  first.delayDen = 1;
  Frame second = pattern_frame(a, 32, 24, 5);
  second.x = 16;
  second.y = 12;
  second.delayNum = 3;
  second.delayDen = 1;
  a.frames = {first, second};
  return a;
}

// A text chunk of `text_bytes` after IHDR, which moves acTL that far back.
Bytes with_text_before_actl(const Bytes &png, std::size_t text_bytes) {
  Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
  text.resize(text.size() + text_bytes, 'x');
  const std::size_t after_ihdr = 8 + 25;
  Bytes out(png.begin(), png.begin() + after_ihdr);
  const Bytes chunk = make_chunk("tEXt", text);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + after_ihdr, png.end());
  return out;
}

// Bytes after IEND, as some writers and downloads leave them: another
// animation, then a run of 0xFF longer than gdk-pixbuf's pieces.
Bytes with_bytes_after_iend(const Bytes &png) {
  Bytes out = png;
  const Bytes other = encode_apng(rgb_animation(8));
  out.insert(out.end(), other.begin(), other.end());
  out.insert(out.end(), 70000, 0xFF);
  return out;
}

// acTL's frame count replaced (checksum fixed up).
Bytes with_declared_frames(Bytes png, uint32_t frames) {
  for (const Chunk &c : list_chunks(png)) {
    if (c.type != "acTL") continue;
    for (unsigned i = 0; i < 4; ++i)
      png[c.offset + 8 + i] = static_cast<uint8_t>(frames >> (24 - 8 * i));
    fix_crc(png, c);
  }
  return png;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  try {
    Writer w{argv[1], ""};
    // Each file layout: R,G,B,A; R,G,B; grey+alpha and grey; grey below 8
    // bits; palette with alpha. Those without alpha dispose their second
    // frame to BACKGROUND, which leaves the canvas transparent there.
    w.animated("rgba8", rgba_animation(8));
    w.transparent("rgb8", rgb_animation(8));
    w.animated("grey_alpha8", grey_alpha_animation(8));
    w.transparent("grey8", grey_animation(8));
    w.transparent("grey1", grey_animation(1));
    w.animated("palette8_trns", palette_animation(8, true));
    w.animated("interlaced", interlaced_animation());
    // Frames whose changed rectangles the iterator copies: each dispose op.
    w.animated("previous_over", dispose_blend_animation(kDisposePrevious, kBlendOver));
    w.animated("background_source", dispose_blend_animation(kDisposeBackground, kBlendSource));
    w.animated("chained_previous", chained_previous_animation());
    w.animated("hidden_default", hidden_default_image_animation());
    w.animated("timeline", zoetra::testing::timeline_animation(6, 4, 1, 3));
    w.animated("zero_delays", zero_delays_animation());
    w.animated("longest_delay", longest_delay_animation());
    w.animated("single_frame", single_frame_animation());
    w.animated("screen", screen_animation());
    const Animation damaged = rgba_animation(8);
    // gdk-pixbuf sniffs 4096 bytes: acTL just within them, and beyond them.
    const Animation rgba = rgba_animation(8);
    w.animated("actl_within_sniff", rgba, with_text_before_actl(encode_apng(rgba), 4000));
    w.animated("actl_beyond_sniff", rgba, with_text_before_actl(encode_apng(rgba), 4060),
               "beyond_sniff");
    w.animated("bytes_after_iend", rgba, with_bytes_after_iend(encode_apng(rgba)));
    w.animated("cut", damaged, truncated_in_frame(encode_apng(damaged), 2));
    w.animated("bad_crc", damaged, bad_crc_in_frame(encode_apng(damaged), 1));
    // A download stopped halfway: cut in the 11th frame's image data.
    const Animation download = zoetra::testing::recording_animation(64, 48, 20);
    w.animated("partial_download", download, truncated_in_frame(encode_apng(download), 10));

    // PNGs that are no animation for Zoetra: shown as stills.
    w.still("still", rgba_animation(8), encode_still_png(rgba_animation(8)));
    w.still("bad_sequence", rgba_animation(8), bad_sequence_in_frame(encode_apng(damaged), 1));

    w.refused("first_frame_damaged", bad_crc_in_frame(encode_apng(damaged), 0), kCorruptImage);
    w.refused("header_only", header_only_apng(5, 4, 6, 8), kCorruptImage);
    w.refused("huge_canvas", header_only_apng(100000, 100000, 6, 8), kInsufficientMemory);
    w.refused("huge_frame_count", with_declared_frames(encode_apng(damaged), 0x7fffffff),
              kInsufficientMemory);
    const std::string text = "not a picture at all\n";
    w.refused("not_png", Bytes(text.begin(), text.end()), kUnknownType);
    for (const auto &file : zoetra::testing::refused_files())
      w.table(file.name, file.bytes, file.status);
    write_text(w.dir + "/manifest", w.manifest);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
