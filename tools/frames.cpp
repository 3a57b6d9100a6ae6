// zoetra frames: every delivered picture as a PNG file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "animation.h"
#include "commands.h"
#include "outputs.h"
#include "png_output.h"
#include "progress.h"

namespace zoetra_tool {

namespace {

const char kFramesHelp[] =
    "usage: zoetra frames [OPTIONS] FILE DIR\n"
    "       zoetra frames [OPTIONS] --sample DIR\n"
    "\n"
    "Writes every delivered frame, the whole picture after it, as\n"
    "DIR/frame-0001.png, frame-0002.png, ... (grey, grey+alpha, RGB or RGBA as\n"
    "the file delivers them), numbered from 1. DIR is created if it does not\n"
    "exist. A frame file that exists already is written over only with -y,\n"
    "and FILE never.\n"
    "\n"
    "options:\n"
    "  --sample                 the built-in sample animation instead of FILE\n"
    "  -y, --overwrite          write over frame files that exist already\n"
    "  --start MICROSECONDS     start at this time on the file's own timeline\n"
    "                           (its delays): the first file written is the frame\n"
    "                           on screen then (apiApngSeekTime); time stamps stay\n"
    "                           those of a playthrough from the start\n"
    "  --nominal-start MICROSECONDS\n"
    "                           open at this start time on the nominal timeline\n"
    "                           of apiApngLoad: frames are skipped at 88,000 us a\n"
    "                           frame until one reaches it, and the first file\n"
    "                           written is the frame after it\n"
    "  --duration MICROSECONDS  give every frame this duration (time stamps\n"
    "                           n x MICROSECONDS) instead of the file's delays;\n"
    "                           0, as without it, keeps the file's delays\n"
    "  --bgra                   ask for B,G,R(,A) pixels; the files hold the bytes\n"
    "                           as delivered, so red and blue appear exchanged\n"
    "  --trace                  keep the library's trace lines; they come\n"
    "                           first, a blank line, then the report\n";

// A directory that exists already is no error for create_directory, hence the separate
// is_directory test. Just the last level is created: for "a/b", "a" must exist.
void make_directory(const std::string &dir) {
  std::error_code error;
  std::filesystem::create_directory(dir, error);
  if (!error && std::filesystem::is_directory(dir, error)) return;
  fail(kExitOutput, dir + ": cannot create the directory" + (error ? ": " + error.message() : ""));
}

// Four digits is a minimum, not a limit: 7 gives frame-0007.png and 12345 gives frame-12345.png.
// Even a 20-digit number fits, taking 31 of the 32 bytes with its null.
std::string frame_name(std::size_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04zu.png", number);
  return name;
}

int run_frames(const Arguments &args) {
  const std::string &dir = args.output;
  const std::string &path = args.input;
  // Opening and seeking come before the output checks because either may skip frames, and
  // remaining() sets how many names are checked.
  Animation animation(path, args.threads, args.nominalStart, args.trace);
  if (args.bgra) animation.deliver_bgra();
  if (args.start > 0) animation.seek(args.start);
  // Every file it may write, before the first is.
  check_output_directory(dir, path);
  // With 10 frames and 3 skipped, frame-0001.png to frame-0007.png are checked. A name refused at
  // the end of the range thus stops the command before any picture is written. The names must be
  // built just as in the writing loop.
  for (int32_t n = 1; n <= animation.remaining(); ++n) {
    check_output_file(dir + "/" + frame_name(static_cast<std::size_t>(n)), path, args.overwrite);
  }
  // Created after the checks, so a refused command leaves no new directory behind.
  make_directory(dir);

  std::vector<std::pair<std::string, int64_t>> written;
  {
    Progress progress("writing frame", args.trace);
    int64_t pts = 0;
    for (;;) {
      progress.before_frame();
      // A duration of 0 keeps the file's own delays. next fills both picture() and pts, so the
      // picture must be written before the following call replaces it.
      if (!animation.next(args.duration, pts)) break;
      // Numbers count the files written, not the frames of the animation: if 3 frames were
      // skipped, frame-0001.png holds the fourth.
      const std::string name = frame_name(written.size() + 1);
      write_png(dir + "/" + name, animation.picture(), animation.width(), animation.height(),
                animation.channels());
      // Added after write_png returns, so the report lists files whose writing succeeded.
      written.emplace_back(name, pts);
      progress.show(static_cast<int32_t>(written.size()), animation.remaining());
    }
  }
  if (args.trace) std::printf("\n");
  std::printf("%s: %zu frames written to %s\n", path.c_str(), written.size(), dir.c_str());
  // The list waits until decoding is over, which keeps it in one piece below the trace lines and
  // the progress display.
  for (const auto &[name, pts] : written) {
    std::printf("  %s  %lld us\n", name.c_str(), static_cast<long long>(pts));
  }
  return kExitOk;
}

}  // namespace

// "DIR" makes parse want a second plain argument, name it when it is missing, and accept -y. The
// flags allow the timing options and refuse --runs.
const Command kFramesCommand{"frames", kFramesHelp, "DIR", true, false, run_frames};

}  // namespace zoetra_tool
