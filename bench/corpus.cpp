/*
 * Builds the benchmark's animations by drawing each frame pixel by pixel from formulas, with no
 * random state, so every run produces the same pictures. A builder sets up a canvas and a Ball,
 * describes its scene as a function of canvas position, and make_frame samples that function over
 * a rectangle and packs the result for the colour type. The rectangle, dispose op and blend op
 * have to fit together: whatever the previous frame leaves behind must be repainted or be disposed
 * of. make_corpus and make_seek_file choose the sizes and frame counts.
 */
#include "corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

namespace zoetra::bench {
namespace {

using fixtures::Animation;
using fixtures::Frame;

struct Rgba {
  uint8_t r, g, b, a;
};

struct Rect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

using PixelFn = std::function<Rgba(uint32_t x, uint32_t y)>;

// Hashes a position and a seed into 32 well-spread bits by multiplying and folding the high bits
// down. The arithmetic is unsigned, so overflow simply wraps. Equal arguments give equal results,
// which is what keeps shapes and noise still from one frame to the next.
uint32_t mix(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = (x * 0x9E3779B1U) ^ ((y + 0x7F4A7C15U) * 0x85EBCA77U) ^ (seed * 0xC2B2AE3DU);
  h ^= h >> 15;
  h *= 0x2C1B3C6DU;
  h ^= h >> 12;
  h *= 0x297A2D39U;
  h ^= h >> 15;
  return h;
}

// Rounds to nearest by adding one half before the cast cuts the fraction off. Clamping comes
// first, so the largest value cast is 255.5, which still becomes 255.
uint8_t clamp8(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); }

// The difference is taken as int and may be negative: from 200 to 100 with amount 0.25 gives 175.
uint8_t lerp8(uint8_t from, uint8_t to, double amount) {
  return clamp8(from + (to - from) * amount);
}

Rgba lerp(Rgba from, Rgba to, double amount) {
  return {lerp8(from.r, to.r, amount), lerp8(from.g, to.g, amount), lerp8(from.b, to.b, amount),
          lerp8(from.a, to.a, amount)};
}

// A still picture: diagonal gradients, a few flat shapes with soft edges, and
// light noise on a quarter of the pixels, the same in every frame.
Rgba backdrop(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t seed) {
  const double fx = double(x) / width;
  const double fy = double(y) / height;
  Rgba p{clamp8(40 + 180 * fx), clamp8(30 + 200 * fy), clamp8(210 - 150 * (fx + fy) / 2), 255};
  for (uint32_t i = 0; i < 5; ++i) {
    // The second argument of mix selects a separate draw for the same shape: 1 and 2 place the
    // centre, 3 sets the size and 4 the colour. The size runs from 0.05 to 0.149 of the height, so
    // 36 to about 107 pixels on a 720-line canvas.
    const double cx = (mix(i, 1, seed) % 1000) / 1000.0 * width;
    const double cy = (mix(i, 2, seed) % 1000) / 1000.0 * height;
    const double size = (0.05 + (mix(i, 3, seed) % 100) / 1000.0) * height;
    const double dx = x - cx;
    const double dy = y - cy;
    // Even shapes are discs, odd ones squares.
    const double d = (i % 2 == 0) ? std::sqrt(dx * dx + dy * dy) : std::max(std::fabs(dx), std::fabs(dy));
    // Full cover inside, none outside, and a ramp one pixel wide across the edge: with size 36, a
    // distance of 36 gives 0.5.
    const double cover = std::clamp(size - d + 0.5, 0.0, 1.0);
    if (cover > 0) {
      const uint32_t c = mix(i, 4, seed);
      // Three bytes of one hash make the colour, and the factor 0.85 lets some of the gradient
      // show through even at full cover.
      p = lerp(p, Rgba{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 255}, cover * 0.85);
    }
  }
  // The offset seed separates the noise from the draws that place the shapes. The low two bits
  // pick one pixel in four, and bits from the eighth up give a step from -3 to 3.
  const uint32_t n = mix(x, y, seed + 99);
  if ((n & 3U) == 0) {
    const int delta = static_cast<int>((n >> 8) % 7U) - 3;
    p.r = clamp8(p.r + delta);
    p.g = clamp8(p.g + delta);
    p.b = clamp8(p.b - delta);
  }
  return p;
}

// A shaded ball bouncing inside the canvas.
struct Ball {
  double x0, y0, vx, vy, radius;
  Rgba colour;

  // Works out the position straight from the frame number, without stored state, so frames can be
  // drawn in any order and the previous frame's ball can be found again from frame - 1.
  void centre(uint32_t frame, uint32_t width, uint32_t height, double &x, double &y) const {
    x = bounce(x0 + vx * frame, radius, width - radius);
    y = bounce(y0 + vy * frame, radius, height - radius);
  }
  // Folds a straight path into a back-and-forth one between low and high, using a triangle wave of
  // period twice the span. With low 10 and high 110, v = 130 gives t = 120, which is past the span
  // of 100, so the result is 10 + 200 - 120 = 90.
  static double bounce(double v, double low, double high) {
    // A span of at least 1 keeps fmod's divisor above zero when the ball is as large as the
    // canvas.
    const double span = std::max(high - low, 1.0);
    double t = std::fmod(v - low, 2 * span);
    // fmod keeps the sign of its first operand, so a path running below low needs one period
    // added: v = -10 in the example above gives t = 180 and the result 30.
    if (t < 0) t += 2 * span;
    return low + (t < span ? t : 2 * span - t);
  }
  // The ball's own pixel at distance (dx, dy) from its centre: opaque in the
  // middle with an antialiased rim; `halo` adds a translucent glow around it.
  Rgba pixel(double dx, double dy, double halo) const {
    const double d = std::sqrt(dx * dx + dy * dy);
    const double shade = 1.0 - 0.5 * d / radius;
    const Rgba lit{clamp8(colour.r * shade + 40), clamp8(colour.g * shade + 20), clamp8(colour.b * shade), 255};
    const double core = std::clamp(radius - d + 0.5, 0.0, 1.0);
    if (core >= 1.0) return lit;
    double glow = 0;
    // Fades from 0.65 at the rim to nothing at radius * halo. The test for halo above 1 comes
    // first because the divisor holds halo - 1; with a halo of 1.0 the glow stays 0 and pixels
    // outside the rim have alpha 0.
    if (halo > 1.0 && d < radius * halo) glow = 0.65 * (radius * halo - d) / (radius * (halo - 1));
    const Rgba ring{colour.r, colour.g, clamp8(colour.b + 60), clamp8(255 * glow)};
    return core > 0 ? lerp(ring, lit, core) : ring;
  }
  Rect bounds(uint32_t frame, uint32_t width, uint32_t height, double halo) const {
    double x = 0, y = 0;
    centre(frame, width, height, x, y);
    // The two extra pixels leave room for the soft rim, which reaches half a pixel past the
    // radius. Callers must pass the halo they draw with, or the glow is cut off at the rectangle's
    // edge.
    const double reach = radius * std::max(halo, 1.0) + 2;
    // Clamped to zero while still a double, because converting a negative double to an unsigned
    // integer is undefined.
    const auto x0i = static_cast<uint32_t>(std::max(0.0, std::floor(x - reach)));
    const auto y0i = static_cast<uint32_t>(std::max(0.0, std::floor(y - reach)));
    const auto x1i = static_cast<uint32_t>(std::min<double>(width, std::ceil(x + reach)));
    const auto y1i = static_cast<uint32_t>(std::min<double>(height, std::ceil(y + reach)));
    return {x0i, y0i, x1i - x0i, y1i - y0i};
  }
};

// Returns the smallest rectangle holding both, including the area between them. An empty rectangle
// isn't skipped: one at (0, 0) would stretch the result to the origin.
Rect unite(Rect a, Rect b) {
  const uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const uint32_t x1 = std::max(a.x + a.width, b.x + b.width);
  const uint32_t y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Palette files: 16 translucent entries (alpha 0, 17, ... 255) then a
// 6 x 8 x 5 colour cube.
constexpr uint32_t kTranslucentEntries = 16;

// A translucent pixel keeps just its alpha, in sixteen steps, and takes the entry's colour: alpha
// 128 selects entry 8. An opaque one is placed in the cube, where one red step is worth 40 entries
// and one green step 5. Red 200, green 100, blue 50 gives 16 + 4 * 40 + 3 * 5 + 0 = 191, and the
// largest index is 16 + 200 + 35 + 4 = 255.
uint8_t palette_index(Rgba p) {
  if (p.a < 255) return static_cast<uint8_t>(p.a >> 4);
  return static_cast<uint8_t>(kTranslucentEntries + (p.r * 6U / 256U) * 40U + (p.g * 8U / 256U) * 5U +
                              p.b * 5U / 256U);
}

// The entry order must match palette_index: translucent entries first, then red as the slowest
// loop and blue as the fastest. Alpha is stored for the first sixteen entries alone, since PNG
// treats palette entries beyond the end of tRNS as opaque.
void set_cube_palette(Animation &a) {
  for (uint32_t i = 0; i < kTranslucentEntries; ++i) {
    a.palette.insert(a.palette.end(), {20, 30, static_cast<uint8_t>(60 + i * 10)});
    a.paletteAlpha.push_back(static_cast<uint8_t>(i * 17));
  }
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t g = 0; g < 8; ++g)
      for (uint32_t b = 0; b < 5; ++b)
        a.palette.insert(a.palette.end(), {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 36),
                                           static_cast<uint8_t>(b * 63)});
}

// Calls fn with canvas coordinates, not positions inside the rectangle, so a partial frame lines
// up with the full picture drawn by the same function. The calls all happen before it returns,
// which lets callers pass lambdas that refer to their locals.
Frame make_frame(const Animation &a, Rect rect, uint8_t dispose, uint8_t blend, const PixelFn &fn) {
  Frame f;
  f.x = rect.x;
  f.y = rect.y;
  f.width = rect.width;
  f.height = rect.height;
  f.delayNum = 1;
  f.delayDen = 25;
  f.dispose = dispose;
  f.blend = blend;
  f.pixels.reserve(a.row_bytes(rect.width) * rect.height);
  for (uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
    for (uint32_t x = rect.x; x < rect.x + rect.width; ++x) {
      const Rgba p = fn(x, y);
      switch (a.colorType) {
        // RGB has nowhere to put alpha, so a scene for this colour type must already be blended
        // onto its background.
        case 2: f.pixels.insert(f.pixels.end(), {p.r, p.g, p.b}); break;
        case 3: f.pixels.push_back(palette_index(p)); break;
        default: f.pixels.insert(f.pixels.end(), {p.r, p.g, p.b, p.a}); break;
      }
    }
  }
  return f;
}

Animation canvas(uint32_t width, uint32_t height, int colorType) {
  Animation a;
  a.width = width;
  a.height = height;
  a.colorType = colorType;
  a.bitDepth = 8;
  return a;
}

// RGB, frames covering where a ball moved, and every eighth frame a panel
// that changes colour too: dispose NONE, blend SOURCE.
Animation moving_regions(uint32_t width, uint32_t height, uint32_t frames) {
  Animation a = canvas(width, height, 2);
  const Ball ball{width * 0.2, height * 0.3, width / 40.0, height / 50.0, height / 9.0, {220, 60, 40, 255}};
  const Rect panel{width / 2, height / 8, width * 3 / 8, height * 3 / 8};
  auto scene = [&](uint32_t frame) {
    // The frame number is captured by value because it is a parameter of the outer lambda and is
    // gone by the time the inner one runs. The other names belong to the enclosing builder and
    // outlive the calls.
    return [&, frame](uint32_t x, uint32_t y) {
      Rgba p = backdrop(x, y, width, height, 1);
      if (x >= panel.x && x < panel.x + panel.width && y >= panel.y && y < panel.y + panel.height) {
        // Integer division holds the hue for eight frames: 0 for frames 0 to 7, 40 for 8 to 15. It
        // must change on the same frames that add the panel to the rectangle below, or the new
        // colour would be missing from parts of the canvas.
        const uint32_t hue = frame / 8 * 40;
        p = lerp(p, Rgba{uint8_t(hue), uint8_t(200 - hue / 2), uint8_t(90 + hue / 3), 255}, 0.6);
      }
      double cx = 0, cy = 0;
      ball.centre(frame, width, height, cx, cy);
      const Rgba b = ball.pixel(x - cx, y - cy, 1.0);
      return lerp(p, b, b.a / 255.0);
    };
  };
  a.frames.push_back(make_frame(a, {0, 0, width, height}, fixtures::kDisposeNone,
                                fixtures::kBlendSource, scene(0)));
  for (uint32_t t = 1; t < frames; ++t) {
    // With dispose NONE the old ball is still on the canvas, so the rectangle takes in its
    // previous place to paint the backdrop over it.
    Rect rect = unite(ball.bounds(t - 1, width, height, 1.0), ball.bounds(t, width, height, 1.0));
    if (t % 8 == 0) rect = unite(rect, panel);
    a.frames.push_back(make_frame(a, rect, fixtures::kDisposeNone, fixtures::kBlendSource, scene(t)));
  }
  return a;
}

// RGBA over a translucent backdrop: a glowing ball in partial frames and,
// every sixth frame, a full-canvas translucent vignette; both dispose
// PREVIOUS and blend OVER.
Animation translucent_overlays(uint32_t width, uint32_t height, uint32_t frames) {
  Animation a = canvas(width, height, 6);
  const Ball ball{width * 0.5, height * 0.4, width / 30.0, height / 45.0, height / 7.0, {60, 200, 90, 255}};
  const double halo = 1.6;
  auto base = [&](uint32_t x, uint32_t y) {
    Rgba p = backdrop(x, y, width, height, 2);
    // Alpha runs from 60 on the top row to at most 217 near the bottom; the low three bits of the
    // hash add 0 to 7 so that neighbouring pixels differ.
    p.a = clamp8(60 + 150.0 * y / height + (mix(x, y, 5) & 7U));
    return p;
  };
  auto sprite = [&](uint32_t frame) {
    return [&, frame](uint32_t x, uint32_t y) {
      double cx = 0, cy = 0;
      ball.centre(frame, width, height, cx, cy);
      return ball.pixel(x - cx, y - cy, halo);
    };
  };
  auto vignette = [&](uint32_t frame) {
    return [&, frame](uint32_t x, uint32_t y) {
      const double dx = (double(x) / width - 0.5) * 2, dy = (double(y) / height - 0.5) * 2;
      // Zero within 0.55 of the middle, where 1 is the distance to the middle of a side. The top
      // left corner lies at about 1.414, giving edge 0.864 and alpha 199.
      const double edge = std::clamp(std::sqrt(dx * dx + dy * dy) - 0.55, 0.0, 1.0);
      double cx = 0, cy = 0;
      ball.centre(frame, width, height, cx, cy);
      const Rgba b = ball.pixel(x - cx, y - cy, halo);
      // Where the ball or its glow has any alpha, its pixel replaces the vignette's instead of
      // being mixed with it.
      if (b.a > 0) return b;
      return Rgba{10, 10, clamp8(30 + 40 * edge), clamp8(edge * 230)};
    };
  };
  a.frames.push_back(make_frame(a, {0, 0, width, height}, fixtures::kDisposeNone,
                                fixtures::kBlendSource, base));
  for (uint32_t t = 1; t < frames; ++t) {
    if (t % 6 == 0) {
      a.frames.push_back(make_frame(a, {0, 0, width, height}, fixtures::kDisposePrevious,
                                    fixtures::kBlendOver, vignette(t)));
    } else {
      // The ball's present bounds are enough here, because dispose PREVIOUS puts back what the
      // last frame covered.
      a.frames.push_back(make_frame(a, ball.bounds(t, width, height, halo), fixtures::kDisposePrevious,
                                    fixtures::kBlendOver, sprite(t)));
    }
  }
  return a;
}

// RGBA: a large opaque backdrop, then a small sprite moving over it; each
// frame covers the sprite's old and new place, with the pixels that did not
// change left transparent and blended OVER, as optimising encoders do.
Animation sprite_over_backdrop(uint32_t width, uint32_t height, uint32_t frames) {
  Animation a = canvas(width, height, 6);
  const Ball ball{width * 0.1, height * 0.2, width / 90.0, height / 70.0, height / 24.0, {240, 200, 40, 255}};
  auto scene = [&](uint32_t frame, uint32_t x, uint32_t y) {
    const Rgba p = backdrop(x, y, width, height, 3);
    double cx = 0, cy = 0;
    ball.centre(frame, width, height, cx, cy);
    const Rgba b = ball.pixel(x - cx, y - cy, 1.0);
    return lerp(p, b, b.a / 255.0);
  };
  a.frames.push_back(make_frame(a, {0, 0, width, height}, fixtures::kDisposeNone, fixtures::kBlendSource,
                                [&](uint32_t x, uint32_t y) { return scene(0, x, y); }));
  for (uint32_t t = 1; t < frames; ++t) {
    const Rect rect = unite(ball.bounds(t - 1, width, height, 1.0), ball.bounds(t, width, height, 1.0));
    a.frames.push_back(make_frame(a, rect, fixtures::kDisposeNone, fixtures::kBlendOver,
                                  [&, t](uint32_t x, uint32_t y) {
                                    const Rgba now = scene(t, x, y);
                                    const Rgba before = scene(t - 1, x, y);
                                    const bool same = now.r == before.r && now.g == before.g && now.b == before.b;
                                    // Under OVER a fully transparent pixel leaves the canvas as it
                                    // was, so an unchanged pixel needs no colour of its own.
                                    return same ? Rgba{0, 0, 0, 0} : now;
                                  }));
  }
  return a;
}

// Palette with transparent and translucent entries: a backdrop with a
// translucent pane, then a ball in frames disposed to BACKGROUND and
// blended OVER, the whole canvas redrawn every ninth frame.
Animation palette_sprites(uint32_t width, uint32_t height, uint32_t frames) {
  Animation a = canvas(width, height, 3);
  set_cube_palette(a);
  // The negative vertical speed sends the ball upwards first; bounce also handles paths that run
  // below zero.
  const Ball ball{width * 0.3, height * 0.6, width / 35.0, -(height / 40.0), height / 8.0, {200, 40, 200, 255}};
  auto full = [&](uint32_t x, uint32_t y) {
    Rgba p = backdrop(x, y, width, height, 4);
    if (x > width / 8 && x < width * 3 / 8 && y > height / 6 && y < height * 5 / 6) {
      // Diagonal bands of alpha, eight pixels wide, step by 16 from 0 to 240 and then repeat: x +
      // y = 100 falls in band 12 and gets alpha 192, which palette_index maps to entry 12.
      p.a = static_cast<uint8_t>(16 * ((x + y) / 8 % 16));
    }
    return p;
  };
  auto sprite = [&](uint32_t frame) {
    return [&, frame](uint32_t x, uint32_t y) {
      double cx = 0, cy = 0;
      ball.centre(frame, width, height, cx, cy);
      return ball.pixel(x - cx, y - cy, 1.3);
    };
  };
  for (uint32_t t = 0; t < frames; ++t) {
    if (t % 9 == 0) {
      a.frames.push_back(make_frame(a, {0, 0, width, height}, fixtures::kDisposeNone,
                                    fixtures::kBlendSource, full));
    } else {
      // BACKGROUND clears this rectangle to transparent afterwards, so the ball leaves holes in
      // the backdrop until the next full redraw. The halo of 1.3 must equal the one used in
      // sprite.
      a.frames.push_back(make_frame(a, ball.bounds(t, width, height, 1.3), fixtures::kDisposeBackground,
                                    fixtures::kBlendOver, sprite(t)));
    }
  }
  return a;
}

// Many tiny frames on a small RGBA canvas, alternating SOURCE and OVER: the
// cost of each call rather than of pixels.
Animation tiny_frames(uint32_t side, uint32_t tile, uint32_t frames) {
  Animation a = canvas(side, side, 6);
  auto pixel = [&](uint32_t frame) {
    return [&, frame](uint32_t x, uint32_t y) {
      // Adding the frame number slides the picture one pixel to the left per frame, so each tile
      // brings new content.
      Rgba p = backdrop(x + frame, y, side * 4, side, 5);
      if (((x + y + frame) & 7U) == 0) p.a = 128;
      return p;
    };
  };
  a.frames.push_back(make_frame(a, {0, 0, side, side}, fixtures::kDisposeNone, fixtures::kBlendSource,
                                pixel(0)));
  // Whole tiles per side, so tile must not be larger than side, or the remainders below would
  // divide by zero. With side 64 and tile 12 there are 5 steps: frame 7 lands in column 2, row 1,
  // at (24, 12).
  const uint32_t steps = side / tile;
  for (uint32_t t = 1; t < frames; ++t) {
    const Rect rect{(t % steps) * tile, (t / steps % steps) * tile, tile, tile};
    a.frames.push_back(make_frame(a, rect, fixtures::kDisposeNone,
                                  t % 2 == 0 ? fixtures::kBlendSource : fixtures::kBlendOver, pixel(t)));
  }
  return a;
}

// RGBA: a backdrop redrawn whole every `redraw` frames with a panel whose
// colour changes, and between the redraws a small sprite moving over it.
Animation redrawn_backdrop(uint32_t width, uint32_t height, uint32_t frames, uint32_t redraw,
                           uint8_t redrawBlend) {
  Animation a = canvas(width, height, 6);
  // The backdrop doesn't depend on the frame, so it is drawn once and looked up; drawing it again
  // would evaluate five shapes per pixel on each redraw.
  std::vector<Rgba> still(std::size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) still[std::size_t{y} * width + x] = backdrop(x, y, width, height, 6);
  const Ball ball{width * 0.3, height * 0.5, width / 80.0, height / 60.0, height / 20.0, {30, 160, 230, 255}};
  const Rect panel{width / 10, height / 10, width / 4, height / 5};
  auto scene = [&](uint32_t frame) {
    return [&, frame](uint32_t x, uint32_t y) {
      Rgba p = still[std::size_t{y} * width + x];
      if (x >= panel.x && x < panel.x + panel.width && y >= panel.y && y < panel.y + panel.height) {
        // Changes together with the full redraws, so the partial frames between them needn't cover
        // the panel. In long files the casts wrap: the sixth step gives 300, stored as red 44 and
        // green 211.
        const uint32_t hue = frame / redraw * 50;
        p = lerp(p, Rgba{uint8_t(hue), uint8_t(255 - hue), 120, 255}, 0.5);
      }
      double cx = 0, cy = 0;
      ball.centre(frame, width, height, cx, cy);
      const Rgba b = ball.pixel(x - cx, y - cy, 1.0);
      return lerp(p, b, b.a / 255.0);
    };
  };
  for (uint32_t t = 0; t < frames; ++t) {
    Frame f;
    // redraw must not be zero. Frame 0 takes this branch, so t - 1 in the other one can't wrap
    // below zero.
    if (t % redraw == 0) {
      f = make_frame(a, {0, 0, width, height}, fixtures::kDisposeNone,
                     t == 0 ? uint8_t{fixtures::kBlendSource} : redrawBlend, scene(t));
    } else {
      const Rect rect = unite(ball.bounds(t - 1, width, height, 1.0), ball.bounds(t, width, height, 1.0));
      f = make_frame(a, rect, fixtures::kDisposeNone, fixtures::kBlendSource, scene(t));
    }
    // Replaces make_frame's 1/25 second with 88 ms, so that a frame's start time is its index
    // times 88 ms, as the seek benchmark computes it.
    f.delayNum = 88;
    f.delayDen = 1000;
    a.frames.push_back(f);
  }
  return a;
}

}  // namespace

CorpusFile make_seek_file(bool tiny, bool resumePoints) {
  const uint8_t blend = resumePoints ? fixtures::kBlendSource : fixtures::kBlendOver;
  Animation a = tiny ? redrawn_backdrop(64, 36, 61, 30, blend) : redrawn_backdrop(1280, 720, 600, 30, blend);
  if (resumePoints) {
    return {"f-720p-resume-every-30", "RGBA 720p, 600 frames, whole SOURCE redraw every 30th", std::move(a)};
  }
  return {"g-720p-no-resume", "RGBA 720p, 600 frames, whole OVER redraw every 30th", std::move(a)};
}

std::vector<CorpusFile> make_corpus(bool tiny) {
  std::vector<CorpusFile> corpus;
  // The first file has to stay one of opaque frames with NONE and SOURCE: the benchmark compares
  // its last picture with the floor's canvas, and the floor neither blends nor disposes.
  corpus.push_back({"a-rgb-regions", "RGB, moving sub-rectangles, NONE/SOURCE",
                    tiny ? moving_regions(64, 36, 4) : moving_regions(1280, 720, 40)});
  // Seven tiny frames reach frame 6, the first vignette, just as the ten tiny palette frames below
  // reach the redraw at frame 9.
  corpus.push_back({"b-rgba-previous-over", "RGBA, full and partial frames, PREVIOUS/OVER, translucent",
                    tiny ? translucent_overlays(48, 36, 7) : translucent_overlays(640, 480, 48)});
  corpus.push_back({"c-rgba-sprite-1080p", "RGBA, full backdrop then a small moving sprite, OVER",
                    tiny ? sprite_over_backdrop(96, 54, 4) : sprite_over_backdrop(1920, 1080, 60)});
  corpus.push_back({"d-palette-trns", "palette with tRNS, BACKGROUND/OVER, full every 9th",
                    tiny ? palette_sprites(48, 36, 10) : palette_sprites(480, 360, 36)});
  corpus.push_back({"e-tiny-frames", "RGBA 64x64, 12x12 frames, SOURCE and OVER",
                    tiny ? tiny_frames(24, 12, 12) : tiny_frames(64, 12, 2400)});
  return corpus;
}

}  // namespace zoetra::bench
