// apiApngProbe: whether a file's first bytes begin an animated PNG, for
// hosts that choose a decoder from them.
#include <cstring>

#include "png_integers.h"
#include "zoetra.h"

extern "C" ZOETRA_API int32_t ZOETRA_CALL apiApngProbe(const void *data, size_t size) {
  using zoetra::big_endian32;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data == nullptr && size > 0) return ZOETRA_PROBE_NULL_DATA;
  if (size == 0) return ZOETRA_PROBE_UNDECIDED;
  const auto *bytes = static_cast<const uint8_t *>(data);
  const std::size_t signatureBytes = size < sizeof kSignature ? size : sizeof kSignature;
  if (std::memcmp(bytes, kSignature, signatureBytes) != 0) return ZOETRA_PROBE_NOT_PNG;
  // Chunk by chunk, by their lengths: acTL must come before the first IDAT.
  uint64_t offset = sizeof kSignature;
  for (bool first = true;; first = false) {
    if (size < 8 || offset > size - 8) return ZOETRA_PROBE_UNDECIDED;
    const uint8_t *type = bytes + offset + 4;
    if (first && std::memcmp(type, "IHDR", 4) != 0) return ZOETRA_PROBE_NOT_PNG;
    if (std::memcmp(type, "acTL", 4) == 0) return ZOETRA_PROBE_ANIMATED;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
      return ZOETRA_PROBE_STILL;
    }
    // length, type, data and checksum
    offset += 12 + uint64_t{big_endian32(bytes + offset)};
  }
}
