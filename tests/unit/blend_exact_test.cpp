// The OVER blend of whole rectangles against the rounding formula, pixel by
// pixel, over every source alpha, canvas alpha and source colour: the fast
// R,G,B,A path divides in float and must give the same bytes. At 16 bits,
// over alphas at and near both ends and spread between.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "assemble.h"

namespace {

// The APNG OVER operator on non-premultiplied samples, rounded to nearest.
void reference_over(uint8_t *dst, const uint8_t *src, uint32_t channels) {
  const uint32_t alpha = channels - 1;
  const uint32_t sa = src[alpha];
  if (sa == 255) {
    for (uint32_t c = 0; c < channels; ++c) dst[c] = src[c];
    return;
  }
  if (sa == 0) return;
  const uint32_t u = sa * 255U;
  const uint32_t v = (255U - sa) * dst[alpha];
  const uint32_t w = u + v;
  for (uint32_t c = 0; c < alpha; ++c) {
    dst[c] = static_cast<uint8_t>((src[c] * u + dst[c] * v + w / 2) / w);
  }
  dst[alpha] = static_cast<uint8_t>((w + 127U) / 255U);
}

// Colour samples that differ between channels and sweep the whole range.
std::array<uint8_t, 3> colours(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(255U - value),
          static_cast<uint8_t>(value ^ 0x5AU)};
}

// One row of 256 pixels per (source alpha, canvas alpha): source colours
// 0..255, canvas colours scattered over the range.
void expect_all_alphas_exact(uint32_t channels) {
  const uint32_t width = 256;
  const zoetra::CanvasShape shape{width * channels, channels};
  std::vector<uint8_t> frame(width * channels), canvas(width * channels), expected;
  for (uint32_t sa = 0; sa < 256; ++sa) {
    for (uint32_t da = 0; da < 256; ++da) {
      for (uint32_t x = 0; x < width; ++x) {
        const auto s = colours(x);
        const auto d = colours((x * 37U + sa + da * 11U) & 255U);
        for (uint32_t c = 0; c + 1 < channels; ++c) {
          frame[x * channels + c] = s[c];
          canvas[x * channels + c] = d[c];
        }
        frame[x * channels + channels - 1] = static_cast<uint8_t>(sa);
        canvas[x * channels + channels - 1] = static_cast<uint8_t>(da);
      }
      expected = canvas;
      for (uint32_t x = 0; x < width; ++x) {
        reference_over(&expected[x * channels], &frame[x * channels], channels);
      }
      zoetra::blend_rect_over(canvas.data(), shape, {0, 0, width, 1}, frame.data());
      ASSERT_EQ(canvas, expected) << "channels " << channels << ", source alpha " << sa
                                  << ", canvas alpha " << da;
    }
  }
}

TEST(BlendExact, RgbaEverySourceAndCanvasAlpha) { expect_all_alphas_exact(4); }

TEST(BlendExact, GreyAlphaEverySourceAndCanvasAlpha) { expect_all_alphas_exact(2); }

// Alphas mixed within a row (transparent, opaque and translucent neighbours,
// runs shorter and longer than any block the blend works in), rectangles of
// every width up to 40 at an offset, the rest of the canvas untouched.
TEST(BlendExact, MixedAlphasAtOffsetsAndWidths) {
  const uint8_t alphas[] = {0, 0, 255, 128, 255, 255, 1, 0, 254, 64, 0, 200, 255, 30};
  const uint32_t canvasWidth = 48, canvasHeight = 3;
  const zoetra::CanvasShape shape{canvasWidth * 4, 4};
  for (uint32_t width = 1; width <= 40; ++width) {
    const zoetra::FrameRect rect{5, 1, width, 2};
    std::vector<uint8_t> canvas(canvasWidth * canvasHeight * 4), frame(width * rect.height * 4);
    for (std::size_t i = 0; i < canvas.size(); ++i) canvas[i] = static_cast<uint8_t>(i * 7U + 3U);
    for (uint32_t p = 0; p < width * rect.height; ++p) {
      const auto s = colours(p * 29U + width);
      frame[p * 4] = s[0];
      frame[p * 4 + 1] = s[1];
      frame[p * 4 + 2] = s[2];
      // Runs of one alpha of varying length.
      frame[p * 4 + 3] = alphas[(p / (1 + width % 5)) % std::size(alphas)];
    }
    std::vector<uint8_t> expected = canvas;
    for (uint32_t y = 0; y < rect.height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        reference_over(&expected[((rect.y + y) * canvasWidth + rect.x + x) * 4],
                       &frame[(y * width + x) * 4], 4);
      }
    }
    zoetra::blend_rect_over(canvas.data(), shape, rect, frame.data());
    ASSERT_EQ(canvas, expected) << "width " << width;
  }
}

// The OVER operator at 16 bits: colours (sa s + (1 - sa) da d) / alpha and
// alpha sa + (1 - sa) da, in fractions of 65535, each rounded to the
// nearest, halves up.
void reference_over_16(uint16_t *dst, const uint16_t *src) {
  const uint64_t sa = src[3];
  const uint64_t da = dst[3];
  if (sa == 0) return;
  const uint64_t alpha = sa * 65535 + (65535 - sa) * da;  // x 65535^2
  for (int c = 0; c < 3; ++c) {
    const uint64_t numerator = sa * 65535 * src[c] + (65535 - sa) * da * dst[c];
    dst[c] = static_cast<uint16_t>((2 * numerator + alpha) / (2 * alpha));
  }
  dst[3] = static_cast<uint16_t>((2 * alpha + 65535) / (2 * 65535));
}

TEST(BlendExact, SixteenBitsOverAlphasAtTheEndsAndBetween) {
  std::vector<uint32_t> alphas = {0, 1, 2, 255, 256, 257, 32767, 32768, 65278, 65533, 65534, 65535};
  for (uint32_t a = 97; a < 65535; a += 4099) alphas.push_back(a);
  const uint32_t width = 64;
  const zoetra::CanvasShape shape{width * 8, 8};
  for (const uint32_t sa : alphas) {
    for (const uint32_t da : alphas) {
      std::vector<uint16_t> frame(width * 4), canvas(width * 4);
      for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t c = 0; c < 3; ++c) {
          frame[x * 4 + c] = static_cast<uint16_t>((x * 1031U + c * 21845U) * (sa | 1U));
          canvas[x * 4 + c] = static_cast<uint16_t>((x * 977U + c * 13107U) ^ da);
        }
        frame[x * 4 + 3] = static_cast<uint16_t>(sa);
        canvas[x * 4 + 3] = static_cast<uint16_t>(da);
      }
      std::vector<uint16_t> expected = canvas;
      for (uint32_t x = 0; x < width; ++x) reference_over_16(&expected[x * 4], &frame[x * 4]);
      std::vector<uint8_t> bytes(canvas.size() * 2), frameBytes(frame.size() * 2);
      std::memcpy(bytes.data(), canvas.data(), bytes.size());
      std::memcpy(frameBytes.data(), frame.data(), frameBytes.size());
      zoetra::blend_rect_over(bytes.data(), shape, {0, 0, width, 1}, frameBytes.data());
      std::memcpy(canvas.data(), bytes.data(), bytes.size());
      ASSERT_EQ(canvas, expected) << "source alpha " << sa << ", canvas alpha " << da;
    }
  }
}

}  // namespace
