// zoetra info: geometry, frame count, the file's own duration, the nominal
// total and the file's loop count, time stamps.
#include <cstdio>
#include <string>
#include <vector>

#include "animation.h"
#include "commands.h"
#include "progress.h"

namespace zoetra_tool {

namespace {

const char kInfoHelp[] =
    "usage: zoetra info [OPTIONS] FILE\n"
    "       zoetra info [OPTIONS] --sample\n"
    "\n"
    "Prints the width, height, channels (bytes a pixel: 1 grey, 2 grey+alpha,\n"
    "3 RGB, 4 RGBA), pitch (bytes a row), the frame count, the duration from\n"
    "the file's own delays (apiApngGetDuration), the nominal total as\n"
    "apiApngGetTotalTime reports it (88,000 us a frame, whatever the file\n"
    "says), how many times the animation plays (apiApngGetLoopCount), and one\n"
    "line per frame, numbered from 1, with its time stamp (where it ends) and\n"
    "delay from the file's own delays.\n"
    "\n"
    "options:\n"
    "  --sample                 the built-in sample animation instead of FILE\n"
    "  --trace                  keep the library's trace lines; they come\n"
    "                           first, a blank line, then the report\n";

int run_info(const Arguments &args) {
  const std::string &path = args.input;
  // Opened outside the try below, so a file refused at opening ends the command without a report.
  // Damage met later still gets one.
  Animation animation(path, args.threads, 0, args.trace);
  // Both values are read before any frame is decoded, so they can be shown even when decoding
  // fails partway.
  const int64_t duration = animation.duration();
  const int32_t loops = animation.loop_count();

  std::vector<int64_t> stamps;
  std::string damage;
  {
    Progress progress("decoding frame", args.trace);
    int64_t pts = 0;
    // Damage is kept as text instead of ending the command here. The stamps gathered so far stay
    // valid: if the fourth frame fails, three lines are still printed before the error.
    try {
      for (;;) {
        progress.before_frame();
        if (!animation.next(0, pts)) break;
        stamps.push_back(pts);
        progress.show(static_cast<int32_t>(stamps.size()), animation.frames());
      }
    } catch (const ToolError &e) {
      damage = e.message;
    }
  }

  // apiApngGetTotalTime's nominal total, whose only condition is a first
  // frame that decodes: it opens the file again and prints its own trace
  // line, so the tool works it out from its own frames.
  const int64_t total = stamps.empty() ? 0 : int64_t{animation.frames()} * kNominalFrameDuration;
  if (args.trace) std::printf("\n");
  std::printf("%s\n", path.c_str());
  std::printf("  width     %d\n", animation.width());
  std::printf("  height    %d\n", animation.height());
  std::printf("  channels  %d\n", animation.channels());
  std::printf("  pitch     %d\n", animation.pitch());
  std::printf("  frames    %d\n", animation.frames());
  std::printf("  duration  %lld us (the file's delays, apiApngGetDuration)\n",
              static_cast<long long>(duration));
  std::printf("  nominal   %lld us (88,000 us a frame, apiApngGetTotalTime)\n",
              static_cast<long long>(total));
  if (loops == 0) {
    std::printf("  plays     forever (apiApngGetLoopCount 0)\n");
  } else {
    std::printf("  plays     %d time%s (apiApngGetLoopCount)\n", loops, loops == 1 ? "" : "s");
  }
  std::printf("  frame  time stamp (us)  delay (us)\n");
  // A stamp tells where a frame ends, so its delay is the difference from the stamp before,
  // starting from 0: stamps 100000 and 250000 give delays 100000 and 150000.
  int64_t previous = 0;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    std::printf("  %5zu  %15lld  %10lld\n", i + 1, static_cast<long long>(stamps[i]),
                static_cast<long long>(stamps[i] - previous));
    previous = stamps[i];
  }
  // Pushes the report out before fail ends the command, so that it is not lost or placed after the
  // error message when output is buffered.
  std::fflush(stdout);
  // The exit code still tells of the damage, although the report was printed.
  if (!damage.empty()) fail(kExitDamaged, damage);
  return kExitOk;
}

}  // namespace

// No output, timing or runs: parse accepts FILE or --sample with --threads, --trace and help, and
// calls anything else unknown or unexpected.
const Command kInfoCommand{"info", kInfoHelp, nullptr, false, false, run_info};

}  // namespace zoetra_tool
