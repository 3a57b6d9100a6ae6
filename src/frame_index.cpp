#include "frame_index.h"

#include <zlib.h>

#include <cstring>
#include <utility>

#include "chunk_walk.h"
#include "png_integers.h"

namespace zoetra {
namespace {

// Reads a chunk's data and checksum, keeping its first bytes; false when
// the input ends inside it.
bool read_whole(Input &input, const uint8_t *type, uint32_t length, uint8_t *kept, bool &intact) {
  uLong crc = crc32(0L, type, 4);
  const auto keep =
      static_cast<uint32_t>(length < ChunkWalk::kKeptBytes ? length : ChunkWalk::kKeptBytes);
  if (!input.read(kept, keep)) return false;
  crc = crc32(crc, kept, keep);
  uint8_t rest[256];
  for (uint32_t left = length - keep; left > 0;) {
    const uint32_t part = left < sizeof rest ? left : static_cast<uint32_t>(sizeof rest);
    if (!input.read(rest, part)) return false;
    crc = crc32(crc, rest, part);
    left -= part;
  }
  uint8_t stored[4];
  if (!input.read(stored, 4)) return false;
  intact = big_endian32(stored) == static_cast<uint32_t>(crc);
  return true;
}

// Hands one chunk to the walk, reading what it needs and passing over the
// rest; Stop when the input ends inside it.
ChunkWalk::Step walk_chunk(Input &input, ChunkWalk &walk, uint64_t offset, uint32_t length,
                           const uint8_t *type) {
  uint8_t kept[ChunkWalk::kKeptBytes] = {};
  switch (walk.needs(type)) {
    case ChunkWalk::Needs::Whole: {
      bool intact = false;
      if (!read_whole(input, type, length, kept, intact)) return ChunkWalk::Step::Stop;
      return walk.chunk(offset, length, type, kept, intact);
    }
    case ChunkWalk::Needs::Sequence: {
      const uint32_t sequenceBytes = length < 4 ? length : 4;
      if (!input.read(kept, sequenceBytes)) return ChunkWalk::Step::Stop;
      // Recorded before the data is passed over, so that a cut inside it
      // leaves the same index whether a file's end shows now or at the
      // next read.
      const ChunkWalk::Step step = walk.chunk(offset, length, type, kept, false);
      if (step != ChunkWalk::Step::Next) return step;
      return input.skip(length - sequenceBytes) && input.skip(4) ? step : ChunkWalk::Step::Stop;
    }
    case ChunkWalk::Needs::Nothing: break;
  }
  const ChunkWalk::Step step = walk.chunk(offset, length, type, nullptr, false);
  if (step != ChunkWalk::Step::Next) return step;
  return input.skip(length) && input.skip(4) ? step : ChunkWalk::Step::Stop;
}

}  // namespace

int32_t index_frames(Input &input, FrameIndex &index, MemoryBudget &budget, IndexLimits limits) {
  // The records' memory is kept for a walk again on rewinding.
  Buffer<FrameRecord> frames = std::move(index.frames);
  const uint32_t capacity = index.capacity;
  index = FrameIndex{};
  index.frames = std::move(frames);
  index.capacity = capacity;
  uint8_t signature[8];
  if (!input.restart()) return input.failure_status();
  if (!input.read(signature, sizeof signature)) {
    return input.failed() ? input.failure_status() : ZOETRA_OPEN_NOT_PNG;
  }
  if (png_sig_cmp(signature, 0, sizeof signature) != 0) return ZOETRA_OPEN_NOT_PNG;
  ChunkWalk walk(index, budget, limits);
  for (;;) {
    const uint64_t offset = input.position();
    uint8_t head[8];
    if (!input.read(head, sizeof head)) break;
    const uint32_t length = big_endian32(head);
    const uint8_t *type = head + 4;
    index.wholeThrough = offset;
    // libpng stops at a chunk no reader accepts; so does the index.
    if (!is_readable_chunk(length, type)) break;
    if (std::memcmp(type, "IEND", 4) == 0) {
      index.complete = true;
      break;
    }
    const ChunkWalk::Step step = walk_chunk(input, walk, offset, length, type);
    if (step == ChunkWalk::Step::Refuse) return walk.refusal();
    if (step == ChunkWalk::Step::Stop) break;
  }
  // An input that fails, rather than ends, is not a file cut short.
  if (input.failed()) return input.failure_status();
  return walk.finish();
}

int64_t delays_before(const FrameIndex &index, uint32_t frame) {
  int64_t sum = 0;
  for (uint32_t i = 0; i < frame; ++i) sum += index.frames[i].delay();
  return sum;
}

}  // namespace zoetra
