// The frame index: a compact record of every frame, from one walk over a
// file's chunk layout at open, without inflating any image data, that
// checks the APNG layout rules and the header chunks' checksums.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assemble.h"
#include "image_data.h"
#include "input.h"
#include "memory.h"
#include "timing.h"

namespace zoetra {

// chunksBeforeBytes of a frame whose preceding chunks are too long to count.
constexpr uint32_t kChunksTooFar = 0xFFFFFFFF;

// The image data chunks that follow one another from a frame's first (or
// from the first IDAT): the run libpng reads the frame's stream from when
// it holds the stream whole.
struct DataRun {
  static constexpr uint32_t kTooLong = UINT32_MAX;
  uint32_t chunks = 0;
  // Their data lengths, fdAT's sequence numbers included; kTooLong from
  // 4 GiB on, more than any frame's stream that can be inflated whole.
  uint32_t bytes = 0;

  void add(uint32_t length) {
    ++chunks;
    bytes = length < kTooLong - bytes ? bytes + length : kTooLong;
  }
  // Just past the run's last chunk, for a run whose first chunk is at `start`.
  uint64_t end(uint64_t start) const { return start + 12 * uint64_t{chunks} + bytes; }
};

// One animation frame as its control chunk and the chunk layout give it.
struct FrameRecord {
  uint64_t controlStart = 0;  // offset of the frame's control chunk
  uint32_t sequence = 0;      // the control chunk's sequence number
  // The bytes of the chunks between the data before it and its control:
  // libpng reads them as this frame's, so decoding from here starts there.
  // kChunksTooFar when they span 4 GiB or more.
  uint32_t chunksBeforeBytes = 0;
  uint64_t dataStart = 0;  // offset of the frame's first data chunk (IDAT or fdAT)
  DataRun data;            // from dataStart on; for a frame whose data is IDAT, imageData
  FrameRect rect;
  uint16_t delayNum = 0;
  uint16_t delayDen = 0;
  Dispose dispose = Dispose::None;  // as first_frame_dispose gives it
  Blend blend = Blend::Source;
  // Depends on nothing drawn before it: decoding may start here.
  bool resumePoint = false;

  int64_t delay() const { return delay_microseconds(delayNum, delayDen); }
};

// The format counts PREVIOUS on the first frame as BACKGROUND: there is
// nothing before it to go back to.
inline Dispose first_frame_dispose(uint32_t frame, Dispose dispose) {
  return frame == 0 && dispose == Dispose::Previous ? Dispose::Background : dispose;
}

struct FrameIndex {
  uint32_t declaredFrames = 0;  // acTL's frame count
  uint32_t plays = 0;           // acTL's play count; 0 = forever
  uint32_t width = 0;           // IHDR's canvas size, bit depth, colour type and interlace method
  uint32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colorType = 0;
  uint8_t interlace = 0;
  uint64_t imageDataStart = 0;  // offset of the first IDAT chunk
  DataRun imageData;            // from imageDataStart: the first frame's, or the default image's
  bool defaultImageHidden = false;
  // The walk reached IEND. A file cut short, or whose chunks stop making
  // sense (a damaged frame control, a length or type no reader accepts),
  // is indexed up to there; its later frames fail when decoded.
  bool complete = false;
  // The chunks before this offset were read whole by the last walk over the
  // whole input (the offset of the last chunk header it read).
  uint64_t wholeThrough = 0;
  Buffer<FrameRecord> frames;  // in file order, one per frame control read
  uint32_t count = 0;
  uint32_t capacity = 0;
  int64_t duration = 0;  // the sum of the indexed frames' delays, microseconds
};

struct IndexLimits;

inline SampleFormat sample_format(const FrameIndex &index) {
  return {index.colorType, index.bitDepth, index.interlace != 0};
}

// Walks the input from its first byte, keeping the records' memory of an
// earlier walk. ZOETRA_OK, or the status that refuses the file: not an
// animated PNG, a rule of the APNG layout broken, a header chunk that fails
// its checksum, a limit passed, an index that does not fit in memory, or
// an input that fails.
int32_t index_frames(Input &input, FrameIndex &index, MemoryBudget &budget, IndexLimits limits);

// The sum of the delays of the indexed frames before `frame`, microseconds.
int64_t delays_before(const FrameIndex &index, uint32_t frame);

}  // namespace zoetra
