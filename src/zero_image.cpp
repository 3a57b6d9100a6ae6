#include "zero_image.h"

#include <zlib.h>

#include <cstring>

#include "image_data.h"
#include "png_integers.h"

namespace zoetra {
namespace {

constexpr uint64_t kBlockData = 65535;
constexpr uint64_t kBlockBytes = 5 + kBlockData;  // a stored block's header, then its data
constexpr uint64_t kChunkData = 0x40000000;       // each chunk's share of the stream
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary

// The checksum carried over `count` zero bytes: zlib's, by the shift that
// combining applies, without going over them.
uLong checksum_over_zeros(uLong checksum, uint64_t count) {
  return ~crc32_combine(~checksum & 0xFFFFFFFFUL, 0L, static_cast<z_off_t>(count)) & 0xFFFFFFFFUL;
}

}  // namespace

bool ZeroImage::make(const FrameIndex &index, uint32_t width, uint32_t height) {
  zeros_ = image_data_bytes(sample_format(index), width, height);
  blocks_ = zeros_ == 0 ? 1 : (zeros_ + kBlockData - 1) / kBlockData;
  streamBytes_ = sizeof kZlibHeader + 5 * blocks_ + zeros_ + 4;
  const uint64_t chunks = (streamBytes_ + kChunkData - 1) / kChunkData;
  if (chunks > kMostChunks) return false;
  chunks_ = static_cast<uint32_t>(chunks);
  size_ = streamBytes_ + 12 * chunks;
  for (uint32_t c = 0; c < chunks_; ++c) checksums_[c] = checksum_of_chunk(c);
  return true;
}

// The stream's byte at `at`: the zlib header, a block's header (its final
// flag, then its length and the length's complement, least significant
// byte first), a zero, or the Adler-32 of the zeros.
uint8_t ZeroImage::stream_byte(uint64_t at) const {
  if (at < sizeof kZlibHeader) return kZlibHeader[at];
  const uint64_t inBlocks = at - sizeof kZlibHeader;
  if (inBlocks < 5 * blocks_ + zeros_) {
    const uint64_t block = inBlocks / kBlockBytes;
    const uint64_t inBlock = inBlocks % kBlockBytes;
    if (inBlock >= 5) return 0;
    const bool last = block + 1 == blocks_;
    const auto length = static_cast<uint16_t>(last ? zeros_ - block * kBlockData : kBlockData);
    const uint8_t header[5] = {static_cast<uint8_t>(last ? 1 : 0), static_cast<uint8_t>(length),
                               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(~length),
                               static_cast<uint8_t>(~length >> 8)};
    return header[inBlock];
  }
  // Adler-32 of zeros: the first sum stays 1, the second counts them.
  uint8_t adler[4];
  put_big_endian32(adler, static_cast<uint32_t>((zeros_ % 65521) << 16 | 1U));
  return adler[inBlocks - (5 * blocks_ + zeros_)];
}

// Runs of zeros are set at once; the few other bytes one by one.
void ZeroImage::read_stream(uint64_t at, uint8_t *dest, std::size_t bytes) const {
  while (bytes > 0) {
    const uint64_t inBlocks = at - sizeof kZlibHeader;
    std::size_t run = 0;
    if (at >= sizeof kZlibHeader && inBlocks < 5 * blocks_ + zeros_ &&
        inBlocks % kBlockBytes >= 5) {
      const uint64_t blockEnd = (inBlocks / kBlockBytes + 1) * kBlockBytes;
      const uint64_t zerosEnd = blockEnd < 5 * blocks_ + zeros_ ? blockEnd : 5 * blocks_ + zeros_;
      const uint64_t left = zerosEnd - inBlocks;
      run = left < bytes ? static_cast<std::size_t>(left) : bytes;
      std::memset(dest, 0, run);
    } else {
      *dest = stream_byte(at);
      run = 1;
    }
    at += run;
    dest += run;
    bytes -= run;
  }
}

// Over the type and the chunk's share of the stream: its few bytes that
// are not zeros one by one, its runs of zeros by their length.
uint32_t ZeroImage::checksum_of_chunk(uint32_t chunk) const {
  uLong checksum = crc32(0L, reinterpret_cast<const Bytef *>("IDAT"), 4);
  const uint64_t from = chunk * kChunkData;
  const uint64_t to = from + kChunkData < streamBytes_ ? from + kChunkData : streamBytes_;
  for (uint64_t at = from; at < to;) {
    const uint64_t inBlocks = at - sizeof kZlibHeader;
    if (at >= sizeof kZlibHeader && inBlocks < 5 * blocks_ + zeros_ &&
        inBlocks % kBlockBytes >= 5) {
      const uint64_t blockEnd = (inBlocks / kBlockBytes + 1) * kBlockBytes;
      uint64_t end =
          sizeof kZlibHeader + (blockEnd < 5 * blocks_ + zeros_ ? blockEnd : 5 * blocks_ + zeros_);
      if (end > to) end = to;
      checksum = checksum_over_zeros(checksum, end - at);
      at = end;
    } else {
      const uint8_t byte = stream_byte(at);
      checksum = crc32(checksum, &byte, 1);
      ++at;
    }
  }
  return static_cast<uint32_t>(checksum);
}

void ZeroImage::read(uint64_t at, uint8_t *dest, std::size_t bytes) const {
  uint64_t chunkStart = 0;
  for (uint32_t c = 0; c < chunks_ && bytes > 0; ++c) {
    const uint64_t from = c * kChunkData;
    const uint64_t data =
        (from + kChunkData < streamBytes_ ? from + kChunkData : streamBytes_) - from;
    const uint64_t chunkEnd = chunkStart + 12 + data;
    while (bytes > 0 && at < chunkEnd) {
      const uint64_t in = at - chunkStart;
      std::size_t take = 0;
      if (in < 8) {
        uint8_t head[8];
        put_big_endian32(head, static_cast<uint32_t>(data));
        std::memcpy(head + 4, "IDAT", 4);
        take = 8 - in < bytes ? static_cast<std::size_t>(8 - in) : bytes;
        std::memcpy(dest, head + in, take);
      } else if (in < 8 + data) {
        const uint64_t left = 8 + data - in;
        take = left < bytes ? static_cast<std::size_t>(left) : bytes;
        read_stream(from + in - 8, dest, take);
      } else {
        uint8_t checksum[4];
        put_big_endian32(checksum, checksums_[c]);
        const uint64_t inChecksum = in - 8 - data;
        take = 4 - inChecksum < bytes ? static_cast<std::size_t>(4 - inChecksum) : bytes;
        std::memcpy(dest, checksum + inChecksum, take);
      }
      at += take;
      dest += take;
      bytes -= take;
    }
    chunkStart = chunkEnd;
  }
}

}  // namespace zoetra
