// A host that has already loaded the system's libpng (which has no APNG
// support) loads libzoetra.so: the library must keep using its own libpng
// and decode animations exactly as in any other host.
//
// Usage: system_libpng_test ANIMATION.png EXPECTED.bin  (from make_system_fixture)
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "zoetra.h"

#ifndef ZOETRA_LIBRARY_PATH
#error "ZOETRA_LIBRARY_PATH must name the built libzoetra.so"
#endif

namespace {

// Failed checks are counted and the run goes on, so one run can report several; main turns the
// count into the exit status.
int failures = 0;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

// A file that cannot be opened gives an empty vector, which the size check in main then reports.
std::vector<uint8_t> read_bytes(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename Function>
Function resolve(void *library, const char *name) {
  // A missing name is counted and yields a null pointer; main resolves all the names before it
  // stops, so every missing export is listed.
  void *symbol = dlsym(library, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "FAILED: libzoetra.so does not export %s\n", name);
    ++failures;
  }
  Function function = nullptr;
  // Copies the pointer's bytes, since dlsym returns an object pointer and C++ does not guarantee a
  // cast from that to a function pointer.
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ANIMATION.png EXPECTED.bin\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> expected = read_bytes(argv[2]);

  // Must come before libzoetra.so is loaded: RTLD_GLOBAL offers these png_ symbols to libraries
  // loaded later, which is the clash the test sets up.
  void *systemPng = dlopen("libpng16.so.16", RTLD_NOW | RTLD_GLOBAL);
  if (systemPng == nullptr) {
    std::fprintf(stderr, "FAILED: the system's libpng16.so.16 does not load: %s\n", dlerror());
    return 1;
  }
  // Proves the premise: this libpng could not read APNG frames itself.
  check(dlsym(systemPng, "png_create_read_struct") != nullptr, "system libpng is libpng");
  check(dlsym(systemPng, "png_read_frame_head") == nullptr, "system libpng has no APNG reading");

  void *zoetra = dlopen(ZOETRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (zoetra == nullptr) {
    std::fprintf(stderr, "FAILED: %s does not load: %s\n", ZOETRA_LIBRARY_PATH, dlerror());
    return 1;
  }
  const auto load = resolve<decltype(&apiApngLoad)>(zoetra, "apiApngLoad");
  const auto width = resolve<decltype(&apiApngGetWidth)>(zoetra, "apiApngGetWidth");
  const auto height = resolve<decltype(&apiApngGetHeight)>(zoetra, "apiApngGetHeight");
  const auto pitch = resolve<decltype(&apiApngGetPitch)>(zoetra, "apiApngGetPitch");
  const auto frames = resolve<decltype(&apiApngGetFrames)>(zoetra, "apiApngGetFrames");
  const auto bgra = resolve<decltype(&apiApngSetBGRAFormat)>(zoetra, "apiApngSetBGRAFormat");
  const auto next = resolve<decltype(&apiApngReadNextFrame)>(zoetra, "apiApngReadNextFrame");
  const auto seek = resolve<decltype(&apiApngSeekFrame)>(zoetra, "apiApngSeekFrame");
  const auto total = resolve<decltype(&apiApngGetTotalTime)>(zoetra, "apiApngGetTotalTime");
  const auto close = resolve<decltype(&apiApngClose)>(zoetra, "apiApngClose");
  // None of the pointers may be called before this, as any of them could be null.
  if (failures != 0) return 1;
  check(bgra(nullptr) == ZOETRA_BGRA_NULL_HANDLE, "apiApngSetBGRAFormat resolved");

  ApngHandle *handle = load(argv[1], 0, nullptr, nullptr);
  if (handle == nullptr) {
    std::fprintf(stderr, "FAILED: apiApngLoad refused the animation\n");
    return 1;
  }
  // Six pixels of four bytes make the pitch of 24, and six such rows the 144 bytes of a picture.
  check(width(handle) == 6 && height(handle) == 6 && pitch(handle) == 24, "geometry 6x6 RGBA");
  check(frames(handle) == 3, "three frames");
  const std::size_t pictureBytes = 6 * 24;
  check(expected.size() == 3 * pictureBytes, "expected pictures present");

  // The second pass shows that the rewind restores the first frame. The failure count guards the
  // loop too: with too few expected bytes, memcmp would read past their end.
  for (int pass = 0; pass < 2 && failures == 0; ++pass) {
    for (std::size_t i = 0; i < 3; ++i) {
      std::vector<uint8_t> picture(pictureBytes);
      int32_t size = static_cast<int32_t>(pictureBytes);
      int64_t pts = 0;
      check(next(handle, picture.data(), &size, &pts, 0) == ZOETRA_OK, "frame delivered");
      check(std::memcmp(picture.data(), expected.data() + i * pictureBytes, pictureBytes) == 0,
            "frame pixels as expected");
      // A time stamp marks the frame's end: 100000, 200000, then 300000.
      check(pts == static_cast<int64_t>(i + 1) * 100000, "frame time stamp");
    }
    std::vector<uint8_t> picture(pictureBytes);
    int32_t size = static_cast<int32_t>(pictureBytes);
    // The fourth read must report the end, here with no place given for a time stamp.
    check(next(handle, picture.data(), &size, nullptr, 0) == ZOETRA_END, "end after three frames");
    check(seek(handle) == ZOETRA_OK, "rewind");
  }
  check(close(handle) == ZOETRA_OK, "close");
  // Takes the path and not the handle, so it works after the close; the total is 264000.
  check(total(argv[1]) == 3 * 88000, "total time");

  // Unloading comes last because the resolved functions point into the library.
  dlclose(zoetra);
  dlclose(systemPng);
  if (failures == 0) std::printf("system libpng test passed\n");
  return failures == 0 ? 0 : 1;
}
