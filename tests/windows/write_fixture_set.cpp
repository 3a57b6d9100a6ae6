// Writes the files the Windows builds are compared on with the Linux build:
// every catalogue fixture, damaged copies of some, time stamps past 2^32 us,
// and files that are refused (a still PNG, not a PNG, empty, a header only).
#include <cstdio>
#include <filesystem>
#include <string>

#include "catalog.h"

using namespace zoetra::fixtures;

namespace {

// Three frames; the second lasts 65,535 s, so that later time stamps pass
// 2^32 us (and 2^32 bytes of nothing else).
Animation long_delays() {
  Animation a;
  a.width = 4;
  a.height = 4;
  Frame f0 = solid_frame(a, 4, 4, {10, 20, 30, 255});
  Frame f1 = solid_frame(a, 2, 2, {200, 100, 0, 128});
  f1.x = 1;
  f1.y = 1;
  f1.blend = kBlendOver;
  f1.delayNum = 65535;
  f1.delayDen = 1;
  Frame f2 = solid_frame(a, 1, 1, {1, 2, 3, 255});
  f2.delayNum = 3;
  f2.delayDen = 100;
  a.frames = {f0, f1, f2};
  return a;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  const std::string dir = std::string(argv[1]) + "/";
  for (const NamedAnimation &fixture : all_fixtures()) {
    write_file(dir + fixture.name + ".png", encode_apng(fixture.animation));
  }
  write_file(dir + "long_delays.png", encode_apng(long_delays()));
  for (const char *name : {"rgba8", "palette8_trns", "dispose_previous_blend_over"}) {
    const Bytes png = read_file(dir + name + ".png");
    write_file(dir + name + "-truncated.png", truncated_in_frame(png, 1));
    write_file(dir + name + "-bad-crc.png", bad_crc_in_frame(png, 2));
    write_file(dir + name + "-bad-sequence.png", bad_sequence_in_frame(png, 1));
  }
  write_file(dir + "header-only.png", header_only_apng(64, 64, 6, 8));
  write_file(dir + "still.png", encode_still_png(rgb_animation(8)));
  write_file(dir + "not-png.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G', '\n'});
  write_file(dir + "empty.png", Bytes{});
  return 0;
}
