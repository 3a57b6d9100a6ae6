#include "zero_image.h"

#include <zlib.h>

#include <cstring>

#include "png_integers.h"

namespace zoetra {
namespace {

// The bytes of image data (filter bytes included) a picture of that size
// has in the file's own format, over the interlaced passes if any.
uint64_t image_data_bytes(const FrameIndex &index, uint64_t width, uint64_t height) {
  uint64_t samples = 1;
  switch (index.colorType) {
    case 2: samples = 3; break;
    case 4: samples = 2; break;
    case 6: samples = 4; break;
    default: break;
  }
  const uint64_t bits = samples * index.bitDepth;
  auto rows = [&](uint64_t columns, uint64_t count) {
    return columns == 0 ? 0 : count * (1 + (columns * bits + 7) / 8);
  };
  if (index.interlace == 0) return rows(width, height);
  // Adam7: each pass's first column and row, and its steps.
  const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
  const uint32_t y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int p = 0; p < 7; ++p) {
    const uint64_t w = width > x0[p] ? (width - x0[p] + dx[p] - 1) / dx[p] : 0;
    const uint64_t h = height > y0[p] ? (height - y0[p] + dy[p] - 1) / dy[p] : 0;
    total += rows(w, h);
  }
  return total;
}

// Bits of a deflate stream, least significant first; Huffman codes go in
// from their first bit.
class BitWriter {
 public:
  explicit BitWriter(uint8_t *out) : out_(out) {}
  void bits(uint32_t value, int count) {
    pending_ |= uint64_t{value} << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_[written_++] = static_cast<uint8_t>(pending_);
      pending_ >>= 8;
      filled_ -= 8;
    }
  }
  void code(uint32_t value, int count) {
    uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((value >> i) & 1U) << (count - 1 - i);
    bits(reversed, count);
  }
  std::size_t finish() {
    if (filled_ > 0) bits(0, 8 - filled_);
    return written_;
  }

 private:
  uint8_t *out_;
  std::size_t written_ = 0;
  uint64_t pending_ = 0;
  int filled_ = 0;
};

// One IDAT chunk holding `bytes` zero bytes as a zlib stream: a literal 0,
// then copies of 258 bytes from one back, in one block of the fixed codes.
// Written directly, it costs a few bits per 258 bytes and no compressor.
bool write_zero_chunk(uint64_t bytes, MemoryBudget &budget, Buffer<uint8_t> &chunk,
                      std::size_t &chunkBytes) {
  const uint64_t copies = bytes > 0 ? (bytes - 1) / 258 : 0;
  const uint64_t literals = bytes - copies * 258;
  const uint64_t streamBytes = 2 + (3 + 13 * copies + 8 * literals + 7 + 7) / 8 + 4;
  if (streamBytes > 0x7FFFFFFF - 12) return false;
  chunkBytes = static_cast<std::size_t>(streamBytes) + 12;
  chunk = allocate_buffer<uint8_t>(budget, chunkBytes);
  if (!chunk) return false;
  uint8_t *data = chunk.get() + 8;
  data[0] = 0x78;  // deflate, 32 KiB window
  data[1] = 0x01;  // no dictionary; header check
  BitWriter writer(data + 2);
  writer.bits(1, 1);                       // the final block
  writer.bits(1, 2);                       // fixed codes
  constexpr uint32_t kLiteralZero = 0x30;  // 8 bits
  constexpr uint32_t kLength258 = 0xC5;    // length code 285, 8 bits
  for (uint64_t i = 0; i < literals; ++i) {
    writer.code(kLiteralZero, 8);
    if (i == 0) {
      for (uint64_t c = 0; c < copies; ++c) {
        writer.code(kLength258, 8);
        writer.code(0, 5);  // distance 1
      }
    }
  }
  writer.code(0, 7);  // end of block
  std::size_t at = 2 + writer.finish();
  // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
  put_big_endian32(data + at, static_cast<uint32_t>((bytes % 65521) << 16 | 1U));
  at += 4;
  put_big_endian32(chunk.get(), static_cast<uint32_t>(at));
  std::memcpy(chunk.get() + 4, "IDAT", 4);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), chunk.get() + 4, static_cast<uInt>(at + 4));
  put_big_endian32(chunk.get() + 8 + at, static_cast<uint32_t>(crc));
  chunkBytes = at + 12;
  return true;
}

}  // namespace

bool make_zero_image(const FrameIndex &index, uint32_t width, uint32_t height,
                     MemoryBudget &budget, Buffer<uint8_t> &chunk, std::size_t &chunkBytes) {
  return write_zero_chunk(image_data_bytes(index, width, height), budget, chunk, chunkBytes);
}

}  // namespace zoetra
