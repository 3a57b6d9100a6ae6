// The zoetra command-line tool, run as a user runs it: its reports, the PNG
// files it writes (read back with libpng), its errors and exit codes.
#include <dlfcn.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "refused_files.h"
#include "test_support.h"

namespace {

using namespace zoetra::fixtures;
using zoetra::testing::DeliveredFrame;
using zoetra::testing::refused_files;
using zoetra::testing::RefusedFile;
using zoetra::testing::TempDir;

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the tool with the arguments (each quoted for the shell), in `cwd`
// when it is given.
ToolRun run_tool(const TempDir &dir, const std::vector<std::string> &args,
                 const std::string &cwd = "") {
  std::string command = cwd.empty() ? "" : "cd '" + cwd + "' && ";
  command += "'" ZOETRA_TOOL "'";
  for (const std::string &a : args) command += " '" + a + "'";
  command += " >'" + dir.path("stdout") + "' 2>'" + dir.path("stderr") + "'";
  const int status = std::system(command.c_str());
  ToolRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(dir.path("stdout"));
  r.err = slurp(dir.path("stderr"));
  return r;
}

// The tool's report: all of standard output unless --trace was given.
std::string report(const ToolRun &r) { return r.out; }

// With --trace: the library's lines, then a blank line, then the report.
std::pair<std::string, std::string> trace_and_report(const ToolRun &r) {
  const std::size_t at = r.out.find("\n\n");
  if (at == std::string::npos) return {};
  return {r.out.substr(0, at + 1), r.out.substr(at + 2)};
}

std::size_t count_of(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Picture {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_uint_32 format = 0;
  std::vector<uint8_t> pixels;
  const uint8_t *at(png_uint_32 x, png_uint_32 y) const {
    return &pixels[(std::size_t{y} * width + x) * PNG_IMAGE_PIXEL_SIZE(format)];
  }
};

// Reads a PNG in its own format; width 0 if it cannot be read.
Picture read_png(const std::string &path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return p;
  p.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr) == 0) return p;
  p.width = image.width;
  p.height = image.height;
  p.format = image.format;
  return p;
}

std::vector<DeliveredFrame> play_bgra(const std::string &path) {
  ApngHandle *h = apiApngLoad(path.c_str(), 0, nullptr, nullptr);
  if (h == nullptr) return {};
  apiApngSetBGRAFormat(h);
  auto frames = zoetra::testing::read_all(h, 0);
  apiApngClose(h);
  return frames;
}

std::string frame_name(std::size_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04zu.png", n);
  return name;
}

// Three frames on a 3x2 canvas of the colour type: the whole canvas, a
// translucent 2x1 frame blended OVER at (1,1), a 1x1 frame at (2,0).
Animation small_animation(int colorType) {
  Animation a;
  a.width = 3;
  a.height = 2;
  a.colorType = colorType;
  auto pixel = [colorType](uint8_t v, uint8_t alpha) -> Bytes {
    switch (colorType) {
      case 0: return {v};
      case 4: return {v, alpha};
      case 2: return {v, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(255 - v)};
      default: return {v, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(255 - v), alpha};
    }
  };
  Frame f0 = solid_frame(a, 3, 2, pixel(40, 200));
  Frame f1 = solid_frame(a, 2, 1, pixel(220, 100));
  f1.x = 1;
  f1.y = 1;
  f1.blend = kBlendOver;
  f1.delayNum = 1;
  f1.delayDen = 3;
  Frame f2 = solid_frame(a, 1, 1, pixel(130, 255));
  f2.x = 2;
  f2.delayNum = 7;
  f2.delayDen = 0;
  a.frames = {f0, f1, f2};
  return a;
}

// The file cut halfway through the image data of animation frame `frame`
// (0-based; frame 0 is the IDAT).
Bytes truncated_in_frame(const Bytes &png, std::size_t frame) {
  std::size_t seen = 0;
  for (const Chunk &c : list_chunks(png)) {
    if (c.type != "IDAT" && c.type != "fdAT") continue;
    if (seen++ == frame)
      return Bytes(png.begin(), png.begin() + static_cast<long>(c.offset + 8 + c.length / 2));
  }
  return png;
}

TEST(ToolHelp, ListsCommandsAndExitCodes) {
  TempDir dir;
  const ToolRun help = run_tool(dir, {"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char *text : {"info", "frames", "sheet", "bench", "--threads", "exit codes",
                           "5  the animation is damaged"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  for (const char *command : {"info", "frames", "sheet", "bench"}) {
    const ToolRun r = run_tool(dir, {command, "--help"});
    EXPECT_EQ(r.code, 0) << command;
    EXPECT_EQ(r.out.rfind(std::string("usage: zoetra ") + command, 0), 0U) << r.out;
  }
  EXPECT_EQ(run_tool(dir, {}).code, 1);
  EXPECT_EQ(run_tool(dir, {"play"}).code, 1);
  EXPECT_EQ(run_tool(dir, {"frames", "--bogus", dir.path("out")}).code, 1);
  EXPECT_EQ(run_tool(dir, {"info", "--start", "0"}).code, 1);
  EXPECT_EQ(run_tool(dir, {"info", "a.png", "b.png"}).code, 1);
}

// Each refused option value is named with why it is refused; nothing is
// written and standard output stays empty.
TEST(ToolHelp, OptionValuesOutOfRangeAreToldAsSuch) {
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"--duration", "-5"}, "zoetra: --duration -5: a frame duration cannot be negative"},
      {{"--start", "-1"}, "zoetra: --start -1: a start time cannot be negative"},
      {{"--start", "99999999999999999999"},
       "zoetra: --start 99999999999999999999: out of range (at most 9223372036854775807"},
      {{"--duration", "-99999999999999999999"}, "out of range"},
      {{"--start", "soon"}, "zoetra: --start soon: not a number of microseconds"},
      {{"--duration", "40ms"}, "zoetra: --duration 40ms: not a number of microseconds"},
      {{"--duration", ""}, "not a number of microseconds"},
      {{"--start"}, "zoetra: --start needs a number of microseconds"},
      {{"--nominal-start", "-1"}, "zoetra: --nominal-start -1: a start time cannot be negative"},
      {{"--start", "5", "--nominal-start", "5"},
       "zoetra: --start and --nominal-start cannot be combined"},
      {{"--threads", "-1"}, "zoetra: --threads -1: out of range (0 to 2147483647"},
      {{"--threads", "many"}, "zoetra: --threads many: not a number"},
  };
  for (const auto &c : cases) {
    TempDir dir;
    std::vector<std::string> args{"frames"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args.size() > 1) args.push_back(dir.path("out"));
    const ToolRun r = run_tool(dir, args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path("out"))) << c.message;
  }
  // The edge values are accepted: 0 (the file's own delays; the first frame).
  TempDir dir;
  EXPECT_EQ(
      run_tool(dir, {"frames", "--start", "0", "--duration", "0", "--sample", dir.path("out")})
          .code,
      0);
}

// Every entry under `root` by its relative name: a file's bytes, a link's
// target, or that it is a directory.
std::map<std::string, std::string> snapshot(const std::string &root) {
  std::map<std::string, std::string> entries;
  for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(e.path(), root).string();
    if (e.is_symlink()) {
      entries[name] = "link to " + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entries[name] = "directory";
    } else {
      entries[name] = slurp(e.path().string());
    }
  }
  return entries;
}

// An argument is never read as another: a forgotten output is missing, not
// taken for the input with the sample read instead; a missing input is named.
// An output never replaces the input, by whatever name, link or hard link it
// is given, and an existing file only with -y. Each refusal leaves every
// file and directory as it was.
TEST(ToolArguments, RefusedCommandsTouchNothing) {
  TempDir dir;
  const std::string work = dir.path("work");
  std::filesystem::create_directories(work + "/out");
  const Bytes apng = encode_apng(small_animation(6));
  write_file(work + "/x.png", apng);
  write_file(work + "/other.png", encode_apng(small_animation(2)));
  write_file(work + "/out/frame-0001.png", apng);
  std::filesystem::create_symlink("x.png", work + "/link.png");
  std::filesystem::create_hard_link(work + "/x.png", work + "/hard.png");
  const struct {
    std::vector<std::string> args;
    int code;
    const char *message;
  } cases[] = {
      {{"sheet", "x.png"}, 1, "zoetra: missing OUT.png\n"},
      {{"frames", "typo.apng"}, 1, "zoetra: missing DIR\n"},
      {{"frames", "x.png"}, 1, "zoetra: missing DIR\n"},
      {{"info"}, 1, "zoetra: missing FILE (or --sample for the built-in sample)\n"},
      {{"sheet", "-y"}, 1, "zoetra: missing FILE"},
      {{"bench", "--threads", "2"}, 1, "zoetra: missing FILE"},
      {{"sheet", "--sample", "x.png", "new.png"},
       1,
       "zoetra: unexpected argument new.png (--sample stands for FILE)\n"},
      {{"info", "-y", "x.png"}, 1, "zoetra: unknown option -y"},
      {{"info", "typo.apng"}, 2, "zoetra: typo.apng: no such file\n"},
      {{"frames", "typo.apng", "new"}, 2, "zoetra: typo.apng: no such file\n"},
      {{"sheet", "typo.apng", "new.png"}, 2, "zoetra: typo.apng: no such file\n"},
      {{"sheet", "x.png", "other.png"},
       7,
       "zoetra: other.png: exists already (-y writes over it)\n"},
      {{"sheet", "-y", "x.png", "x.png"},
       7,
       "zoetra: x.png: is the input file x.png; an output never replaces it\n"},
      {{"sheet", "-y", "x.png", "./x.png"}, 7, "zoetra: ./x.png: is the input file x.png"},
      {{"sheet", "-y", "x.png", "link.png"}, 7, "zoetra: link.png: is the input file x.png"},
      {{"sheet", "--overwrite", "x.png", "hard.png"}, 7, "zoetra: hard.png: is the input file"},
      {{"sheet", "-y", "x.png", "out"}, 7, "zoetra: out: is a directory\n"},
      {{"frames", "x.png", "x.png"},
       7,
       "zoetra: x.png: is the input file x.png, not a directory for the frames\n"},
      {{"frames", "x.png", "other.png"},
       7,
       "zoetra: other.png: exists already and is not a directory\n"},
      {{"frames", "x.png", "out"},
       7,
       "zoetra: out/frame-0001.png: exists already (-y writes over it)\n"},
      {{"frames", "-y", "out/frame-0001.png", "out"},
       7,
       "zoetra: out/frame-0001.png: is the input file out/frame-0001.png"},
  };
  const auto before = snapshot(work);
  for (const auto &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += " " + a;
    SCOPED_TRACE("zoetra" + shown);
    const ToolRun r = run_tool(dir, c.args, work);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0U) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(work), before);
  }
}

// -y writes over outputs that exist: the sheet over another file, the
// frames over earlier frame files.
TEST(ToolArguments, OverwritesOnlyWithYes) {
  TempDir dir;
  const std::string file = dir.write("x.png", encode_apng(small_animation(6)));
  const std::string other = dir.write("other.png", encode_apng(small_animation(0)));
  std::filesystem::create_directory(dir.path("out"));
  write_file(dir.path("out/" + frame_name(1)), read_file(other));
  ASSERT_EQ(run_tool(dir, {"sheet", "-y", file, other}).code, 0);
  EXPECT_EQ(read_png(other).format, PNG_FORMAT_RGB);
  EXPECT_GT(read_png(other).width, 3U);
  const ToolRun r = run_tool(dir, {"frames", "--overwrite", file, dir.path("out")});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto frames = zoetra::testing::play(file);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(read_png(dir.path("out/" + frame_name(i + 1))).pixels, frames[i].pixels) << i;
  }
}

// Two libpngs, each named by what it does: the one built into libzoetra
// (the test's own copy is built from the same source) and the system's
// shared libpng16 that the tool writes PNG files with, named by its file.
TEST(ToolVersion, NamesTheToolTheLoadedLibraryBothLibpngsAndTheInflater) {
  TempDir dir;
  const ToolRun r = run_tool(dir, {"--version"});
  ASSERT_EQ(r.code, 0) << r.err;
  void *system_png = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(system_png, nullptr) << dlerror();
  using VersionFunction = png_const_charp (*)(png_const_structrp);
  const auto system_version =
      reinterpret_cast<VersionFunction>(dlsym(system_png, "png_get_libpng_ver"));
  ASSERT_NE(system_version, nullptr);
  Dl_info system_file{};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(system_version), &system_file), 0);

  const std::string library = std::filesystem::canonical(ZOETRA_LIBRARY).string();
  std::string expected =
      std::string("zoetra ") + ZOETRA_VERSION + "\nlibzoetra " + ZOETRA_VERSION + ", loaded from " +
      library + "\nlibpng " + png_get_libpng_ver(nullptr) + " with APNG, " + ZOETRA_LIBPNG_ORIGIN +
      "\nlibpng " + system_version(nullptr) + " for the PNG files the tool writes, loaded from " +
      std::filesystem::canonical(system_file.dli_fname).string() + "\n" + ZOETRA_INFLATER;
#if ZOETRA_TOOL_INFLATER_SHARED
  void *deflate = dlopen("libdeflate.so.0", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(deflate, nullptr) << dlerror();
  Dl_info deflate_file{};
  ASSERT_NE(dladdr(dlsym(deflate, "libdeflate_zlib_decompress_ex"), &deflate_file), 0);
  expected += ", loaded from " + std::filesystem::canonical(deflate_file.dli_fname).string();
  dlclose(deflate);
#endif
  expected += "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  dlclose(system_png);
}

// Standard output holds the report alone; --trace keeps the library's lines
// (every decoded frame, the skipped ones too) ahead of it.
TEST(ToolTrace, LibraryLinesOnlyWithTrace) {
  const struct {
    std::vector<std::string> args;  // the output path is appended when `output`
    bool output;
    const char *reportStart;
    std::size_t traceLines;
  } cases[] = {
      {{"info", "--sample"}, false, "/", 10},
      {{"sheet", "--sample"}, true, "/", 10},
      {{"frames", "--sample"}, true, "/", 10},
      // On the file's timeline the third frame is on screen at 200,000 us:
      // two frames decoded to reach it, eight delivered.
      {{"frames", "--sample", "--start", "200000"}, true, "/", 10},
      // At 88,000 us a frame, three frames decoded to reach 200,000 us
      // (the two before it also told as skipped), seven delivered.
      {{"frames", "--sample", "--nominal-start", "200000"}, true, "/", 12},
  };
  for (const auto &c : cases) {
    for (const bool trace : {false, true}) {
      TempDir dir;
      std::vector<std::string> args = c.args;
      if (trace) args.emplace_back("--trace");
      if (c.output) args.push_back(dir.path("out"));
      const ToolRun r = run_tool(dir, args);
      ASSERT_EQ(r.code, 0) << c.args[0] << ": " << r.err;
      EXPECT_EQ(r.err, "");
      if (!trace) {
        EXPECT_EQ(r.out.find("pts = "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.rfind(std::filesystem::canonical(ZOETRA_SAMPLE).string(), 0), 0U) << r.out;
        continue;
      }
      const auto [lines, text] = trace_and_report(r);
      EXPECT_EQ(count_of(lines, "apiApngReadNextFrame  pts = "), c.traceLines) << r.out;
      EXPECT_EQ(count_of(lines, "\n"), c.traceLines) << r.out;
      EXPECT_EQ(text.find("pts = "), std::string::npos) << r.out;
      EXPECT_EQ(text.rfind(c.reportStart, 0), 0U) << r.out;
    }
  }
}

TEST(ToolInfo, ReportsTheSampleAsTheLibraryDeliversIt) {
  TempDir dir;
  const ToolRun r = run_tool(dir, {"info", "--sample"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string text = report(r);
  EXPECT_NE(text.find(std::filesystem::canonical(ZOETRA_SAMPLE).string() + "\n"), std::string::npos)
      << text;
  for (const char *line : {"width     96\n", "height    64\n", "channels  4\n", "pitch     384\n",
                           "frames    10\n", "duration  1490000 us (the file's delays",
                           "nominal   880000 us (88,000 us a frame", "plays     forever"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  const auto frames = zoetra::testing::play(ZOETRA_SAMPLE);
  ASSERT_EQ(frames.size(), 10U);
  int64_t previous = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "  %5zu  %15lld  %10lld\n", i + 1,
                  static_cast<long long>(frames[i].pts),
                  static_cast<long long>(frames[i].pts - previous));
    previous = frames[i].pts;
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The sample's delays are mixed, one with a zero denominator (8/100 s).
  EXPECT_EQ(frames.back().pts, 1490000);
}

TEST(ToolInfo, ReportsEachLayoutAndTheFileDelays) {
  const struct {
    int colorType;
    int channels;
  } cases[] = {{0, 1}, {4, 2}, {2, 3}, {6, 4}};
  for (const auto &c : cases) {
    TempDir dir;
    Animation a = small_animation(c.colorType);
    a.plays = 3;
    const std::string file = dir.write("small.png", encode_apng(a));
    const ToolRun r = run_tool(dir, {"info", file});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string text = report(r);
    EXPECT_NE(text.find("channels  " + std::to_string(c.channels) + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("pitch     " + std::to_string(3 * c.channels) + "\n"), std::string::npos);
    EXPECT_NE(text.find("nominal   264000 us"), std::string::npos);
    EXPECT_NE(text.find("duration  503333 us"), std::string::npos) << text;
    EXPECT_NE(text.find("plays     3 times"), std::string::npos) << text;
    // 1/10 s, then 1/3 s truncated, then 7/100 s (zero denominator).
    EXPECT_NE(text.find("      2           433333      333333\n"), std::string::npos) << text;
    EXPECT_NE(text.find("      3           503333       70000\n"), std::string::npos) << text;
  }
}

TEST(ToolFrames, WritesEveryDeliveredPictureInItsLayout) {
  const struct {
    int colorType;
    png_uint_32 format;
  } cases[] = {{0, PNG_FORMAT_GRAY}, {4, PNG_FORMAT_GA}, {2, PNG_FORMAT_RGB}, {6, PNG_FORMAT_RGBA}};
  for (const auto &c : cases) {
    TempDir dir;
    const std::string file = dir.write("small.png", encode_apng(small_animation(c.colorType)));
    const ToolRun r = run_tool(dir, {"frames", file, dir.path("out")});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto expected = zoetra::testing::play(file);
    ASSERT_EQ(expected.size(), 3U);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Picture p = read_png(dir.path("out/" + frame_name(i + 1)));
      EXPECT_EQ(p.width, 3U);
      EXPECT_EQ(p.height, 2U);
      EXPECT_EQ(p.format, c.format) << "colour type " << c.colorType;
      EXPECT_EQ(p.pixels, expected[i].pixels)
          << "colour type " << c.colorType << " frame " << i + 1;
    }
    EXPECT_EQ(read_png(dir.path("out/" + frame_name(4))).width, 0U);
    EXPECT_NE(report(r).find("3 frames written"), std::string::npos) << r.out;
  }
}

// Decoding ahead on threads writes the same files.
TEST(ToolFrames, ThreadsWriteTheSameFrames) {
  TempDir dir;
  ASSERT_EQ(run_tool(dir, {"frames", ZOETRA_SAMPLE, dir.path("one")}).code, 0);
  const ToolRun r = run_tool(dir, {"frames", "--threads", "3", ZOETRA_SAMPLE, dir.path("three")});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto expected = zoetra::testing::play(ZOETRA_SAMPLE);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(read_png(dir.path("three/" + frame_name(i + 1))).pixels,
              read_png(dir.path("one/" + frame_name(i + 1))).pixels)
        << "frame " << i + 1;
  }
}

// bench decodes the sample as many times as asked and tells its figures;
// it writes nothing; a damaged file fails as in the other commands.
TEST(ToolBench, TellsFramesAndMegapixelsASecond) {
  TempDir dir;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"bench", "--sample"},
        {"bench", "--runs", "1", "--threads", "3", "--sample"}}) {
    const ToolRun r = run_tool(dir, args);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto frames = zoetra::testing::play(ZOETRA_SAMPLE).size();
    EXPECT_NE(r.out.find(std::to_string(frames) + " frames of 96x64"), std::string::npos) << r.out;
    for (const char *text : {"frames/s", "megapixels/s", "ms a frame"}) {
      EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
    }
  }
  EXPECT_NE(run_tool(dir, {"bench", "--runs", "2", "--sample"}).out.find("fastest of 2 runs"),
            std::string::npos);
  const ToolRun none = run_tool(dir, {"bench", "--runs", "0"});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("--runs 0: out of range (1 to"), std::string::npos) << none.err;
  EXPECT_EQ(run_tool(dir, {"info", "--runs", "2"}).code, 1);
  const std::string cut = dir.write("cut.png", truncated_in_frame(read_file(ZOETRA_SAMPLE), 3));
  EXPECT_EQ(run_tool(dir, {"bench", cut}).code, 5);
}

TEST(ToolFrames, SampleInBgraWithFixedDurations) {
  TempDir dir;
  const ToolRun r =
      run_tool(dir, {"frames", "--bgra", "--duration", "40000", "--sample", dir.path("out")});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto expected = play_bgra(ZOETRA_SAMPLE);
  ASSERT_EQ(expected.size(), 10U);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Picture p = read_png(dir.path("out/" + frame_name(i + 1)));
    EXPECT_EQ(p.format, PNG_FORMAT_RGBA);
    EXPECT_EQ(p.pixels, expected[i].pixels) << "frame " << i + 1;
    const std::string line =
        "  " + frame_name(i + 1) + "  " + std::to_string(40000 * (i + 1)) + " us\n";
    EXPECT_NE(report(r).find(line), std::string::npos) << line;
  }
  EXPECT_EQ(read_png(dir.path("out/" + frame_name(11))).width, 0U);
}

TEST(ToolFrames, NominalStartTimeSkipsAtTheNominalFrameDuration) {
  TempDir dir;
  // 88,000 us a frame: the third frame reaches 200,000 us, so the first
  // file written is the fourth frame.
  const ToolRun r =
      run_tool(dir, {"frames", "--nominal-start", "200000", ZOETRA_SAMPLE, dir.path("out")});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto all = zoetra::testing::play(ZOETRA_SAMPLE);
  ASSERT_EQ(all.size(), 10U);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(read_png(dir.path("out/" + frame_name(i + 1))).pixels, all[i + 3].pixels) << i;
  }
  EXPECT_EQ(read_png(dir.path("out/" + frame_name(8))).width, 0U);

  const ToolRun past =
      run_tool(dir, {"frames", "--nominal-start", "880001", ZOETRA_SAMPLE, dir.path("late")});
  EXPECT_EQ(past.code, 6);
  EXPECT_NE(past.err.find(apiApngStatusText(ZOETRA_OPEN_START_PAST_END)), std::string::npos)
      << past.err;

  // Damage after the start time is told by the file's own frame number.
  const std::string cut = dir.write("cut.png", truncated_in_frame(read_file(ZOETRA_SAMPLE), 5));
  const ToolRun damaged =
      run_tool(dir, {"frames", "--nominal-start", "200000", cut, dir.path("cut")});
  EXPECT_EQ(damaged.code, 5);
  EXPECT_NE(damaged.err.find("frame 6 of 10 cannot be decoded (2 delivered before it)"),
            std::string::npos)
      << damaged.err;
}

// --start seeks on the file's own timeline: the first file written is the
// frame on screen at that time, and the report keeps a playthrough's time
// stamps.
TEST(ToolFrames, StartTimeSeeksOnTheFilesTimeline) {
  const auto all = zoetra::testing::play(ZOETRA_SAMPLE);
  ASSERT_EQ(all.size(), 10U);
  // Frame 4 comes on screen at the third time stamp and leaves at its own.
  const struct {
    int64_t start;
    std::size_t first;
  } cases[] = {{1, 0}, {all[2].pts - 1, 2}, {all[2].pts, 3}, {all[3].pts - 1, 3}, {all[8].pts, 9}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.start);
    TempDir dir;
    const ToolRun r = run_tool(
        dir, {"frames", "--start", std::to_string(c.start), ZOETRA_SAMPLE, dir.path("out")});
    ASSERT_EQ(r.code, 0) << r.err;
    for (std::size_t i = c.first; i < all.size(); ++i) {
      const std::string name = frame_name(i - c.first + 1);
      EXPECT_EQ(read_png(dir.path("out/" + name)).pixels, all[i].pixels) << name;
      const std::string line = "  " + name + "  " + std::to_string(all[i].pts) + " us\n";
      EXPECT_NE(report(r).find(line), std::string::npos) << line;
    }
    EXPECT_EQ(read_png(dir.path("out/" + frame_name(all.size() - c.first + 1))).width, 0U);
  }

  TempDir dir;
  const std::string end = std::to_string(all.back().pts);
  const ToolRun past = run_tool(dir, {"frames", "--start", end, ZOETRA_SAMPLE, dir.path("late")});
  EXPECT_EQ(past.code, 6);
  EXPECT_NE(past.err.find("at or beyond the end of its last frame (" + end + " us"),
            std::string::npos)
      << past.err;

  const std::string cut = dir.write("cut.png", truncated_in_frame(read_file(ZOETRA_SAMPLE), 5));
  const ToolRun before =
      run_tool(dir, {"frames", "--start", std::to_string(all[7].pts), cut, dir.path("cut")});
  EXPECT_EQ(before.code, 5);
  EXPECT_NE(before.err.find("frame 6 before the start time cannot be decoded"), std::string::npos)
      << before.err;
  const ToolRun after =
      run_tool(dir, {"frames", "--start", std::to_string(all[2].pts), cut, dir.path("cut-after")});
  EXPECT_EQ(after.code, 5);
  EXPECT_NE(after.err.find("frame 6 of 10 cannot be decoded (2 delivered before it)"),
            std::string::npos)
      << after.err;
}

// Tile origin and size of the sheet's layout: margins and gaps of 6, labels
// 10 high, cells at least 48 wide, pictures under 64 enlarged by a whole
// factor towards 64, a square-ish grid.
struct SheetLayout {
  int tile = 0;  // enlargement
  int tileWidth = 0;
  int tileHeight = 0;
  int cellWidth = 0;
  int columns = 0;
  int width = 0;
  int height = 0;
  SheetLayout(int w, int h, int tiles, int columnCount) {
    tile = std::max(w, h) < 64 ? 64 / std::max(w, h) : 1;
    tileWidth = w * tile;
    tileHeight = h * tile;
    cellWidth = std::max(tileWidth, 48);
    columns = columnCount;
    const int rows = (tiles + columns - 1) / columns;
    width = 12 + columns * cellWidth + (columns - 1) * 6;
    height = 12 + rows * (tileHeight + 10) + (rows - 1) * 6;
  }
  int left(int index) const {
    return 6 + (index % columns) * (cellWidth + 6) + (cellWidth - tileWidth) / 2;
  }
  int top(int index) const { return 6 + (index / columns) * (tileHeight + 10 + 6); }
};

uint8_t checker(int tx, int ty) { return ((tx / 8 + ty / 8) % 2 == 0) ? 255 : 204; }

uint8_t over_checker(uint8_t colour, uint8_t alpha, uint8_t check) {
  return static_cast<uint8_t>((colour * alpha + check * (255 - alpha) + 127) / 255);
}

TEST(ToolSheet, SampleTilesShowFramesOverTheCheckerboard) {
  TempDir dir;
  const ToolRun r = run_tool(dir, {"sheet", "--sample", dir.path("sheet.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const Picture sheet = read_png(dir.path("sheet.png"));
  const SheetLayout layout(96, 64, 10, 4);
  ASSERT_EQ(sheet.width, static_cast<png_uint_32>(layout.width));
  ASSERT_EQ(sheet.height, static_cast<png_uint_32>(layout.height));
  ASSERT_EQ(sheet.format, PNG_FORMAT_RGB);

  const auto frames = zoetra::testing::play(ZOETRA_SAMPLE);
  ASSERT_EQ(frames.size(), 10U);
  // Every tile pixel: the delivered picture composited over the checkerboard.
  for (int index = 0; index < 10; ++index) {
    const uint8_t *picture = frames[static_cast<std::size_t>(index)].pixels.data();
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 96; ++x) {
        const uint8_t *p = picture + (y * 96 + x) * 4;
        const uint8_t *s = sheet.at(static_cast<png_uint_32>(layout.left(index) + x),
                                    static_cast<png_uint_32>(layout.top(index) + y));
        for (int c = 0; c < 3; ++c) wrong += s[c] != over_checker(p[c], p[3], checker(x, y));
      }
    }
    EXPECT_EQ(wrong, 0) << "tile " << index + 1;
  }
  // Frame 8 shows the box that frame 7 cleared (BACKGROUND): bare checkerboard.
  const uint8_t *cleared = sheet.at(static_cast<png_uint_32>(layout.left(7) + 10),
                                    static_cast<png_uint_32>(layout.top(7) + 10));
  EXPECT_EQ(cleared[0], checker(10, 10));
  EXPECT_EQ(cleared[1], checker(10, 10));
  EXPECT_EQ(cleared[2], checker(10, 10));
  // Labels are drawn beneath the tiles, in the margin colour elsewhere.
  int lit = 0;
  for (int x = 0; x < layout.cellWidth; ++x) {
    for (int y = 3; y < 8; ++y) {
      lit +=
          sheet.at(static_cast<png_uint_32>(6 + x), static_cast<png_uint_32>(6 + 64 + y))[0] == 235;
    }
  }
  EXPECT_GT(lit, 10);
  EXPECT_EQ(sheet.at(1, 1)[0], 48);
}

TEST(ToolSheet, SmallGreyAlphaFixtureIsEnlarged) {
  TempDir dir;
  const std::string file = dir.write("small.png", encode_apng(small_animation(4)));
  const ToolRun r = run_tool(dir, {"sheet", file, dir.path("sheet.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const Picture sheet = read_png(dir.path("sheet.png"));
  const SheetLayout layout(3, 2, 3, 2);  // enlarged 21 times: 63x42 tiles
  ASSERT_EQ(layout.tile, 21);
  ASSERT_EQ(sheet.width, static_cast<png_uint_32>(layout.width));
  ASSERT_EQ(sheet.height, static_cast<png_uint_32>(layout.height));
  const auto frames = zoetra::testing::play(file);
  ASSERT_EQ(frames.size(), 3U);
  for (int index = 0; index < 3; ++index) {
    for (int px = 0; px < 3; ++px) {
      for (int py = 0; py < 2; ++py) {
        const uint8_t *p = &frames[static_cast<std::size_t>(index)]
                                .pixels[static_cast<std::size_t>((py * 3 + px) * 2)];
        const int tx = px * 21 + 20;
        const int ty = py * 21 + 20;
        const uint8_t *s = sheet.at(static_cast<png_uint_32>(layout.left(index) + tx),
                                    static_cast<png_uint_32>(layout.top(index) + ty));
        EXPECT_EQ(s[0], over_checker(p[0], p[1], checker(tx, ty)))
            << index << " " << px << "," << py;
        EXPECT_EQ(s[1], s[0]);
        EXPECT_EQ(s[2], s[0]);
      }
    }
  }
}

// The label beneath a tile: its cell's rows of text.
std::vector<uint8_t> label_of(const Picture &sheet, const SheetLayout &layout, int index) {
  std::vector<uint8_t> label;
  const int left = 6 + (index % layout.columns) * (layout.cellWidth + 6);
  const int top = layout.top(index) + layout.tileHeight;
  for (int y = top; y < top + 10; ++y) {
    for (int x = left; x < left + layout.cellWidth; ++x) {
      label.push_back(sheet.at(static_cast<png_uint_32>(x), static_cast<png_uint_32>(y))[0]);
    }
  }
  return label;
}

// Each tile is labelled with when its frame comes on screen, as a viewer
// reads a time line: the first at 0 whatever its delay, the next where the
// first ends. Two files whose first frames' delays differ (100 and 300 ms)
// and whose second frames end together (at 400 ms): the first labels are
// alike, the second differ.
TEST(ToolSheet, EachTileIsLabelledWithItsStart) {
  TempDir dir;
  std::vector<Picture> sheets;
  for (const uint16_t first : {uint16_t{1}, uint16_t{3}}) {
    Animation a = small_animation(6);
    a.frames[0].delayNum = first;
    a.frames[0].delayDen = 10;
    a.frames[1].delayNum = static_cast<uint16_t>(4 - first);
    a.frames[1].delayDen = 10;
    const std::string file = dir.write("delays.png", encode_apng(a));
    const std::string out = dir.path("sheet" + std::to_string(first) + ".png");
    ASSERT_EQ(run_tool(dir, {"sheet", file, out}).code, 0);
    sheets.push_back(read_png(out));
  }
  const SheetLayout layout(3, 2, 3, 2);
  ASSERT_EQ(sheets[0].width, static_cast<png_uint_32>(layout.width));
  ASSERT_EQ(sheets[1].width, static_cast<png_uint_32>(layout.width));
  EXPECT_EQ(label_of(sheets[0], layout, 0), label_of(sheets[1], layout, 0));
  EXPECT_NE(label_of(sheets[0], layout, 1), label_of(sheets[1], layout, 1));
  EXPECT_EQ(label_of(sheets[0], layout, 2), label_of(sheets[1], layout, 2));
}

TEST(ToolSheet, LongFilesShowSixtyFourEvenlySpacedFrames) {
  Animation a;
  a.width = 2;
  a.height = 2;
  a.colorType = 2;
  for (uint8_t i = 0; i < 70; ++i) a.frames.push_back(solid_frame(a, 2, 2, {i, 0, 0}));
  TempDir dir;
  const std::string file = dir.write("long.png", encode_apng(a));
  const ToolRun r = run_tool(dir, {"sheet", file, dir.path("sheet.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const Picture sheet = read_png(dir.path("sheet.png"));
  const SheetLayout layout(2, 2, 64, 8);
  ASSERT_EQ(sheet.width, static_cast<png_uint_32>(layout.width));
  ASSERT_EQ(sheet.height, static_cast<png_uint_32>(layout.height));
  for (int index = 0; index < 64; ++index) {
    const uint8_t *s = sheet.at(static_cast<png_uint_32>(layout.left(index) + 20),
                                static_cast<png_uint_32>(layout.top(index) + 20));
    EXPECT_EQ(s[0], index * 69 / 63) << "tile " << index;
  }
}

// The exit code for each kind of refusal, as --help lists them.
int exit_code_for(int32_t status) {
  switch (status) {
    case ZOETRA_OPEN_NOT_PNG: return 3;
    case ZOETRA_OPEN_STILL_PNG: return 4;
    case ZOETRA_OPEN_OVER_PIXEL_LIMIT:
    case ZOETRA_OPEN_OVER_FRAME_LIMIT:
    case ZOETRA_OPEN_OVER_BYTE_LIMIT: return 9;
    default: return 5;
  }
}

// Every command names the file and the library's reason for refusing it.
TEST(ToolErrors, EachRefusalHasTheLibrarysReasonAndItsExitCode) {
  TempDir dir;
  for (const RefusedFile &f : refused_files()) {
    const std::string file = dir.write("refused.png", f.bytes);
    for (const char *command : {"info", "frames", "sheet"}) {
      SCOPED_TRACE(f.name + ", " + command);
      std::vector<std::string> args{command, file};
      if (std::strcmp(command, "info") != 0) args.push_back(dir.path("out"));
      const ToolRun r = run_tool(dir, args);
      EXPECT_EQ(r.code, exit_code_for(f.status)) << r.err;
      EXPECT_EQ(r.err, "zoetra: " + file + ": " + apiApngStatusText(f.status) + "\n");
      EXPECT_EQ(r.out, "");
    }
  }
}

// Faults found after the open, and the ones of the file system.
TEST(ToolErrors, EachFaultHasItsMessageAndExitCode) {
  TempDir dir;
  const Bytes good = encode_apng(small_animation(6));
  const std::string file = dir.write("frame2.png", truncated_in_frame(good, 1));
  for (const char *command : {"info", "frames", "sheet"}) {
    std::vector<std::string> args{command, file};
    if (std::strcmp(command, "info") != 0) args.push_back(dir.path(command + std::string("-out")));
    const ToolRun r = run_tool(dir, args);
    EXPECT_EQ(r.code, 5) << command << ": " << r.err;
    EXPECT_NE(r.err.find("zoetra: " + file + ": damaged animation: frame 2 of 3 cannot be decoded"),
              std::string::npos)
        << command << ": " << r.err;
  }
  const ToolRun missing = run_tool(dir, {"info", dir.path("nowhere.png")});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find(dir.path("nowhere.png") + ": no such file"), std::string::npos);
  const ToolRun directory = run_tool(dir, {"info", dir.path("")});
  EXPECT_EQ(directory.code, 2);
  EXPECT_NE(directory.err.find(apiApngStatusText(ZOETRA_OPEN_FILE_UNREADABLE)), std::string::npos)
      << directory.err;

  // A frame damaged part-way: the frames before it are written.
  EXPECT_EQ(read_png(dir.path("frames-out/" + frame_name(1))).width, 3U);
  EXPECT_EQ(read_png(dir.path("frames-out/" + frame_name(2))).width, 0U);

  const ToolRun unwritable =
      run_tool(dir, {"sheet", "--sample", dir.path("no/such/dir/sheet.png")});
  EXPECT_EQ(unwritable.code, 7) << unwritable.err;
}

}  // namespace
