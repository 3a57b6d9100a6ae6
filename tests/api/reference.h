// An independent model of what a host should receive for an animation:
// samples converted to the delivered 8-bit layouts, frames composed by the
// APNG rules, written from the format and the interface alone so that the
// decoder's own assembly code is checked rather than restated.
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

// The canvas after each frame, as delivered in R,G,B(,A) order.
inline std::vector<Canvas> canvases(const Animation &a) {
  const uint32_t ch = delivered_channels(a);
  const std::size_t pitch = std::size_t{a.width} * ch;
  const bool alpha = ch == 2 || ch == 4;
  Canvas canvas(pitch * a.height, 0);
  Canvas beforeLast;
  const Frame *last = nullptr;
  uint8_t lastDispose = fixtures::kDisposeNone;
  std::vector<Canvas> out;
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    const Frame &f = a.frames[i];
    if (last != nullptr) {
      for (uint32_t y = last->y; y < last->y + last->height; ++y) {
        for (std::size_t b = last->x * ch; b < (last->x + last->width) * ch; ++b) {
          if (lastDispose == fixtures::kDisposeBackground) canvas[y * pitch + b] = 0;
          if (lastDispose == fixtures::kDisposePrevious) canvas[y * pitch + b] = beforeLast[y * pitch + b];
        }
      }
    }
    lastDispose = f.dispose;
    if (i == 0 && lastDispose == fixtures::kDisposePrevious) lastDispose = fixtures::kDisposeBackground;
    beforeLast = canvas;
    last = &f;

    const Canvas pixels = delivered_pixels(a, f);
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        uint8_t *dst = &canvas[(f.y + y) * pitch + (f.x + x) * ch];
        const uint8_t *src = &pixels[(std::size_t{y} * f.width + x) * ch];
        if (f.blend == fixtures::kBlendOver && alpha) {
          over(dst, src, ch);
        } else {
          for (uint32_t c = 0; c < ch; ++c) dst[c] = src[c];
        }
      }
    }
    out.push_back(canvas);
  }
  return out;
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
