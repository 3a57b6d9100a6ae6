#include "assemble.h"

#include <cstring>

#include "vector_clones.h"

namespace zoetra {
namespace {

// blend_pixel_over for eight R,G,B,A pixels (alpha 255 and 0 included), in
// vector lanes of one pixel each: a pixel read as a 32-bit word gives its
// samples by shifts and masks, with no shuffles. One float division per
// pixel gives the reciprocal of the weight; each colour's quotient from it
// is within 2^-15 of the true one (numerators are below 2^24, so exact in
// float, and each step rounds once, by at most 2^-24), so truncating it is
// at most one off, which the remainder corrects exactly.
inline void blend_8_pixels_rgba(uint8_t *dst, const uint8_t *src) {
  typedef uint32_t Words __attribute__((vector_size(32)));
  typedef int32_t Ints __attribute__((vector_size(32)));
  typedef float Floats __attribute__((vector_size(32)));
  Words source;
  Words canvas;
  std::memcpy(&source, src, sizeof source);
  std::memcpy(&canvas, dst, sizeof canvas);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  constexpr int kShift[4] = {24, 16, 8, 0};
#else
  constexpr int kShift[4] = {0, 8, 16, 24};
#endif
  const Ints sourceAlpha = __builtin_convertvector((source >> kShift[3]) & 0xFFU, Ints);
  const Ints canvasAlpha = __builtin_convertvector((canvas >> kShift[3]) & 0xFFU, Ints);
  const Ints u = sourceAlpha * 255;
  const Ints v = (255 - sourceAlpha) * canvasAlpha;
  const Ints weight = u + v;
  // Only a transparent pixel over a transparent one has weight 0; its
  // result is discarded below. (A true comparison is -1 in every bit.)
  const Ints divisor = weight - (weight == 0);
  const Floats reciprocal = 1.0F / __builtin_convertvector(divisor, Floats);
  const Ints half = weight >> 1;
  Words blended = __builtin_convertvector(((weight + 127) * 0x8081) >> 23, Words) << kShift[3];
  for (int c = 0; c < 3; ++c) {
    const Ints sourceSample = __builtin_convertvector((source >> kShift[c]) & 0xFFU, Ints);
    const Ints canvasSample = __builtin_convertvector((canvas >> kShift[c]) & 0xFFU, Ints);
    const Ints numerator = sourceSample * u + canvasSample * v + half;
    Ints quotient =
        __builtin_convertvector(__builtin_convertvector(numerator, Floats) * reciprocal, Ints);
    const Ints remainder = numerator - quotient * divisor;
    quotient = quotient - (remainder >= divisor) + (remainder < 0);
    blended |= __builtin_convertvector(quotient, Words) << kShift[c];
  }
  const Words result = sourceAlpha == 255 ? source : (sourceAlpha == 0 ? canvas : blended);
  std::memcpy(dst, &result, sizeof result);
}

// The same for eight pixels over a canvas that is opaque there, the common
// case of sprites over a picture: the weight is then 255 x 255, so a colour
// is (s*sa + d*(255-sa)) / 255 rounded, and the alpha 255 (for source alpha
// 0 and 255 too), all in 16-bit lanes: with x = s*sa + d*(255-sa) <= 65025,
// floor((255x + 32512) / 65025) = floor((x + 127) / 255), and t / 255 for
// t <= 65152 is (t + 1 + (t >> 8)) >> 8.
inline void blend_8_pixels_over_opaque(uint8_t *dst, const uint8_t *src) {
  typedef uint8_t Bytes __attribute__((vector_size(32)));
  typedef uint16_t Wide __attribute__((vector_size(64)));
  Bytes source;
  Bytes canvas;
  std::memcpy(&source, src, sizeof source);
  std::memcpy(&canvas, dst, sizeof canvas);
  const Bytes alphas =
      __builtin_shufflevector(source, source, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15,
                              15, 19, 19, 19, 19, 23, 23, 23, 23, 27, 27, 27, 27, 31, 31, 31, 31);
  const Wide alpha = __builtin_convertvector(alphas, Wide);
  const Wide t = __builtin_convertvector(source, Wide) * alpha +
                 __builtin_convertvector(canvas, Wide) * (255 - alpha) + 127;
  Bytes result = __builtin_convertvector((t + 1 + (t >> 8)) >> 8, Bytes);
  const Bytes opaqueAlpha = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                             0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  result |= opaqueAlpha;
  std::memcpy(dst, &result, sizeof result);
}

// The same for eight pixels over a canvas that is transparent there, as a
// BACKGROUND disposal leaves it: the weight is then 255 x sa alone, so a
// colour is s + floor(w/2)/w = s and the alpha (255 sa + 127) / 255 = sa;
// only a transparent source pixel keeps the canvas pixel.
inline void blend_8_pixels_over_clear(uint8_t *dst, const uint8_t *src) {
  typedef uint32_t Words __attribute__((vector_size(32)));
  typedef int32_t Ints __attribute__((vector_size(32)));
  Words source;
  Words canvas;
  std::memcpy(&source, src, sizeof source);
  std::memcpy(&canvas, dst, sizeof canvas);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  constexpr uint32_t kAlpha = 0x000000FFU;
#else
  constexpr uint32_t kAlpha = 0xFF000000U;
#endif
  const Ints transparent = __builtin_convertvector(source & kAlpha, Ints) == 0;
  const Words result = transparent ? canvas : source;
  std::memcpy(dst, &result, sizeof result);
}

constexpr std::size_t kBlock = 8;  // pixels blended at once

// The block's alpha samples: none set (all transparent) or all 255.
inline void block_alpha(const uint8_t *src, bool &transparent, bool &opaque) {
  uint64_t words[kBlock / 2];
  std::memcpy(words, src, sizeof words);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  constexpr uint64_t kAlpha = 0x000000FF000000FFULL;
#else
  constexpr uint64_t kAlpha = 0xFF000000FF000000ULL;
#endif
  uint64_t any = 0;
  uint64_t all = kAlpha;
  for (const uint64_t w : words) {
    any |= w;
    all &= w;
  }
  transparent = (any & kAlpha) == 0;
  opaque = (all & kAlpha) == kAlpha;
}

// Rows of R,G,B,A pixels, in blocks: frames are mostly runs of transparent
// or opaque pixels, which are skipped or copied whole. One call covers the
// whole rectangle, as setting up the vector loop costs more than a small
// frame's row.
ZOETRA_VECTOR_CLONES
void blend_rows_over_rgba(uint8_t *canvasRow, std::size_t pitch, const uint8_t *frame,
                          std::size_t width, std::size_t height) {
  for (std::size_t y = 0; y < height; ++y, canvasRow += pitch, frame += 4 * width) {
    std::size_t start = 0;
    for (; start + kBlock <= width; start += kBlock) {
      const uint8_t *s = frame + 4 * start;
      uint8_t *d = canvasRow + 4 * start;
      bool transparent = false;
      bool opaque = false;
      block_alpha(s, transparent, opaque);
      if (opaque) {
        std::memcpy(d, s, 4 * kBlock);
      } else if (!transparent) {
        bool canvasClear = false;
        bool canvasOpaque = false;
        block_alpha(d, canvasClear, canvasOpaque);
        if (canvasClear) {
          blend_8_pixels_over_clear(d, s);
        } else if (canvasOpaque) {
          blend_8_pixels_over_opaque(d, s);
        } else {
          blend_8_pixels_rgba(d, s);
        }
      }
    }
    if (start < width) {
      // The last pixels as a whole block in scratch space: a loop of fixed
      // length needs no slow scalar tail.
      const std::size_t count = width - start;
      uint8_t canvasPart[4 * kBlock] = {};
      uint8_t framePart[4 * kBlock] = {};
      std::memcpy(canvasPart, canvasRow + 4 * start, 4 * count);
      std::memcpy(framePart, frame + 4 * start, 4 * count);
      blend_8_pixels_rgba(canvasPart, framePart);
      std::memcpy(canvasRow + 4 * start, canvasPart, 4 * count);
    }
  }
}

void blend_row_over(uint8_t *dst, const uint8_t *src, uint32_t pixels, uint32_t channels) {
  for (uint32_t i = 0; i < pixels; ++i, dst += channels, src += channels) {
    const uint8_t alpha = src[channels - 1];
    if (alpha == 255) {
      std::memcpy(dst, src, channels);
    } else if (alpha != 0) {
      blend_pixel_over(dst, src, channels);
    }
  }
}

// Rows of R,G,B,A pixels of 16-bit samples in the machine's byte order. A
// transparent source pixel keeps the canvas pixel; over a transparent canvas
// pixel the weight is the source's alone, so the result is the source pixel,
// as for an opaque one.
void blend_row_over_16(uint8_t *dst, const uint8_t *src, uint32_t pixels) {
  for (uint32_t i = 0; i < pixels; ++i, dst += 8, src += 8) {
    uint16_t s[4];
    uint16_t d[4];
    std::memcpy(s, src, sizeof s);
    if (s[3] == 0) continue;
    std::memcpy(d, dst, sizeof d);
    if (s[3] == 0xFFFF || d[3] == 0) {
      std::memcpy(dst, s, sizeof s);
    } else {
      blend_pixel_over_16(d, s);
      std::memcpy(dst, d, sizeof d);
    }
  }
}

ZOETRA_VECTOR_CLONES
void swap_red_blue_4(const uint8_t *src, uint8_t *dst, std::size_t bytes) {
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    uint32_t pixel;
    std::memcpy(&pixel, src + i, 4);
    // Exchanges bytes 0 and 2 in memory order, one word at a time so that
    // the loop vectorises.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    pixel = (pixel & 0x00FF00FFU) | ((pixel >> 16) & 0xFF00U) | ((pixel & 0xFF00U) << 16);
#else
    pixel = (pixel & 0xFF00FF00U) | ((pixel >> 16) & 0xFFU) | ((pixel & 0xFFU) << 16);
#endif
    std::memcpy(dst + i, &pixel, 4);
  }
}

void swap_red_blue_3(const uint8_t *src, uint8_t *dst, std::size_t bytes) {
  for (std::size_t i = 0; i + 3 <= bytes; i += 3) {
    const uint8_t red = src[i];
    dst[i] = src[i + 2];
    dst[i + 1] = src[i + 1];
    dst[i + 2] = red;
  }
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ZOETRA_SHUFFLE_3 1
// Three-byte pixels straddle vector lanes, which defeats the vectoriser; one
// byte shuffle (SSSE3) exchanges five whole pixels of 16 loaded bytes. Each
// step keeps 15 bytes: the 16th, stored unchanged, is rewritten by the next
// step or the tail. Each load comes before the store that overlaps it, so
// that working in place never waits for a store to reach the cache.
__attribute__((target("ssse3"))) void swap_red_blue_3_shuffle(const uint8_t *src, uint8_t *dst,
                                                              std::size_t bytes) {
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  const Bytes16 order = {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15};
  std::size_t i = 0;
  if (bytes >= 16) {
    Bytes16 pixels;
    std::memcpy(&pixels, src, 16);
    for (; i + 31 <= bytes; i += 15) {
      Bytes16 next;
      std::memcpy(&next, src + i + 15, 16);
      pixels = __builtin_shuffle(pixels, order);
      std::memcpy(dst + i, &pixels, 16);
      pixels = next;
    }
    pixels = __builtin_shuffle(pixels, order);
    std::memcpy(dst + i, &pixels, 16);
    i += 15;
  }
  swap_red_blue_3(src + i, dst + i, bytes - i);
}
#endif

// R,G,B to R,G,B,A (or, exchanged, B,G,R,A) with alpha 255, in place, from
// the last of the pixels back to the first: each pixel's bytes are read
// before the wider pixels after it reach them.
void add_opaque_alpha_scalar(uint8_t *row, std::size_t first, std::size_t end, bool exchange) {
  for (std::size_t i = end; i-- > first;) {
    const uint8_t red = row[3 * i];
    const uint8_t green = row[3 * i + 1];
    const uint8_t blue = row[3 * i + 2];
    row[4 * i] = exchange ? blue : red;
    row[4 * i + 1] = green;
    row[4 * i + 2] = exchange ? red : blue;
    row[4 * i + 3] = 255;
  }
}

#ifdef ZOETRA_SHUFFLE_3
// Four pixels a byte shuffle, from the last four back, after the pixels
// past the last whole four. Each load of 16 bytes takes the four pixels'
// 12 and 4 more, which are the next pixels' and still as they were (that
// pixel's 16 bytes are written further on), and lie inside the row, which
// has room for four bytes a pixel.
__attribute__((target("ssse3"))) void add_opaque_alpha_shuffle(uint8_t *row, std::size_t pixels,
                                                               bool exchange) {
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  const Bytes16 straight = {0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0};
  const Bytes16 exchanged = {2, 1, 0, 0, 5, 4, 3, 0, 8, 7, 6, 0, 11, 10, 9, 0};
  const Bytes16 alpha = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  const Bytes16 order = exchange ? exchanged : straight;
  const std::size_t blocks = pixels / 4;
  add_opaque_alpha_scalar(row, blocks * 4, pixels, exchange);
  for (std::size_t i = blocks; i-- > 0;) {
    Bytes16 samples;
    std::memcpy(&samples, row + 12 * i, sizeof samples);
    samples = __builtin_shuffle(samples, order) | alpha;
    std::memcpy(row + 16 * i, &samples, sizeof samples);
  }
}
#endif

}  // namespace

void add_opaque_alpha(uint8_t *row, std::size_t pixels, bool exchange) {
#ifdef ZOETRA_SHUFFLE_3
  if (pixels >= 4 && __builtin_cpu_supports("ssse3")) {
    add_opaque_alpha_shuffle(row, pixels, exchange);
    return;
  }
#endif
  add_opaque_alpha_scalar(row, 0, pixels, exchange);
}

void zero_rect(uint8_t *canvas, CanvasShape shape, FrameRect rect) {
  uint8_t *row = canvas + rect_offset(shape, rect);
  const std::size_t bytes = rect_row_bytes(shape, rect);
  for (uint32_t y = 0; y < rect.height; ++y, row += shape.pitch) std::memset(row, 0, bytes);
}

void copy_rect(const uint8_t *from, uint8_t *to, CanvasShape shape, FrameRect rect) {
  const std::size_t offset = rect_offset(shape, rect);
  const std::size_t bytes = rect_row_bytes(shape, rect);
  for (uint32_t y = 0; y < rect.height; ++y) {
    const std::size_t at = offset + y * shape.pitch;
    std::memcpy(to + at, from + at, bytes);
  }
}

void put_rect(uint8_t *canvas, CanvasShape shape, FrameRect rect, const uint8_t *frame) {
  const std::size_t offset = rect_offset(shape, rect);
  const std::size_t bytes = rect_row_bytes(shape, rect);
  for (uint32_t y = 0; y < rect.height; ++y) {
    std::memcpy(canvas + offset + y * shape.pitch, frame + y * bytes, bytes);
  }
}

void blend_pixel_over(uint8_t *dst, const uint8_t *src, uint32_t channels) {
  const uint32_t alphaIndex = channels - 1;
  const uint32_t sourceAlpha = src[alphaIndex];
  const uint32_t u = sourceAlpha * 255U;
  const uint32_t v = (255U - sourceAlpha) * dst[alphaIndex];
  const uint32_t weight = u + v;
  for (uint32_t c = 0; c < alphaIndex; ++c) {
    dst[c] = static_cast<uint8_t>((src[c] * u + dst[c] * v + weight / 2) / weight);
  }
  dst[alphaIndex] = static_cast<uint8_t>((weight + 127U) / 255U);
}

// The same over 16-bit samples: the weight, sa x 65535 + (65535 - sa) x da,
// is below 2^32, and a colour's numerator below 2^48.
void blend_pixel_over_16(uint16_t *dst, const uint16_t *src) {
  const uint64_t sourceAlpha = src[3];
  const uint64_t u = sourceAlpha * 65535U;
  const uint64_t v = (65535U - sourceAlpha) * dst[3];
  const uint64_t weight = u + v;
  for (uint32_t c = 0; c < 3; ++c) {
    dst[c] = static_cast<uint16_t>((src[c] * u + dst[c] * v + weight / 2) / weight);
  }
  dst[3] = static_cast<uint16_t>((weight + 32767U) / 65535U);
}

void blend_rect_over(uint8_t *canvas, CanvasShape shape, FrameRect rect, const uint8_t *frame) {
  uint8_t *row = canvas + rect_offset(shape, rect);
  if (shape.pixelBytes == 4) {
    blend_rows_over_rgba(row, shape.pitch, frame, rect.width, rect.height);
    return;
  }
  const std::size_t frameRowBytes = rect_row_bytes(shape, rect);
  for (uint32_t y = 0; y < rect.height; ++y, row += shape.pitch, frame += frameRowBytes) {
    if (shape.pixelBytes == 8) {
      blend_row_over_16(row, frame, rect.width);
    } else {
      blend_row_over(row, frame, rect.width, shape.pixelBytes);
    }
  }
}

// The exchanges read each byte before writing it, so they work in place.
void swap_red_blue(uint8_t *pixels, std::size_t bytes, uint32_t pixelBytes) {
  if (pixelBytes == 4) {
    swap_red_blue_4(pixels, pixels, bytes);
  } else if (pixelBytes == 3) {
#ifdef ZOETRA_SHUFFLE_3
    if (__builtin_cpu_supports("ssse3")) {
      swap_red_blue_3_shuffle(pixels, pixels, bytes);
      return;
    }
#endif
    swap_red_blue_3(pixels, pixels, bytes);
  }
}

void swap_rect_red_blue(uint8_t *canvas, CanvasShape shape, FrameRect rect) {
  uint8_t *row = canvas + rect_offset(shape, rect);
  const std::size_t bytes = rect_row_bytes(shape, rect);
  for (uint32_t y = 0; y < rect.height; ++y, row += shape.pitch)
    swap_red_blue(row, bytes, shape.pixelBytes);
}

}  // namespace zoetra
