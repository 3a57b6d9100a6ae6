// zoetra: a command-line host of libzoetra. It reports an APNG file's
// geometry and time stamps, writes its frames as PNG files and draws a
// contact sheet, using only the library's public interface (and libpng's
// simplified writer for the PNG output).
#include <png.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "zoetra.h"

namespace {

// Exit codes, listed in the tool's --help.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitMissing = 2,   // no such file, or it cannot be read
  kExitNotPng = 3,    // no PNG signature
  kExitStill = 4,     // a PNG without animation
  kExitDamaged = 5,   // an APNG that cannot be decoded (header or a frame)
  kExitPastEnd = 6,   // --start lies beyond the last frame
  kExitOutput = 7,    // an output file or directory cannot be written
  kExitMemory = 8,    // no memory for the picture
};

constexpr int64_t kNominalFrameDuration = 88000;  // the library's pre-roll timing, microseconds

struct ToolError {
  int code;
  std::string message;
};

[[noreturn]] void fail(int code, const std::string &message) { throw ToolError{code, message}; }

const char kToolHelp[] =
    "usage: zoetra COMMAND [OPTIONS] [FILE] ...\n"
    "\n"
    "Decodes an animated PNG (APNG) frame by frame with libzoetra.\n"
    "Without FILE, each command uses the built-in sample animation.\n"
    "\n"
    "commands:\n"
    "  info   [FILE]            geometry, frame count, total duration, time stamps\n"
    "  frames [OPTIONS] [FILE] DIR\n"
    "                           every delivered frame as DIR/frame-0001.png ...\n"
    "  sheet  [FILE] OUT.png    a contact sheet of the frames\n"
    "\n"
    "  zoetra COMMAND --help    tells more about a command\n"
    "\n"
    "The library writes a trace line to standard output for every frame it\n"
    "decodes; the tool decodes first and prints its own report after them.\n"
    "When standard error is a terminal, long work shows a progress line there.\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  wrong usage\n"
    "  2  the file is missing or cannot be read\n"
    "  3  the file is not a PNG file\n"
    "  4  the file is a still PNG (no animation)\n"
    "  5  the animation is damaged (its header, or a frame part-way through)\n"
    "  6  the --start time lies beyond the last frame\n"
    "  7  an output file or directory cannot be written\n"
    "  8  not enough memory for the file's picture\n";

const char kInfoHelp[] =
    "usage: zoetra info [FILE]\n"
    "\n"
    "Prints the width, height, channels (bytes a pixel: 1 grey, 2 grey+alpha,\n"
    "3 RGB, 4 RGBA), pitch (bytes a row), the frame count, the total duration\n"
    "as apiApngGetTotalTime reports it (88,000 us a frame), and one line per\n"
    "frame with its time stamp from the file's own delays.\n"
    "The library's trace lines come first; the report follows them.\n";

const char kFramesHelp[] =
    "usage: zoetra frames [OPTIONS] [FILE] DIR\n"
    "\n"
    "Writes every delivered frame, the whole picture after it, as\n"
    "DIR/frame-0001.png, frame-0002.png, ... (grey, grey+alpha, RGB or RGBA as\n"
    "the file delivers them). DIR is created if it does not exist. With one\n"
    "argument, it is DIR and the built-in sample is used.\n"
    "\n"
    "options:\n"
    "  --start MICROSECONDS     open at this start time: frames are skipped at\n"
    "                           88,000 us a frame until one reaches it, and the\n"
    "                           first file written is the frame after it\n"
    "  --duration MICROSECONDS  give every frame this duration (time stamps\n"
    "                           n x MICROSECONDS) instead of the file's delays\n"
    "  --bgra                   ask for B,G,R(,A) pixels; the files hold the bytes\n"
    "                           as delivered, so red and blue appear exchanged\n";

const char kSheetHelp[] =
    "usage: zoetra sheet [FILE] OUT.png\n"
    "\n"
    "Draws a contact sheet: the frames (all of them, or 64 evenly spaced ones\n"
    "for longer files) in a grid, each over a checkerboard so that\n"
    "transparency shows, with its frame number and time stamp beneath it.\n"
    "Small pictures are enlarged and large ones reduced to a readable size.\n"
    "With one argument, it is OUT.png and the built-in sample is used.\n";

// ---------------------------------------------------------------------------
// Progress on a terminal.

bool is_terminal(std::FILE *stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) == 1;
#endif
}

// A progress line on standard error, shown only when it is a terminal and
// the work has lasted a while. When standard output is the same terminal,
// the library's trace lines would land on it, so it is cleared before each
// frame and redrawn after it.
class Progress {
 public:
  explicit Progress(std::string what)
      : what_(std::move(what)), enabled_(is_terminal(stderr)),
        traceOnTerminal_(is_terminal(stdout)), start_(Clock::now()), last_(start_) {}
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  ~Progress() { clear(); }

  // Before the library decodes a frame.
  void before_frame() {
    if (traceOnTerminal_) clear();
  }

  void clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

  // `total` 0 when it is not known.
  void show(int32_t done, int32_t total) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(300) ||
        (shown_ && now - last_ < std::chrono::milliseconds(100))) {
      return;
    }
    std::fflush(stdout);
    if (total > 0) {
      std::fprintf(stderr, "\r\033[Kzoetra: %s %d/%d", what_.c_str(), done, total);
    } else {
      std::fprintf(stderr, "\r\033[Kzoetra: %s %d", what_.c_str(), done);
    }
    shown_ = true;
    last_ = now;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::string what_;
  bool enabled_;
  bool traceOnTerminal_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};

// ---------------------------------------------------------------------------
// Telling files apart, as a host does: the library only says "null".

struct FileClose {
  void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

uint32_t be32(const unsigned char *b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// Fails with the matching exit code unless the file is a PNG whose
// animation control chunk comes before its image data.
void check_is_apng(const std::string &path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (errno == ENOENT) fail(kExitMissing, path + ": no such file");
    fail(kExitMissing, path + ": cannot open: " + std::strerror(errno));
  }
  unsigned char signature[8];
  const std::size_t got = std::fread(signature, 1, sizeof signature, file.get());
  if (std::ferror(file.get()) != 0) fail(kExitMissing, path + ": cannot read: " + std::strerror(errno));
  if (got == 0) fail(kExitNotPng, path + ": empty file, not a PNG file");
  if (got < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    fail(kExitNotPng, path + ": not a PNG file");
  }
  for (;;) {
    unsigned char head[8];
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head) break;
    const uint32_t length = be32(head);
    if (std::memcmp(head + 4, "acTL", 4) == 0) return;
    if (std::memcmp(head + 4, "IDAT", 4) == 0) {
      fail(kExitStill, path + ": a still PNG, not an animation (no acTL chunk before its image data)");
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0 || length > 0x7FFFFFFFU ||
        std::fseek(file.get(), static_cast<long>(length) + 4, SEEK_CUR) != 0) {
      break;
    }
  }
  fail(kExitDamaged, path + ": damaged PNG: it ends before any image data");
}

// ---------------------------------------------------------------------------
// Decoding through the library.

struct HandleClose {
  void operator()(ApngHandle *h) const noexcept { apiApngClose(h); }
};
using Handle = std::unique_ptr<ApngHandle, HandleClose>;

int32_t ZOETRA_CALL poll_progress(void *context) {
  auto *state = static_cast<std::pair<Progress *, int32_t> *>(context);
  state->second += 1;
  state->first->before_frame();
  state->first->show(state->second, 0);
  return 0;
}

class Animation {
 public:
  Animation(const std::string &path, int64_t startTime) : path_(path) {
    check_is_apng(path);
    Progress progress("skipping to the start time, frame");
    std::pair<Progress *, int32_t> state{&progress, 0};
    handle_.reset(apiApngLoad(path.c_str(), startTime, &state, poll_progress));
    progress.clear();
    if (!handle_) refused(startTime);
    skipped_ = state.second;
    width_ = apiApngGetWidth(handle_.get());
    height_ = apiApngGetHeight(handle_.get());
    pitch_ = apiApngGetPitch(handle_.get());
    frames_ = apiApngGetFrames(handle_.get());
    // Left uninitialised: a file may claim a picture of up to 2 GB, and only
    // the pages the frames write should cost memory.
    pictureBytes_ = static_cast<std::size_t>(pitch_) * static_cast<std::size_t>(height_);
    picture_.reset(new (std::nothrow) uint8_t[pictureBytes_]);
    if (!picture_) {
      fail(kExitMemory, path + ": not enough memory for its " + std::to_string(width_) + " x " +
                            std::to_string(height_) + " picture");
    }
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  int32_t channels() const { return pitch_ / width_; }
  int32_t frames() const { return frames_; }
  // Frames left after those skipped to reach the start time.
  int32_t remaining() const { return frames_ - skipped_; }
  const uint8_t *picture() const { return picture_.get(); }
  void deliver_bgra() { apiApngSetBGRAFormat(handle_.get()); }

  // The next frame into picture(); false once every frame was delivered.
  bool next(int64_t frameDuration, int64_t &pts) {
    auto size = static_cast<int32_t>(pictureBytes_);
    const int32_t result =
        apiApngReadNextFrame(handle_.get(), picture_.get(), &size, &pts, frameDuration);
    if (result == ZOETRA_OK) {
      ++delivered_;
      return true;
    }
    if (result == ZOETRA_END) return false;
    fail(kExitDamaged, path_ + ": damaged animation: frame " +
                           std::to_string(skipped_ + delivered_ + 1) + " of " +
                           std::to_string(frames_) + " cannot be decoded (" +
                           std::to_string(delivered_) + " delivered before it)");
  }

 private:
  // Why apiApngLoad returned null for a file that looks like an APNG.
  [[noreturn]] void refused(int64_t startTime) const {
    if (startTime > 0) {
      const Handle plain(apiApngLoad(path_.c_str(), 0, nullptr, nullptr));
      if (plain) {
        const int64_t frames = apiApngGetFrames(plain.get());
        if (frames * kNominalFrameDuration < startTime) {
          fail(kExitPastEnd, path_ + ": the start time " + std::to_string(startTime) +
                                 " us lies beyond its last frame (" + std::to_string(frames) +
                                 " frames at 88000 us)");
        }
        fail(kExitDamaged, path_ + ": damaged animation: a frame before the start time cannot be decoded");
      }
    }
    fail(kExitDamaged, path_ + ": damaged or unsupported APNG: the decoder refused its header");
  }

  std::string path_;
  Handle handle_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t pitch_ = 0;
  int32_t frames_ = 0;
  int32_t skipped_ = 0;
  int32_t delivered_ = 0;
  std::size_t pictureBytes_ = 0;
  std::unique_ptr<uint8_t[]> picture_;
};

// ---------------------------------------------------------------------------
// PNG output, with libpng's simplified writer.

uint32_t png_format_for(int32_t channels) {
  switch (channels) {
    case 1: return PNG_FORMAT_GRAY;
    case 2: return PNG_FORMAT_GA;
    case 3: return PNG_FORMAT_RGB;
    default: return PNG_FORMAT_RGBA;
  }
}

void write_png(const std::string &path, const uint8_t *pixels, int32_t width, int32_t height,
               int32_t channels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = png_format_for(channels);
  if (png_image_write_to_file(&image, path.c_str(), 0, pixels, width * channels, nullptr) == 0) {
    fail(kExitOutput, path + ": cannot write: " + image.message);
  }
}

// ---------------------------------------------------------------------------
// The contact sheet's drawing: a tiny bitmap font and the tiles.

struct Glyph {
  char c;
  const char *rows[5];
};

// Five rows high; '#' marks a lit pixel. Widths vary ('m' needs five).
const Glyph kFont[] = {
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", ".##", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
    {'m', {".....", "####.", "#.#.#", "#.#.#", "#.#.#"}}, {'s', {"...", ".##", "#..", "..#", "##."}},
    {'.', {".", ".", ".", ".", "#"}}, {'#', {".#.#.", "#####", ".#.#.", "#####", ".#.#."}},
    {' ', {"..", "..", "..", "..", ".."}},
};
constexpr int kFontHeight = 5;

const Glyph *glyph_for(char c) {
  for (const Glyph &g : kFont) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

int glyph_width(const Glyph &g) { return static_cast<int>(std::strlen(g.rows[0])); }

int text_width(const std::string &text) {
  int width = 0;
  for (char c : text) {
    if (const Glyph *g = glyph_for(c)) width += glyph_width(*g) + 1;
  }
  return width > 0 ? width - 1 : 0;
}

// "#3 260ms" below ten seconds, "#140 12.3s" from there on.
std::string tile_label(int32_t frameNumber, int64_t pts) {
  std::string time;
  if (pts < 10000000) {
    time = std::to_string(pts / 1000) + "ms";
  } else {
    time = std::to_string(pts / 1000000) + "." + std::to_string(pts / 100000 % 10) + "s";
  }
  return "#" + std::to_string(frameNumber) + " " + time;
}

// Sheet layout, in sheet pixels.
constexpr int kMargin = 6;
constexpr int kGap = 6;
constexpr int kLabelHeight = 3 + kFontHeight + 2;
constexpr int kMinCellWidth = 48;
constexpr int kChecker = 8;
constexpr int kMaxTiles = 64;
constexpr uint8_t kSheetGrey = 48;
constexpr uint8_t kTextGrey = 235;
constexpr uint8_t kCheckerLight = 255;
constexpr uint8_t kCheckerDark = 204;

class Sheet {
 public:
  Sheet(int32_t pictureWidth, int32_t pictureHeight, int tiles)
      : pictureWidth_(pictureWidth), pictureHeight_(pictureHeight) {
    const int32_t longest = std::max(pictureWidth, pictureHeight);
    if (longest < 64) {
      enlarge_ = 64 / longest;
    } else if (longest > 192) {
      reduce_ = (longest + 191) / 192;
    }
    tileWidth_ = scaled(pictureWidth);
    tileHeight_ = scaled(pictureHeight);
    cellWidth_ = std::max(tileWidth_, kMinCellWidth);
    columns_ = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(tiles))));
    const int rows = (tiles + columns_ - 1) / columns_;
    width_ = 2 * kMargin + columns_ * cellWidth_ + (columns_ - 1) * kGap;
    height_ = 2 * kMargin + rows * (tileHeight_ + kLabelHeight) + (rows - 1) * kGap;
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3,
                   kSheetGrey);
  }

  // Draws tile `index` (0-based, row by row) from a delivered picture.
  void draw(int index, const uint8_t *picture, int32_t channels, const std::string &label) {
    const int left = kMargin + (index % columns_) * (cellWidth_ + kGap);
    const int top = kMargin + (index / columns_) * (tileHeight_ + kLabelHeight + kGap);
    const int tileLeft = left + (cellWidth_ - tileWidth_) / 2;
    for (int ty = 0; ty < tileHeight_; ++ty) {
      for (int tx = 0; tx < tileWidth_; ++tx) {
        const uint8_t checker = ((tx / kChecker + ty / kChecker) % 2 == 0) ? kCheckerLight : kCheckerDark;
        uint8_t rgb[3];
        tile_pixel(picture, channels, tx, ty, checker, rgb);
        std::memcpy(at(tileLeft + tx, top + ty), rgb, 3);
      }
    }
    const int textLeft = left + std::max(0, (cellWidth_ - text_width(label)) / 2);
    draw_text(label, textLeft, top + tileHeight_ + 3);
  }

  void write(const std::string &path) const {
    write_png(path, pixels_.data(), width_, height_, 3);
  }

 private:
  int32_t scaled(int32_t length) const {
    return reduce_ > 1 ? (length + reduce_ - 1) / reduce_ : length * enlarge_;
  }

  uint8_t *at(int x, int y) {
    return &pixels_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                     static_cast<std::size_t>(x)) * 3];
  }

  // One tile pixel: the picture's pixel (or the mean of the block it
  // reduces) composited over the checkerboard colour.
  void tile_pixel(const uint8_t *picture, int32_t channels, int tx, int ty, uint8_t checker,
                  uint8_t rgb[3]) const {
    const int32_t x0 = reduce_ > 1 ? tx * reduce_ : tx / enlarge_;
    const int32_t y0 = reduce_ > 1 ? ty * reduce_ : ty / enlarge_;
    const int32_t x1 = reduce_ > 1 ? std::min(x0 + reduce_, pictureWidth_) : x0 + 1;
    const int32_t y1 = reduce_ > 1 ? std::min(y0 + reduce_, pictureHeight_) : y0 + 1;
    unsigned sum[3] = {0, 0, 0};
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        const uint8_t *p = picture + (static_cast<std::size_t>(y) * static_cast<std::size_t>(pictureWidth_) +
                                      static_cast<std::size_t>(x)) * static_cast<std::size_t>(channels);
        const bool grey = channels < 3;
        const unsigned alpha = (channels == 2 || channels == 4) ? p[channels - 1] : 255U;
        for (int c = 0; c < 3; ++c) {
          const unsigned colour = grey ? p[0] : p[c];
          sum[c] += (colour * alpha + checker * (255U - alpha) + 127U) / 255U;
        }
      }
    }
    const auto count = static_cast<unsigned>((x1 - x0) * (y1 - y0));
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
  }

  void draw_text(const std::string &text, int x, int y) {
    for (char c : text) {
      const Glyph *g = glyph_for(c);
      if (g == nullptr) continue;
      const int w = glyph_width(*g);
      for (int row = 0; row < kFontHeight; ++row) {
        for (int col = 0; col < w; ++col) {
          if (g->rows[row][col] == '#' && x + col < width_) {
            std::memset(at(x + col, y + row), kTextGrey, 3);
          }
        }
      }
      x += w + 1;
    }
  }

  int32_t pictureWidth_;
  int32_t pictureHeight_;
  int32_t enlarge_ = 1;
  int32_t reduce_ = 1;
  int tileWidth_ = 0;
  int tileHeight_ = 0;
  int cellWidth_ = 0;
  int columns_ = 1;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
};

// ---------------------------------------------------------------------------
// Arguments.

std::filesystem::path executable_path() {
#if defined(_WIN32)
  wchar_t exe[32768];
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
  const std::filesystem::path found = std::filesystem::canonical(path, error);
  if (error) fail(kExitMissing, "the built-in sample is missing (looked for " + path.string() + ")");
  return found.string();
}

struct Arguments {
  std::vector<std::string> positional;
  int64_t start = 0;
  int64_t duration = 0;
  bool bgra = false;
  bool help = false;
};

int64_t parse_microseconds(const std::string &option, const char *text) {
  if (text == nullptr) fail(kExitUsage, option + " needs a number of microseconds");
  errno = 0;
  char *end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0) {
    fail(kExitUsage, option + ": not a number of microseconds: " + text);
  }
  return value;
}

// `withTiming`: the command takes --start, --duration and --bgra.
Arguments parse(int argc, char **argv, bool withTiming) {
  Arguments a;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      a.help = true;
    } else if (withTiming && arg == "--start") {
      a.start = parse_microseconds(arg, i + 1 < argc ? argv[++i] : nullptr);
    } else if (withTiming && arg == "--duration") {
      a.duration = parse_microseconds(arg, i + 1 < argc ? argv[++i] : nullptr);
    } else if (withTiming && arg == "--bgra") {
      a.bgra = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      fail(kExitUsage, "unknown option " + arg);
    } else {
      a.positional.push_back(arg);
    }
  }
  return a;
}

// [FILE] followed by `after` required arguments: the file, or the sample.
std::string input_file(const Arguments &a, std::size_t after, const char *help) {
  if (a.positional.size() == after + 1) return a.positional.front();
  if (a.positional.size() == after) return sample_path();
  fail(kExitUsage, std::string("wrong number of arguments\n") + help);
}

// ---------------------------------------------------------------------------
// Commands.

int run_info(const Arguments &args) {
  const std::string path = input_file(args, 0, kInfoHelp);
  Animation animation(path, 0);
  const int64_t total = apiApngGetTotalTime(path.c_str());

  std::vector<int64_t> stamps;
  std::string damage;
  {
    Progress progress("decoding frame");
    int64_t pts = 0;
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
  std::fflush(stdout);

  std::printf("\n%s\n", path.c_str());
  std::printf("  width     %d\n", animation.width());
  std::printf("  height    %d\n", animation.height());
  std::printf("  channels  %d\n", animation.channels());
  std::printf("  pitch     %d\n", animation.pitch());
  std::printf("  frames    %d\n", animation.frames());
  std::printf("  total     %lld us (apiApngGetTotalTime)\n", static_cast<long long>(total));
  std::printf("  frame  time stamp (us)  delay (us)\n");
  int64_t previous = 0;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    std::printf("  %5zu  %15lld  %10lld\n", i + 1, static_cast<long long>(stamps[i]),
                static_cast<long long>(stamps[i] - previous));
    previous = stamps[i];
  }
  std::fflush(stdout);
  if (!damage.empty()) fail(kExitDamaged, damage);
  return kExitOk;
}

void make_directory(const std::string &dir) {
  std::error_code error;
  std::filesystem::create_directory(dir, error);
  if (!error && std::filesystem::is_directory(dir, error)) return;
  fail(kExitOutput, dir + ": cannot create the directory" + (error ? ": " + error.message() : ""));
}

int run_frames(const Arguments &args) {
  if (args.positional.empty()) fail(kExitUsage, std::string("missing DIR\n") + kFramesHelp);
  const std::string dir = args.positional.back();
  const std::string path = input_file(args, 1, kFramesHelp);
  Animation animation(path, args.start);
  if (args.bgra) animation.deliver_bgra();
  make_directory(dir);

  std::vector<std::pair<std::string, int64_t>> written;
  {
    Progress progress("writing frame");
    int64_t pts = 0;
    for (;;) {
      progress.before_frame();
      if (!animation.next(args.duration, pts)) break;
      char name[32];
      std::snprintf(name, sizeof name, "frame-%04zu.png", written.size() + 1);
      write_png(dir + "/" + name, animation.picture(), animation.width(), animation.height(),
                animation.channels());
      written.emplace_back(name, pts);
      progress.show(static_cast<int32_t>(written.size()), animation.remaining());
    }
  }
  std::fflush(stdout);
  std::printf("\n%s: %zu frames written to %s\n", path.c_str(), written.size(), dir.c_str());
  for (const auto &[name, pts] : written) {
    std::printf("  %s  %lld us\n", name.c_str(), static_cast<long long>(pts));
  }
  return kExitOk;
}

int run_sheet(const Arguments &args) {
  if (args.positional.empty()) fail(kExitUsage, std::string("missing OUT.png\n") + kSheetHelp);
  const std::string out = args.positional.back();
  const std::string path = input_file(args, 1, kSheetHelp);
  Animation animation(path, 0);

  // Frames chosen evenly from first to last.
  const int32_t frames = animation.frames();
  const int tiles = std::min(frames, kMaxTiles);
  std::vector<int32_t> chosen;
  for (int i = 0; i < tiles; ++i) {
    chosen.push_back(tiles == 1 ? 0
                                : static_cast<int32_t>(int64_t{i} * (frames - 1) / (tiles - 1)));
  }

  Sheet sheet(animation.width(), animation.height(), tiles);
  {
    Progress progress("decoding frame");
    int64_t pts = 0;
    std::size_t next = 0;
    for (int32_t frame = 0; next < chosen.size(); ++frame) {
      progress.before_frame();
      if (!animation.next(0, pts)) break;
      if (frame == chosen[next]) {
        sheet.draw(static_cast<int>(next), animation.picture(), animation.channels(),
                   tile_label(frame + 1, pts));
        ++next;
      }
      progress.show(frame + 1, frames);
    }
  }
  sheet.write(out);
  std::fflush(stdout);
  std::printf("\n%s: contact sheet of %d of %d frames written to %s\n", path.c_str(), tiles, frames,
              out.c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
  // Standard output (the library's trace lines and the report) carries the
  // same bytes as on Linux: "\n" alone, not the C runtime's "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command.empty() || command == "--help" || command == "-h" || command == "help") {
      std::fputs(kToolHelp, command.empty() ? stderr : stdout);
      return command.empty() ? kExitUsage : kExitOk;
    }
    const bool frames = command == "frames";
    if (command != "info" && !frames && command != "sheet") {
      fail(kExitUsage, "unknown command " + command + " (zoetra --help lists them)");
    }
    const Arguments args = parse(argc - 2, argv + 2, frames);
    const char *help = frames ? kFramesHelp : command == "info" ? kInfoHelp : kSheetHelp;
    if (args.help) {
      std::fputs(help, stdout);
      return kExitOk;
    }
    if (frames) return run_frames(args);
    if (command == "info") return run_info(args);
    return run_sheet(args);
  } catch (const ToolError &e) {
    std::fflush(stdout);
    std::fprintf(stderr, "zoetra: %s\n", e.message.c_str());
    return e.code;
  }
}
