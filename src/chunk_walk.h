// The APNG layout rules over a file's chunks, in file order: a walk that is
// handed each chunk once (its length, type and the first bytes of its data)
// and keeps the frame index's record of every frame. Two walkers drive it:
// index_frames, over a whole input at open, and the stream index, over the
// chunks as libpng reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_index.h"
#include "memory.h"

namespace zoetra {

// A chunk every reader accepts: a length below 2^31 and a type of four
// ASCII letters. libpng stops at any other, and so does the index.
bool is_readable_chunk(uint32_t length, const uint8_t *type);

// Refused at open when exceeded; 0 sets none.
struct IndexLimits {
  uint64_t pixels = 0;  // IHDR's width x height
  uint32_t frames = 0;  // acTL's frame count
  // A stream that reads only forwards: the most bytes read from one frame
  // control to the next (or to the first), so that an endless stream of
  // chunks ends (the handle's byte limit).
  uint64_t bytesPerFrame = 0;
};

class ChunkWalk {
 public:
  // What the walk needs of a chunk's data.
  enum class Needs {
    Nothing,   // only its offset, length and type
    Sequence,  // its first four bytes (fdAT's sequence number)
    Whole,     // its first kKeptBytes bytes, and whether its checksum matches
  };
  static constexpr std::size_t kKeptBytes = 26;  // fcTL's length, the longest read

  enum class Step {
    Next,    // go on to the next chunk
    Stop,    // the index ends here (a damaged frame control after the image data)
    Refuse,  // the file breaks a rule: refusal() tells which
  };

  ChunkWalk(FrameIndex &index, MemoryBudget &budget, IndexLimits limits)
      : index_(index), budget_(budget), limits_(limits) {}

  Needs needs(const uint8_t *type) const;
  // `data` holds the bytes needs() asks for (fewer when the chunk is
  // shorter), `intact` whether a Whole chunk's checksum matches.
  Step chunk(uint64_t offset, uint32_t length, const uint8_t *type, const uint8_t *data,
             bool intact);
  // The rules that need the whole file, once the walk reached IEND or the
  // input's end: ZOETRA_OK or the status that refuses the file.
  int32_t finish() const;
  int32_t refusal() const { return refusal_; }

 private:
  Step header(const uint8_t *data, uint32_t length);
  Step animation_control(const uint8_t *data, uint32_t length);
  Step frame_control(const uint8_t *data, uint64_t offset, uint32_t length);
  Step frame_data(const uint8_t *data, uint64_t offset, uint32_t length);
  void image_data(uint64_t offset);
  Step refuse(int32_t status) {
    refusal_ = status;
    return Step::Refuse;
  }
  bool append(const FrameRecord &record);

  FrameIndex &index_;
  MemoryBudget &budget_;
  IndexLimits limits_;
  int32_t refusal_ = ZOETRA_OK;
  bool seenHeader_ = false;
  bool seenAnimation_ = false;
  bool seenImageData_ = false;
  // The last frame control still waits for its first data chunk.
  bool awaitingData_ = false;
  // The last frame's data is IDAT (its control came before the image data).
  bool lastFrameUsesImageData_ = false;
  uint32_t sequence_ = 0;  // expected next fcTL/fdAT sequence number
  uint64_t dataEnd_ = 0;   // just past the last IDAT or fdAT chunk
  // The run of data chunks the last chunk belongs to, which the next one
  // may go on: the first IDAT's, the last frame's, or none.
  enum class RunOf : uint8_t { None, ImageData, Frame };
  RunOf runOf_ = RunOf::None;
};

}  // namespace zoetra
