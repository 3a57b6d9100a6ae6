// Writes the animation the system-libpng test decodes, and the pictures a
// host must receive from it, so that the test itself needs no libpng.
//
// Usage: make_system_fixture ANIMATION.png EXPECTED.bin
#include <cstdio>
#include <exception>

#include "api/reference.h"
#include "catalog.h"

int main(int argc, char **argv) {
  using namespace zoetra::fixtures;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ANIMATION.png EXPECTED.bin\n", argv[0]);
    return 2;
  }
  try {
    // Frames at offsets, PREVIOUS disposal and translucent OVER blending:
    // every part of assembly that depends on libpng's APNG reading.
    const Animation animation = dispose_blend_animation(kDisposePrevious, kBlendOver);
    write_file(argv[1], encode_apng(animation));
    Bytes expected;
    for (const auto &canvas : zoetra::testing::reference::canvases(animation)) {
      expected.insert(expected.end(), canvas.begin(), canvas.end());
    }
    write_file(argv[2], expected);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
