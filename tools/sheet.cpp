// zoetra sheet: a contact sheet of the frames, drawn with a tiny bitmap font.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "animation.h"
#include "commands.h"
#include "outputs.h"
#include "png_output.h"
#include "progress.h"

namespace zoetra_tool {

namespace {

// Draws up to 64 evenly spaced frames of an animation into one RGB picture and writes it as a PNG
// file. run_sheet checks the output path, picks the frame numbers and decodes the frames in order,
// since a frame's start time is the end time of the one before it. Sheet fixes its scale and grid
// when built, then takes one picture and label per tile and holds the pixels in memory until
// write. Labels are drawn from the small glyph table, so a character without an entry there takes
// no space and leaves no mark.
const char kSheetHelp[] =
    "usage: zoetra sheet [OPTIONS] FILE OUT.png\n"
    "       zoetra sheet [OPTIONS] --sample OUT.png\n"
    "\n"
    "Draws a contact sheet: the frames (all of them, or 64 evenly spaced ones\n"
    "for longer files) in a grid, each over a checkerboard so that\n"
    "transparency shows, with its frame number (from 1) and the time it comes\n"
    "on screen beneath it. Small pictures are enlarged and large ones reduced\n"
    "to a readable size. An OUT.png that exists already is written over only\n"
    "with -y, and FILE never.\n"
    "\n"
    "options:\n"
    "  --sample                 the built-in sample animation instead of FILE\n"
    "  -y, --overwrite          write over OUT.png if it exists already\n"
    "  --trace                  keep the library's trace lines; they come\n"
    "                           first, a blank line, then the report\n";

// The five strings of a glyph must be equally long: glyph_width measures only the first, and
// draw_text indexes the others up to that width.
struct Glyph {
  char c;
  const char *rows[5];
};

// Five rows high; '#' marks a lit pixel. Widths vary ('m' needs five).
const Glyph kFont[] = {
    {'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}},
    {'3', {"###", "..#", ".##", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}},
    {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}},
    {'9', {"###", "#.#", "###", "..#", "###"}},
    {'m', {".....", "####.", "#.#.#", "#.#.#", "#.#.#"}},
    {'s', {"...", ".##", "#..", "..#", "##."}},
    {'.', {".", ".", ".", ".", "#"}},
    {'#', {".#.#.", "#####", ".#.#.", "#####", ".#.#."}},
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

// Counts one blank column after each glyph and takes the last one off again. "#3 260ms" has 27
// columns of glyphs and 7 gaps, so 34. It must skip unknown characters just as draw_text does, or
// labels would sit off centre.
int text_width(const std::string &text) {
  int width = 0;
  for (char c : text) {
    if (const Glyph *g = glyph_for(c)) width += glyph_width(*g) + 1;
  }
  return width > 0 ? width - 1 : 0;
}

// The frame's number and when it comes on screen: "#3 260ms" below ten
// seconds, "#140 12.3s" from there on.
std::string tile_label(int32_t frameNumber, int64_t start) {
  std::string time;
  // Times are in microseconds and are cut, not rounded: 9,999,999 gives "9999ms" and 12,345,678
  // gives "12.3s".
  if (start < 10000000) {
    time = std::to_string(start / 1000) + "ms";
  } else {
    time = std::to_string(start / 1000000) + "." + std::to_string(start / 100000 % 10) + "s";
  }
  return "#" + std::to_string(frameNumber) + " " + time;
}

// Sheet layout, in sheet pixels.
constexpr int kMargin = 6;
constexpr int kGap = 6;
// Three rows between tile and text, the text itself, and two rows below it: 10 in all. The 3 is
// repeated in draw, so change both together.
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
  // Needs both picture sides and the tile count to be at least 1, as they end up as divisors.
  Sheet(int32_t pictureWidth, int32_t pictureHeight, int tiles)
      : pictureWidth_(pictureWidth), pictureHeight_(pictureHeight) {
    // The longer side decides the scale. A side of 20 is enlarged 64 / 20 = 3 times to 60; one of
    // 500 is reduced by (500 + 191) / 192 = 3 to 167; from 64 to 192 it stays as it is. The
    // factors must be set before scaled is called.
    const int32_t longest = std::max(pictureWidth, pictureHeight);
    if (longest < 64) {
      enlarge_ = 64 / longest;
    } else if (longest > 192) {
      reduce_ = (longest + 191) / 192;
    }
    tileWidth_ = scaled(pictureWidth);
    tileHeight_ = scaled(pictureHeight);
    cellWidth_ = std::max(tileWidth_, kMinCellWidth);
    // The grid is as near to square as whole columns allow: 10 tiles give 4 columns and 3 rows, 64
    // give 8 by 8.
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
    // A tile narrower than its cell is centred in it, as happens when kMinCellWidth makes room for
    // the label.
    const int tileLeft = left + (cellWidth_ - tileWidth_) / 2;
    for (int ty = 0; ty < tileHeight_; ++ty) {
      for (int tx = 0; tx < tileWidth_; ++tx) {
        const uint8_t checker =
            ((tx / kChecker + ty / kChecker) % 2 == 0) ? kCheckerLight : kCheckerDark;
        uint8_t rgb[3];
        tile_pixel(picture, channels, tx, ty, checker, rgb);
        std::memcpy(at(tileLeft + tx, top + ty), rgb, 3);
      }
    }
    const int textLeft = left + std::max(0, (cellWidth_ - text_width(label)) / 2);
    draw_text(label, textLeft, top + tileHeight_ + 3);
  }

  void write(const std::string &path) const { write_png(path, pixels_.data(), width_, height_, 3); }

 private:
  // Reducing rounds up, so a last, incomplete block of picture pixels still gets a tile pixel.
  int32_t scaled(int32_t length) const {
    return reduce_ > 1 ? (length + reduce_ - 1) / reduce_ : length * enlarge_;
  }

  // The coordinates are not checked, so callers must stay inside the sheet.
  uint8_t *at(int x, int y) {
    return &pixels_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                     static_cast<std::size_t>(x)) *
                    3];
  }

  // One tile pixel: the picture's pixel (or the mean of the block it
  // reduces) composited over the checkerboard colour.
  void tile_pixel(const uint8_t *picture, int32_t channels, int tx, int ty, uint8_t checker,
                  uint8_t rgb[3]) const {
    const int32_t x0 = reduce_ > 1 ? tx * reduce_ : tx / enlarge_;
    const int32_t y0 = reduce_ > 1 ? ty * reduce_ : ty / enlarge_;
    // The last block may be cut short by the picture's edge: at 500 wide and reduced by 3, tile
    // column 166 covers only columns 498 and 499.
    const int32_t x1 = reduce_ > 1 ? std::min(x0 + reduce_, pictureWidth_) : x0 + 1;
    const int32_t y1 = reduce_ > 1 ? std::min(y0 + reduce_, pictureHeight_) : y0 + 1;
    unsigned sum[3] = {0, 0, 0};
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        const uint8_t *p =
            picture + (static_cast<std::size_t>(y) * static_cast<std::size_t>(pictureWidth_) +
                       static_cast<std::size_t>(x)) *
                          static_cast<std::size_t>(channels);
        const bool grey = channels < 3;
        const unsigned alpha = (channels == 2 || channels == 4) ? p[channels - 1] : 255U;
        for (int c = 0; c < 3; ++c) {
          const unsigned colour = grey ? p[0] : p[c];
          // Each pixel is composited before averaging, so the hidden colour of a transparent pixel
          // doesn't leak into the mean. Colour 100 with alpha 128 over 204 gives (12800 + 25908 +
          // 127) / 255 = 152.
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
          // A label wider than its cell may run on to the right; the width test stops it at the
          // sheet's edge, where at would otherwise wrap into the next row.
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
  // At most one of enlarge_ and reduce_ differs from 1.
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

int run_sheet(const Arguments &args) {
  const std::string &out = args.output;
  const std::string &path = args.input;
  Animation animation(path, args.threads, 0, args.trace);
  // Done before any frame is decoded, so that a refused output doesn't cost the whole decoding
  // first.
  check_output_file(out, path, args.overwrite);

  // Frames chosen evenly from first to last.
  const int32_t frames = animation.frames();
  const int tiles = std::min(frames, kMaxTiles);
  std::vector<int32_t> chosen;
  for (int i = 0; i < tiles; ++i) {
    // With 100 frames, tiles 0, 1, 2 and 63 show frames 0, 1, 3 and 99. The numbers strictly
    // increase, which lets the loop below match them in one pass. A single tile is set apart
    // because tiles - 1 would be a zero divisor.
    chosen.push_back(tiles == 1 ? 0
                                : static_cast<int32_t>(int64_t{i} * (frames - 1) / (tiles - 1)));
  }

  Sheet sheet(animation.width(), animation.height(), tiles);
  {
    // The inner scope ends the progress line: its destructor clears it before the report is
    // printed.
    Progress progress("decoding frame", args.trace);
    // A read's time stamp is where its frame ends; the frame starts where
    // the one before it ended.
    int64_t start = 0;
    int64_t end = 0;
    std::size_t next = 0;
    // Frames that aren't chosen are still decoded, as their end times are needed, and decoding
    // stops after the last chosen one.
    for (int32_t frame = 0; next < chosen.size(); ++frame, start = end) {
      progress.before_frame();
      if (!animation.next(0, end)) break;
      if (frame == chosen[next]) {
        sheet.draw(static_cast<int>(next), animation.picture(), animation.channels(),
                   tile_label(frame + 1, start));
        ++next;
      }
      progress.show(frame + 1, frames);
    }
  }
  sheet.write(out);
  if (args.trace) std::printf("\n");
  std::printf("%s: contact sheet of %d of %d frames written to %s\n", path.c_str(), tiles, frames,
              out.c_str());
  return kExitOk;
}

}  // namespace

// main finds this entry by its name and returns what run_sheet returns as the exit code; a
// ToolError thrown on the way supplies its own code instead.
const Command kSheetCommand{"sheet", kSheetHelp, "OUT.png", false, false, run_sheet};

}  // namespace zoetra_tool
