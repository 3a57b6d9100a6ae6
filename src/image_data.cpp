/*
 * One formula sizes a block of rows; a picture that is not interlaced is one such block, an
 * interlaced one the sum of seven.
 */
#include "image_data.h"

namespace zoetra {

uint64_t image_data_bytes(SampleFormat format, uint64_t width, uint64_t height) {
  uint64_t samples = 1;
  switch (format.colorType) {
    case 2: samples = 3; break;
    case 4: samples = 2; break;
    case 6: samples = 4; break;
    default: break;
  }
  const uint64_t bits = samples * format.bitDepth;
  auto rows = [&](uint64_t columns, uint64_t count) {
    // A pass without columns has no filter bytes either; 10 one-bit columns take 1 + 17 / 8 = 3
    // bytes a row.
    return columns == 0 ? 0 : count * (1 + (columns * bits + 7) / 8);
  };
  if (!format.interlaced) return rows(width, height);
  // Adam7: each pass's first column and row, and its steps.
  const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
  const uint32_t y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int p = 0; p < 7; ++p) {
    // Rounds up: width 5 gives the second pass (5 - 4 + 7) / 8 = 1 column. Width 4 gives none, and
    // the test keeps the unsigned subtraction from wrapping.
    const uint64_t w = width > x0[p] ? (width - x0[p] + dx[p] - 1) / dx[p] : 0;
    const uint64_t h = height > y0[p] ? (height - y0[p] + dy[p] - 1) / dy[p] : 0;
    total += rows(w, h);
  }
  return total;
}

}  // namespace zoetra
