/*
 * Splits an APNG held in memory into one zlib stream per frame, then inflates those streams back
 * to back as a lower bound for decoding time. load walks the chunks, packs the compressed data
 * into one buffer and sizes the output buffers; run depends on all of that, so a successful load
 * has to come first. In a build without libdeflate, run returns false and available lets callers
 * tell that apart from a refused stream.
 */
#include "inflater_floor.h"

#if ZOETRA_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>

#include "image_data.h"

namespace zoetra::bench {
namespace {

uint32_t be32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

bool InflaterFloor::available() { return ZOETRA_LIBDEFLATE != 0; }

bool InflaterFloor::load(const std::vector<uint8_t> &png) {
  streams_.clear();
  frames_.clear();
  uint32_t width = 0, height = 0, frameWidth = 0, frameHeight = 0;
  int bitDepth = 0, colorType = 0;
  bool interlaced = false;
  std::string last;
  std::size_t largest = 0;
  // Starts after the 8-byte PNG signature. A chunk takes 12 bytes besides its data: length, type
  // and CRC, the last of which is skipped unchecked.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(&png[at]);
    const std::string type(reinterpret_cast<const char *>(&png[at + 4]), 4);
    const uint8_t *data = &png[at + 8];
    if (at + 12 + length > png.size()) return false;
    if (type == "IHDR") {
      width = frameWidth = be32(data);
      height = frameHeight = be32(data + 4);
      bitDepth = data[8];
      colorType = data[9];
      interlaced = data[12] != 0;
    } else if (type == "fcTL") {
      frameWidth = be32(data + 4);
      frameHeight = be32(data + 8);
    } else if (type == "IDAT" || type == "fdAT") {
      // Neighbouring data chunks of one type continue the same stream; an fcTL between two fdAT
      // runs changes `last`, so the next fdAT opens a new frame.
      if (last != type) {
        const SampleFormat format{static_cast<uint8_t>(colorType), static_cast<uint8_t>(bitDepth),
                                  interlaced};
        frames_.push_back(
            {streams_.size(), 0,
             static_cast<std::size_t>(image_data_bytes(format, frameWidth, frameHeight))});
        largest = std::max(largest, frames_.back().imageBytes);
      }
      // fdAT data begins with a 4-byte sequence number that is no part of the zlib stream.
      const std::size_t skip = type == "fdAT" ? 4 : 0;
      streams_.insert(streams_.end(), data + skip, data + length);
      frames_.back().bytes += length - skip;
    } else if (type == "IEND") {
      break;
    }
    last = type;
    at += 12 + length;
  }
  image_.assign(largest, 0);
  // The delivered canvas: at most four bytes a pixel.
  canvas_.assign(std::size_t{width} * height * 4, 0);
  return !frames_.empty();
}

bool InflaterFloor::run(uint8_t *host, std::size_t hostBytes) {
#if ZOETRA_LIBDEFLATE
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  if (d == nullptr) return false;
  bool ok = true;
  for (const Stream &s : frames_) {
    // With a null size result, libdeflate accepts a stream only if it fills imageBytes exactly.
    ok = ok && libdeflate_zlib_decompress(d, streams_.data() + s.from, s.bytes, image_.data(),
                                          s.imageBytes, nullptr) == LIBDEFLATE_SUCCESS;
    std::memcpy(host, canvas_.data(), std::min(hostBytes, canvas_.size()));
  }
  libdeflate_free_decompressor(d);
  return ok;
#else
  (void)host;
  (void)hostBytes;
  return false;
#endif
}

}  // namespace zoetra::bench
