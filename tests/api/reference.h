// An independent model of what a host should receive for an animation:
// samples converted to the delivered layouts (the file's own and the fixed
// ones), frames composed by the APNG rules, written from the format and the
// interface alone so that the decoder's own assembly code is checked rather
// than restated.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "apng_writer.h"

namespace zoetra::testing::reference {

using fixtures::Animation;
using fixtures::Frame;
using Canvas = std::vector<uint8_t>;

inline bool has_trns(const Animation &a) {
  return a.colorType == 3 ? !a.paletteAlpha.empty() : !a.transparentColor.empty();
}

// Bytes per delivered pixel: grey, grey+alpha, RGB or RGBA after palette
// expansion, tRNS to alpha, 16-bit stripping and packing.
inline uint32_t delivered_channels(const Animation &a) {
  switch (a.colorType) {
    case 0: return has_trns(a) ? 2 : 1;
    case 2: return has_trns(a) ? 4 : 3;
    case 3: return has_trns(a) ? 4 : 3;
    case 4: return 2;
    case 6: return 4;
    default: throw std::runtime_error("unknown colour type");
  }
}

inline uint32_t file_samples(int colorType) {
  switch (colorType) {
    case 0: case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    default: return 4;
  }
}

// Sample `index` of a row, in the file's depth.
inline uint32_t raw_sample(const uint8_t *row, std::size_t index, int depth) {
  switch (depth) {
    case 16: return (uint32_t{row[2 * index]} << 8) | row[2 * index + 1];
    case 8: return row[index];
    default: {
      const std::size_t bit = index * static_cast<std::size_t>(depth);
      const uint32_t byte = row[bit / 8];
      const auto shift = static_cast<uint32_t>(8 - depth - static_cast<int>(bit % 8));
      return (byte >> shift) & ((1U << depth) - 1U);
    }
  }
}

// One delivered 8-bit sample from a colour sample. Grey below 8 bits stays
// unscaled unless tRNS asks for alpha, which expands it to 8 bits.
inline uint8_t to_8_bits(uint32_t raw, int depth, bool scaleLowDepth) {
  if (depth == 16) return static_cast<uint8_t>(raw >> 8);
  if (depth < 8 && scaleLowDepth) return static_cast<uint8_t>(raw * 255U / ((1U << depth) - 1U));
  return static_cast<uint8_t>(raw);
}

// The frame's pixels in the delivered layout, packed rows of width pixels.
inline Canvas delivered_pixels(const Animation &a, const Frame &f) {
  const uint32_t samples = file_samples(a.colorType);
  const std::size_t stride = a.row_bytes(f.width);
  Canvas out;
  for (uint32_t y = 0; y < f.height; ++y) {
    const uint8_t *row = f.pixels.data() + y * stride;
    for (uint32_t x = 0; x < f.width; ++x) {
      uint32_t raw[4] = {};
      for (uint32_t c = 0; c < samples; ++c) raw[c] = raw_sample(row, x * samples + c, a.bitDepth);
      if (a.colorType == 3) {
        const uint32_t index = raw[0];
        for (uint32_t c = 0; c < 3; ++c) out.push_back(a.palette.at(index * 3 + c));
        if (has_trns(a)) out.push_back(index < a.paletteAlpha.size() ? a.paletteAlpha[index] : 255);
      } else if ((a.colorType == 0 || a.colorType == 2) && has_trns(a)) {
        bool transparent = true;
        for (uint32_t c = 0; c < samples; ++c) {
          out.push_back(to_8_bits(raw[c], a.bitDepth, true));
          transparent = transparent && raw[c] == a.transparentColor.at(c);
        }
        out.push_back(transparent ? 0 : 255);
      } else {
        for (uint32_t c = 0; c < samples; ++c) out.push_back(to_8_bits(raw[c], a.bitDepth, false));
      }
    }
  }
  return out;
}

// Non-premultiplied OVER with rounding to nearest, as APNG hosts compose.
inline void over(uint8_t *dst, const uint8_t *src, uint32_t channels) {
  const uint32_t sa = src[channels - 1];
  const uint32_t da = dst[channels - 1];
  if (sa == 0) return;
  const uint32_t u = sa * 255;
  const uint32_t v = (255 - sa) * da;
  const uint32_t w = u + v;
  for (uint32_t c = 0; c + 1 < channels; ++c) {
    dst[c] = static_cast<uint8_t>((src[c] * u + dst[c] * v + w / 2) / w);
  }
  dst[channels - 1] = static_cast<uint8_t>((w + 127) / 255);
}

// The canvas after each frame: `pixels` holds each frame's own pixels,
// `channels` samples a pixel, composed by the dispose and blend ops on a
// canvas of zeros; `blend` is the OVER operator, or null where OVER
// replaces (a layout without alpha).
template <typename Sample>
std::vector<std::vector<Sample>> compose(const Animation &a,
                                         const std::vector<std::vector<Sample>> &pixels,
                                         uint32_t channels,
                                         void (*blend)(Sample *dst, const Sample *src,
                                                       uint32_t channels)) {
  const std::size_t pitch = std::size_t{a.width} * channels;
  std::vector<Sample> canvas(pitch * a.height, 0);
  std::vector<Sample> beforeLast;
  const Frame *last = nullptr;
  uint8_t lastDispose = fixtures::kDisposeNone;
  std::vector<std::vector<Sample>> out;
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    const Frame &f = a.frames[i];
    if (last != nullptr) {
      for (uint32_t y = last->y; y < last->y + last->height; ++y) {
        for (std::size_t b = last->x * channels; b < (last->x + last->width) * channels; ++b) {
          if (lastDispose == fixtures::kDisposeBackground) canvas[y * pitch + b] = 0;
          if (lastDispose == fixtures::kDisposePrevious) canvas[y * pitch + b] = beforeLast[y * pitch + b];
        }
      }
    }
    lastDispose = f.dispose;
    if (i == 0 && lastDispose == fixtures::kDisposePrevious) lastDispose = fixtures::kDisposeBackground;
    beforeLast = canvas;
    last = &f;

    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        Sample *dst = &canvas[(f.y + y) * pitch + (f.x + x) * channels];
        const Sample *src = &pixels[i][(std::size_t{y} * f.width + x) * channels];
        if (f.blend == fixtures::kBlendOver && blend != nullptr) {
          blend(dst, src, channels);
        } else {
          for (uint32_t c = 0; c < channels; ++c) dst[c] = src[c];
        }
      }
    }
    out.push_back(canvas);
  }
  return out;
}

// The canvas after each frame, as delivered in R,G,B(,A) order.
inline std::vector<Canvas> canvases(const Animation &a) {
  const uint32_t ch = delivered_channels(a);
  std::vector<Canvas> pixels;
  for (const Frame &f : a.frames) pixels.push_back(delivered_pixels(a, f));
  return compose<uint8_t>(a, pixels, ch, ch == 2 || ch == 4 ? over : nullptr);
}

// The fixed layouts: every file as R,G,B,A, the canvas transparent black
// where no frame is.

// A frame's pixels as R,G,B,A of 8 bits: the samples of the file's own
// layout (16 bits cut to their high byte), grey below 8 bits brought to the
// full range (x 255, 85 or 17) and copied to red, green and blue, alpha 255
// where the file has none.
inline Canvas rgba8_pixels(const Animation &a, const Frame &f) {
  const uint32_t ch = delivered_channels(a);
  const Canvas own = delivered_pixels(a, f);
  // Grey with tRNS is widened already (with its alpha); without, not.
  const bool widen = a.colorType == 0 && a.bitDepth < 8 && ch == 1;
  Canvas out;
  for (std::size_t i = 0; i < own.size(); i += ch) {
    const uint8_t *p = &own[i];
    if (ch <= 2) {
      const uint8_t grey =
          widen ? static_cast<uint8_t>(p[0] * 255U / ((1U << a.bitDepth) - 1U)) : p[0];
      out.insert(out.end(), {grey, grey, grey, ch == 2 ? p[1] : uint8_t{255}});
    } else {
      out.insert(out.end(), {p[0], p[1], p[2], ch == 4 ? p[3] : uint8_t{255}});
    }
  }
  return out;
}

// One sample of the file at 16 bits: 16-bit samples as they are, 8-bit ones
// x 257, grey below 8 bits in the same proportion of 65535.
inline uint16_t to_16_bits(uint32_t raw, int depth) {
  if (depth == 16) return static_cast<uint16_t>(raw);
  return static_cast<uint16_t>(raw * 65535U / ((1U << depth) - 1U));
}

// A frame's pixels as R,G,B,A of 16 bits, from the file's samples.
inline std::vector<uint16_t> rgba16_pixels(const Animation &a, const Frame &f) {
  const uint32_t samples = file_samples(a.colorType);
  const std::size_t stride = a.row_bytes(f.width);
  std::vector<uint16_t> out;
  for (uint32_t y = 0; y < f.height; ++y) {
    const uint8_t *row = f.pixels.data() + y * stride;
    for (uint32_t x = 0; x < f.width; ++x) {
      uint32_t raw[4] = {};
      for (uint32_t c = 0; c < samples; ++c) raw[c] = raw_sample(row, x * samples + c, a.bitDepth);
      uint16_t alpha = 65535;
      if (a.colorType == 3) {
        const uint32_t index = raw[0];
        for (uint32_t c = 0; c < 3; ++c) out.push_back(to_16_bits(a.palette.at(index * 3 + c), 8));
        if (index < a.paletteAlpha.size()) alpha = to_16_bits(a.paletteAlpha[index], 8);
      } else {
        const bool grey = a.colorType == 0 || a.colorType == 4;
        for (uint32_t c = 0; c < 3; ++c) out.push_back(to_16_bits(raw[grey ? 0 : c], a.bitDepth));
        if (a.colorType == 4 || a.colorType == 6) {
          alpha = to_16_bits(raw[samples - 1], a.bitDepth);
        } else if (has_trns(a)) {
          bool transparent = true;
          for (uint32_t c = 0; c < samples; ++c) {
            transparent = transparent && raw[c] == a.transparentColor.at(c);
          }
          if (transparent) alpha = 0;
        }
      }
      out.push_back(alpha);
    }
  }
  return out;
}

// OVER at 16 bits, from the format's formula on samples as fractions of
// 65535: alpha = sa + (1 - sa) da, colour = (sa s + (1 - sa) da d) / alpha,
// each rounded to the nearest 16-bit value (halves up).
inline void over16(uint16_t *dst, const uint16_t *src, uint32_t) {
  const uint64_t sa = src[3];
  const uint64_t da = dst[3];
  if (sa == 0) return;
  // Everything scaled by 65535^2: alpha x 65535^2, colour numerator and
  // denominator alike.
  const uint64_t alpha = sa * 65535 + (65535 - sa) * da;
  for (uint32_t c = 0; c < 3; ++c) {
    const uint64_t numerator = sa * 65535 * src[c] + (65535 - sa) * da * dst[c];
    dst[c] = static_cast<uint16_t>((2 * numerator + alpha) / (2 * alpha));
  }
  dst[3] = static_cast<uint16_t>((2 * alpha + 65535) / (2 * 65535));
}

inline std::vector<Canvas> rgba8_canvases(const Animation &a) {
  std::vector<Canvas> pixels;
  for (const Frame &f : a.frames) pixels.push_back(rgba8_pixels(a, f));
  return compose<uint8_t>(a, pixels, 4, over);
}

inline std::vector<std::vector<uint16_t>> rgba16_canvases(const Animation &a) {
  std::vector<std::vector<uint16_t>> pixels;
  for (const Frame &f : a.frames) pixels.push_back(rgba16_pixels(a, f));
  return compose<uint16_t>(a, pixels, 4, over16);
}

// R,G,B,A of 8 bits with each colour c multiplied by alpha a: c a / 255 to
// the nearest (never halfway: 255 is odd).
inline Canvas premultiplied(Canvas rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint32_t a = rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      rgba[i + c] = static_cast<uint8_t>((2 * rgba[i + c] * a + 255) / 510);
    }
  }
  return rgba;
}

// The canvas with red and blue exchanged, as B,G,R(,A) output delivers it.
inline Canvas swapped(Canvas canvas, uint32_t channels) {
  if (channels < 3) return canvas;
  for (std::size_t i = 0; i + channels <= canvas.size(); i += channels) {
    const uint8_t red = canvas[i];
    canvas[i] = canvas[i + 2];
    canvas[i + 2] = red;
  }
  return canvas;
}

}  // namespace zoetra::testing::reference
