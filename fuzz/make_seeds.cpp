// Writes the fuzzer's seed corpus: every catalogue fixture with a few
// choices of calls in front, and some of them damaged on purpose.
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "catalog.h"

using namespace zoetra::fixtures;

namespace {

// Choices of calls, in the fuzz target's leading bytes: plain reading;
// pre-roll with a stop callback, B,G,R,A later, total time, rewinds, then
// seeks, views and copies in turn, in R,G,B,A of 16 bits; close early,
// small-buffer probe, fixed durations, reads past the end, views first,
// premultiplied; memory input with seeks, in R,G,B,A; views and copies in
// turn, copying only what changed, rewinds and seeks, premultiplied
// B,G,R,A.
const Bytes kOptionVariants[] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x1B, 0x05, 0x32, 0x01, 0x07, 0x2A, 0x11, 0x05},
    {0x74, 0x00, 0x20, 0x03, 0x0D, 0x10, 0x00, 0x03},
    {0x04, 0x00, 0x00, 0x00, 0x01, 0x0F, 0x5A, 0x01},
    {0x00, 0x00, 0x00, 0x00, 0x02, 0x76, 0x33, 0x04},
};

void write_seed(const std::filesystem::path &dir, const std::string &name, const Bytes &options,
                const Bytes &png) {
  Bytes seed = options;
  seed.insert(seed.end(), png.begin(), png.end());
  write_file((dir / name).string(), seed);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const NamedAnimation &fixture : all_fixtures()) {
    const Bytes png = encode_apng(fixture.animation);
    for (std::size_t v = 0; v < std::size(kOptionVariants); ++v) {
      write_seed(dir, fixture.name + "-" + std::to_string(v), kOptionVariants[v], png);
    }
    const std::size_t last = fixture.animation.frames.size() - 1;
    write_seed(dir, fixture.name + "-truncated", kOptionVariants[1], truncated_in_frame(png, last));
    write_seed(dir, fixture.name + "-truncated-seeks", kOptionVariants[3],
               truncated_in_frame(png, last));
    write_seed(dir, fixture.name + "-bad-crc", kOptionVariants[0], bad_crc_in_frame(png, last));
    write_seed(dir, fixture.name + "-bad-sequence", kOptionVariants[2],
               bad_sequence_in_frame(png, last));
  }
  write_seed(dir, "header-only", kOptionVariants[0], header_only_apng(64, 64, 6, 8));
  return 0;
}
