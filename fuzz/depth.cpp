/*
 * Tallies, per process, how far fuzz inputs get: runs that opened, runs that delivered two or four
 * frames, and the distinct frame assembly states reached. Each call adds to one shared tally,
 * which is written out whole every 16384 runs and at normal exit. The overload taking file bytes
 * derives the expectation first, then passes it on.
 */
#include "depth.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace zoetra::fuzz {
namespace {

struct Counts {
  std::string target;
  uint64_t executions = 0;
  uint64_t opened = 0;
  uint64_t twoFrames = 0;
  uint64_t fourFrames = 0;
  std::set<uint32_t> states;
};

Counts &counts() {
  static Counts c;
  return c;
}

// One file per process in $ZOETRA_FUZZ_DEPTH_DIR (or the working
// directory), rewritten now and then and at exit, since libFuzzer may end a
// worker at any time.
void write_counts() {
  const Counts &c = counts();
  const char *dir = std::getenv("ZOETRA_FUZZ_DEPTH_DIR");
  const std::string path = std::string(dir != nullptr ? dir : ".") + "/" + c.target + "-" +
                           std::to_string(getpid()) + ".depth";
  const std::string temporary = path + ".new";
  std::FILE *file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return;
  std::fprintf(
      file, "executions %llu\nopened %llu\nframes2 %llu\nframes4 %llu\nstates",
      static_cast<unsigned long long>(c.executions), static_cast<unsigned long long>(c.opened),
      static_cast<unsigned long long>(c.twoFrames), static_cast<unsigned long long>(c.fourFrames));
  for (uint32_t state : c.states) std::fprintf(file, " %u", state);
  std::fprintf(file, "\n");
  std::fclose(file);
  // Renaming over the old file leaves the last complete tally in place if the process dies while
  // writing.
  std::rename(temporary.c_str(), path.c_str());
}

uint32_t effective_dispose(const Expectation &e, std::size_t frame) {
  const uint8_t dispose = e.controls[frame].dispose;
  // APNG treats dispose 2 (previous) on the first frame as 1 (background).
  return frame == 0 && dispose == 2 ? 1 : dispose;
}

uint32_t assembly_state(const Expectation &e, std::size_t frame) {
  const FrameControl &c = e.controls[frame];
  // 3 marks the first frame, as APNG dispose values stop at 2. With 4 channels, whole canvas and
  // the other fields 0, it packs to 4 + 24 + 256 = 284.
  const uint32_t before = frame == 0 ? 3 : effective_dispose(e, frame - 1);
  const bool whole = c.width == e.width && c.height == e.height;
  return e.channels | before << 3 | uint32_t{c.blend} << 5 | effective_dispose(e, frame) << 6 |
         uint32_t{whole} << 8 | uint32_t{e.blockKinds[frame]} << 9;
}

}  // namespace

void record_depth(const char *target, const Expectation &expected, bool opened,
                  int32_t framesDelivered) {
  Counts &c = counts();
  if (c.executions == 0) {
    c.target = target;
    // counts() ran above, so its static is destroyed only after this handler has run at exit.
    std::atexit(write_counts);
  }
  c.executions += 1;
  c.opened += opened ? 1 : 0;
  c.twoFrames += framesDelivered >= 2 ? 1 : 0;
  c.fourFrames += framesDelivered >= 4 ? 1 : 0;
  // With neither flag set, no states are recorded, though the run still counts.
  const std::size_t known = expected.wellFormed || expected.cutShort ? expected.decodable : 0;
  for (std::size_t i = 0; i < known && i < static_cast<std::size_t>(framesDelivered); ++i) {
    c.states.insert(assembly_state(expected, i));
  }
  if (c.executions % 16384 == 0) write_counts();
}

void record_depth(const char *target, const uint8_t *file, std::size_t size, bool opened,
                  int32_t framesDelivered) {
  record_depth(target, expect_frames(file, size, ZOETRA_PIXELS_FILE), opened, framesDelivered);
}

}  // namespace zoetra::fuzz
