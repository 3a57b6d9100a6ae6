// zoetra bench: how fast the library decodes a file, as compression and
// codec tools tell it: frames and megapixels a second, time a frame.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "animation.h"
#include "commands.h"

namespace zoetra_tool {

namespace {

const char kBenchHelp[] =
    "usage: zoetra bench [OPTIONS] FILE\n"
    "       zoetra bench [OPTIONS] --sample\n"
    "\n"
    "Decodes the file K times (5 without --runs), each time opening it, taking\n"
    "every frame as the library's own picture (apiApngReadNextFrameView, so no\n"
    "copy and no file written) and closing it, and tells the fastest: frames a\n"
    "second, megapixels of the whole picture a second, and milliseconds a\n"
    "frame. With --runs 1 it decodes once, to be timed from outside against\n"
    "other decoders.\n"
    "\n"
    "options:\n"
    "  --sample                 the built-in sample animation instead of FILE\n"
    "  --threads N              threads decoding (0: as many as the cores suit;\n"
    "                           1, the default: one)\n"
    "  --runs K                 decodes of the file (at least 1)\n"
    "  --trace                  keep the library's trace lines; they come\n"
    "                           first, a blank line, then the report\n";

struct Run {
  double seconds = 0;
  int32_t frames = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The time covers opening, decoding and closing, since all three happen between the two clock
// reads. steady_clock is used because it does not jump when the system time is set.
Run decode_once(const std::string &path, const Arguments &args) {
  const auto start = std::chrono::steady_clock::now();
  Run run;
  {
    // This inner block closes the file before the clock is read again; without it the close would
    // fall outside the measured time.
    Animation animation(path, args.threads, 0, args.trace);
    while (animation.decode_next()) ++run.frames;
    run.width = animation.width();
    run.height = animation.height();
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

std::string threads_text(int32_t threads) {
  if (threads == 0) return "threads as the cores suit";
  return std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

int run_bench(const Arguments &args) {
  const std::string &path = args.input;
  Run best;
  for (int32_t i = 0; i < args.runs; ++i) {
    const Run run = decode_once(path, args);
    // The first run is taken unconditionally: best starts at 0 seconds, which no later run could
    // beat.
    if (i == 0 || run.seconds < best.seconds) best = run;
  }
  if (args.trace) std::printf("\n");
  // A run too short for the clock to tell counts as one nanosecond, so the divisions below stay
  // finite.
  const double seconds = best.seconds > 0 ? best.seconds : 1e-9;
  // The cast comes first so that the whole product is in double: 100 frames of 5000x5000 are
  // 2,500,000,000 pixels, more than an int32_t holds, and give 2500 megapixels.
  const double megapixels = static_cast<double>(best.frames) * best.width * best.height / 1e6;
  std::printf("%s: %d frames of %dx%d, %s, fastest of %d %s\n", path.c_str(), best.frames,
              best.width, best.height, threads_text(args.threads).c_str(), args.runs,
              args.runs == 1 ? "run" : "runs");
  // For example, 50 frames of 200x100 in 0.01 s are 1 megapixel: 5000 frames/s, 100 megapixels/s
  // and 0.2 ms a frame.
  std::printf("  %.1f frames/s  %.1f megapixels/s  %.3f ms a frame  (%.3f ms in all)\n",
              best.frames / seconds, megapixels / seconds,
              best.frames > 0 ? seconds * 1e3 / best.frames : 0.0, seconds * 1e3);
  return kExitOk;
}

}  // namespace

// With a null output, parse wants FILE alone and refuses -y; the two flags make it refuse the
// timing options and accept --runs.
const Command kBenchCommand{"bench", kBenchHelp, nullptr, false, true, run_bench};

}  // namespace zoetra_tool
