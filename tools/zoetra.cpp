// zoetra: a command-line host of libzoetra. It reports an APNG file's
// geometry and time stamps, writes its frames as PNG files and draws a
// contact sheet, using only the library's public interface (and libpng's
// simplified writer for the PNG output). Each command lives in a file of
// its own.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "tool.h"

namespace {

using namespace zoetra_tool;

const char kToolHelp[] =
    "usage: zoetra COMMAND [OPTIONS] FILE ...\n"
    "       zoetra COMMAND [OPTIONS] --sample ...\n"
    "       zoetra --version\n"
    "\n"
    "Decodes an animated PNG (APNG) frame by frame with libzoetra. --sample\n"
    "stands for FILE to use the built-in sample animation.\n"
    "\n"
    "commands:\n"
    "  info   FILE              geometry, frame count, duration, nominal total,\n"
    "                           plays, time stamps\n"
    "  frames [OPTIONS] FILE DIR\n"
    "                           every delivered frame as DIR/frame-0001.png ...\n"
    "  sheet  FILE OUT.png      a contact sheet of the frames\n"
    "  bench  [OPTIONS] FILE    decodes the file (writing nothing) and tells\n"
    "                           frames and megapixels a second, time a frame\n"
    "\n"
    "  zoetra COMMAND --help    tells more about a command\n"
    "\n"
    "Every command takes --threads N: N threads decode (N - 1 of them ahead of\n"
    "the one that composes the frames), 0 as many as the machine's cores suit;\n"
    "1, the default, decodes on one thread. The frames are the same.\n"
    "\n"
    "frames and sheet write over a file that exists already only with -y\n"
    "(--overwrite), and over FILE never, whatever name it goes by.\n"
    "\n"
    "Standard output holds the tool's report only. The library's own trace\n"
    "lines (one for every frame it decodes) are printed only with --trace;\n"
    "they then come first, and a blank line separates the report.\n"
    "Errors go to standard error. When standard error is a terminal, long\n"
    "work shows a progress line there. Frames are numbered from 1.\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  wrong usage\n"
    "  2  the file is missing or cannot be read\n"
    "  3  the file is not a PNG file\n"
    "  4  the file is a still PNG (no animation)\n"
    "  5  the animation is damaged (its header, or a frame part-way through)\n"
    "  6  the --start or --nominal-start time lies beyond the last frame\n"
    "  7  an output cannot be written, exists already (without -y), or is FILE\n"
    "  8  not enough memory for the file's picture\n"
    "  9  the file passes a limit a desktop host sets: picture size, frame\n"
    "     count or memory (apiApngInitOptions' defaults)\n";

const Command *find_command(const std::string &name) {
  for (const Command *c : {&kInfoCommand, &kFramesCommand, &kSheetCommand, &kBenchCommand}) {
    if (name == c->name) return c;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
  // Standard output (the report, and the library's trace lines with
  // --trace) carries the same bytes as on Linux: "\n" alone, not the C
  // runtime's "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const std::string name = argc > 1 ? argv[1] : "";
  try {
    if (name.empty() || name == "--help" || name == "-h" || name == "help") {
      std::fputs(kToolHelp, name.empty() ? stderr : stdout);
      return name.empty() ? kExitUsage : kExitOk;
    }
    if (name == "--version") return print_version();
    const Command *command = find_command(name);
    if (command == nullptr)
      fail(kExitUsage, "unknown command " + name + " (zoetra --help lists them)");
    const Arguments args = parse(argc - 2, argv + 2, *command);
    if (args.help) {
      std::fputs(command->help, stdout);
      return kExitOk;
    }
    return command->run(args);
  } catch (const ToolError &e) {
    std::fflush(stdout);
    std::fprintf(stderr, "zoetra: %s\n", e.message.c_str());
    return e.code;
  }
}
