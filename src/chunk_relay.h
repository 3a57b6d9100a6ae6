// Passes a file's chunks on to libpng as they are, but for the sequence
// numbers of fcTL and fdAT, lowered by a given amount, and, when asked, the
// offsets of fcTL, set to 0. The checksums of the chunks changed are
// corrected by exactly the difference that makes, so that a chunk damaged
// in the file stays damaged. The stream that starts at a resume point and
// the workers' streams are made of such runs of chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input.h"

namespace zoetra {

class ChunkRelay {
 public:
  // From the chunk that starts at `at`, where the input stands, up to `end`
  // (a chunk boundary, or UINT64_MAX for the rest of the input).
  void start(uint64_t at, uint64_t end, uint32_t lowerBy);
  // Frame controls passed on from now on place their frame at 0,0.
  void move_frames_to_origin() { toOrigin_ = true; }
  // Passes on bytes until `bytes` are given or the run's end is reached
  // (dest and bytes move on by what was given); false when the input ends
  // or fails first.
  bool read(Input &input, uint8_t *&dest, std::size_t &bytes);
  bool at_end() const { return position_ >= end_ && aheadRead_ == aheadBytes_; }
  uint64_t position() const { return position_; }
  // One more than the highest sequence number passed on (0 before any).
  uint32_t next_sequence() const { return nextSequence_; }
  uint32_t lower_by() const { return lowerBy_; }
  // The offsets the last frame control passed on had in the file.
  uint32_t control_x() const { return controlX_; }
  uint32_t control_y() const { return controlY_; }

 private:
  bool begin_chunk(Input &input);

  uint64_t position_ = 0;  // of the next byte passed on, in the input
  uint64_t end_ = 0;
  uint32_t lowerBy_ = 0;
  bool toOrigin_ = false;
  uint32_t nextSequence_ = 0;
  uint32_t controlX_ = 0;
  uint32_t controlY_ = 0;
  // The chunk being passed on: its length, type and the data bytes that may
  // change, read ahead and rewritten, and the mask that corrects its checksum.
  uint64_t chunkEnd_ = 0;  // where the next chunk starts
  uint8_t ahead_[8 + 26] = {};
  std::size_t aheadBytes_ = 0;
  std::size_t aheadRead_ = 0;
  uint64_t checksumAt_ = 0;
  uint8_t checksumMask_[4] = {};
};

}  // namespace zoetra
