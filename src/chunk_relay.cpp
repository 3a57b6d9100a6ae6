#include "chunk_relay.h"

#include <zlib.h>

#include <cstring>

#include "png_integers.h"

namespace zoetra {
namespace {

constexpr uint32_t kControlBytes = 26;

// What a chunk's checksum changes by when the first `changed` bytes of its
// data change by `difference` (their exclusive or) and the `rest` after
// them stay: the checksum of the difference against zeros of the same
// length, carried past the rest.
uint32_t checksum_change(const uint8_t *difference, uint32_t changed, uint32_t rest) {
  uint8_t padded[4 + kControlBytes] = {};  // the type does not change
  std::memcpy(padded + 4, difference, changed);
  const uint8_t zeros[4 + kControlBytes] = {};
  const uLong change = crc32(0L, padded, 4 + changed) ^ crc32(0L, zeros, 4 + changed);
  return static_cast<uint32_t>(crc32_combine(change, 0L, static_cast<z_off_t>(rest)));
}

}  // namespace

void ChunkRelay::start(uint64_t at, uint64_t end, uint32_t lowerBy) {
  position_ = at;
  end_ = end;
  lowerBy_ = lowerBy;
  chunkEnd_ = at;
  aheadBytes_ = 0;
  aheadRead_ = 0;
}

// Reads the next chunk's length and type, and for a frame control or frame
// data chunk the bytes that change, which are rewritten.
bool ChunkRelay::begin_chunk(Input &input) {
  if (!input.read(ahead_, 8)) return false;
  aheadBytes_ = 8;
  aheadRead_ = 0;
  const uint32_t length = big_endian32(ahead_);
  chunkEnd_ = position_ + 12 + length;
  checksumAt_ = position_ + 8 + length;
  std::memset(checksumMask_, 0, sizeof checksumMask_);
  const bool control = std::memcmp(ahead_ + 4, "fcTL", 4) == 0 && length == kControlBytes;
  const bool data = std::memcmp(ahead_ + 4, "fdAT", 4) == 0 && length >= 4;
  if (!control && !data) return true;
  const uint32_t changing = control ? kControlBytes : 4;
  uint8_t *fields = ahead_ + 8;
  if (!input.read(fields, changing)) return false;
  aheadBytes_ = 8 + changing;
  uint8_t before[kControlBytes];
  std::memcpy(before, fields, changing);
  const uint32_t renumbered = big_endian32(fields) - lowerBy_;
  put_big_endian32(fields, renumbered);
  if (renumbered + 1 > nextSequence_) nextSequence_ = renumbered + 1;
  if (control) {
    controlX_ = big_endian32(fields + 12);
    controlY_ = big_endian32(fields + 16);
    if (toOrigin_) std::memset(fields + 12, 0, 8);
  }
  uint8_t difference[kControlBytes];
  for (uint32_t i = 0; i < changing; ++i) difference[i] = before[i] ^ fields[i];
  put_big_endian32(checksumMask_, checksum_change(difference, changing, length - changing));
  return true;
}

bool ChunkRelay::read(Input &input, uint8_t *&dest, std::size_t &bytes) {
  while (bytes > 0 && !at_end()) {
    if (position_ == chunkEnd_ && aheadRead_ == aheadBytes_ && !begin_chunk(input)) return false;
    if (aheadRead_ < aheadBytes_) {
      const std::size_t left = aheadBytes_ - aheadRead_;
      const std::size_t take = left < bytes ? left : bytes;
      std::memcpy(dest, ahead_ + aheadRead_, take);
      aheadRead_ += take;
      position_ += take;
      dest += take;
      bytes -= take;
      continue;
    }
    const uint64_t left = (chunkEnd_ < end_ ? chunkEnd_ : end_) - position_;
    const std::size_t take = left < bytes ? static_cast<std::size_t>(left) : bytes;
    if (!input.read(dest, take)) return false;
    for (std::size_t i = 0; i < 4; ++i) {
      const uint64_t at = checksumAt_ + i;
      if (at >= position_ && at < position_ + take) dest[at - position_] ^= checksumMask_[i];
    }
    position_ += take;
    dest += take;
    bytes -= take;
  }
  return true;
}

}  // namespace zoetra
