/*
 * Turns a command's argument list into an Arguments value, or ends in fail with a message that
 * says what was wrong. One pass reads options and collects plain arguments; which options count
 * depends on the Command's output, takesTiming and takesRuns. Numbers go through two checked
 * parsers that refuse trailing text and values out of range. After the pass, the plain arguments
 * are matched by position against those the command wants, and the built-in sample, found relative
 * to the running executable, can stand in for the first. The code counts on fail not returning.
 */
#include "arguments.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace zoetra_tool {

namespace {

std::filesystem::path executable_path() {
#if defined(_WIN32)
  wchar_t exe[32768];
  // n leaves out the terminating null, so the string below is built from exactly n characters.
  const DWORD n = GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
  return std::filesystem::path(std::wstring(exe, n));
#else
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored);
#endif
}

// The sample sits at the same place relative to the tool in the build tree
// and where both are installed.
std::string sample_path() {
  const std::filesystem::path path =
      executable_path().parent_path() / std::filesystem::path(ZOETRA_SAMPLE_FROM_BINDIR);
  std::error_code error;
  // canonical resolves the ".." parts and links, and gives an error when the target does not
  // exist, so this one call is also the existence check.
  const std::filesystem::path found = std::filesystem::canonical(path, error);
  if (error) {
    fail(kExitMissing, "the built-in sample is missing (looked for " + path.string() + ")");
  }
  return found.string();
}

// `negative` tells, after "--option VALUE: ", why a negative value is refused.
int64_t parse_microseconds(const std::string &option, const char *text, const char *negative) {
  if (text == nullptr) fail(kExitUsage, option + " needs a number of microseconds");
  const std::string shown = option + " " + text;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  char *end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // The first test catches text with no digits, such as "abc" or an empty argument; the second
  // catches a tail, so "10ms" is refused rather than read as 10.
  if (end == text || *end != '\0') fail(kExitUsage, shown + ": not a number of microseconds");
  if (errno == ERANGE) {
    fail(kExitUsage,
         shown + ": out of range (at most " + std::to_string(INT64_MAX) + " microseconds)");
  }
  if (value < 0) fail(kExitUsage, shown + ": " + negative);
  return value;
}

// A count from `least` up to INT32_MAX; `meaning` tells what it counts.
int32_t parse_count(const std::string &option, const char *text, int32_t least,
                    const char *meaning) {
  if (text == nullptr) fail(kExitUsage, option + " needs a number: " + meaning);
  const std::string shown = option + " " + text;
  errno = 0;
  char *end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0') fail(kExitUsage, shown + ": not a number");
  // The range is tested on the 64-bit value, before the cast: "--threads 2147483648" is refused
  // here instead of wrapping to a negative count.
  if (errno == ERANGE || value < least || value > INT32_MAX) {
    fail(kExitUsage, shown + ": out of range (" + std::to_string(least) + " to " +
                         std::to_string(INT32_MAX) + ": " + meaning + ")");
  }
  return static_cast<int32_t>(value);
}

}  // namespace

Arguments parse(int argc, char **argv, const Command &command) {
  Arguments a;
  std::vector<std::string> positional;
  bool sample = false;
  // Counting starts at 0, so argv must begin after the program and command names.
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Null when the option comes last; the parsers report that. The next argument is taken
    // whatever it looks like, so "--start -5" is told as a negative time, not as an unknown
    // option.
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help" || arg == "-h") {
      a.help = true;
    } else if (arg == "--trace") {
      a.trace = true;
    } else if (arg == "--sample") {
      sample = true;
    } else if (command.output != nullptr && (arg == "-y" || arg == "--overwrite")) {
      a.overwrite = true;
    } else if (command.takesTiming && arg == "--start") {
      a.start = parse_microseconds(arg, value,
                                   "a start time cannot be negative (0 starts at the first frame)");
      ++i;
    } else if (command.takesTiming && arg == "--nominal-start") {
      a.nominalStart = parse_microseconds(
          arg, value, "a start time cannot be negative (0 starts at the first frame)");
      ++i;
    } else if (command.takesTiming && arg == "--duration") {
      a.duration = parse_microseconds(
          arg, value, "a frame duration cannot be negative (0 keeps the file's own delays)");
      ++i;
    } else if (command.takesTiming && arg == "--bgra") {
      a.bgra = true;
    } else if (arg == "--threads") {
      a.threads = parse_count(arg, value, 0, "threads decoding, 0 for as many as the cores suit");
      ++i;
    } else if (command.takesRuns && arg == "--runs") {
      a.runs = parse_count(arg, value, 1, "times the file is decoded");
      // An option this command does not take ends here too, such as --runs without takesRuns. A
      // lone "-" is a plain argument.
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      fail(kExitUsage, "unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  // Help needs no FILE, so it returns before the checks below, with input and output unset.
  if (a.help) return a;
  if (a.start > 0 && a.nominalStart > 0) {
    fail(kExitUsage, "--start and --nominal-start cannot be combined: they count time differently");
  }
  // In order: FILE (unless --sample stands for it), then the output.
  std::vector<std::string> wanted;
  if (!sample) wanted.emplace_back("FILE (or --sample for the built-in sample)");
  if (command.output != nullptr) wanted.emplace_back(command.output);
  // The count given is also the index of the first one missing: with FILE and DIR wanted and one
  // argument given, wanted[1] names DIR.
  if (positional.size() < wanted.size()) {
    fail(kExitUsage, "missing " + wanted[positional.size()] + "\n" + command.help);
  }
  if (positional.size() > wanted.size()) {
    fail(kExitUsage, "unexpected argument " + positional[wanted.size()] +
                         (sample ? " (--sample stands for FILE)" : "") + "\n" + command.help);
  }
  // The counts match by now, so front() is FILE and back() the output. With --sample and no output
  // the list is empty, but front() is then not evaluated.
  a.input = sample ? sample_path() : positional.front();
  if (command.output != nullptr) a.output = positional.back();
  return a;
}

}  // namespace zoetra_tool
