// What a worker's libpng reads: a PNG made of the file's own chunks, so
// that libpng applies to each frame exactly the rules it applies reading
// the file itself. The prologue, made once for every worker: the
// signature; an IHDR of the largest frame after the first, in the file's
// format; the file's acTL, PLTE and tRNS chunks, in file order; a hidden
// default image of zeros of that size. Then the file's chunks of the
// worker's frames, each from its frame control to the next frame's, frame
// controls moved to 0,0 and sequence numbers following on (chunk_relay.h).
// A stream carries on into the next frame of the file, or, when the worker
// asks it to at the next frame's control, jumps to another frame.
#pragma once

#include <png.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "chunk_relay.h"
#include "chunk_source.h"
#include "frame_index.h"
#include "input.h"
#include "memory.h"
#include "zero_image.h"

namespace zoetra {

struct WorkerPrologue {
  Buffer<uint8_t> header;  // signature, IHDR, acTL, PLTE, tRNS
  std::size_t headerBytes = 0;
  ZeroImage zeroImage;  // the hidden default image
  uint32_t width = 0;   // the streams' picture: every frame after the first fits in it
  uint32_t height = 0;
};

// Reads what it needs of the file from `input` (which is moved). False if
// the input fails or memory runs out.
bool make_worker_prologue(Input &input, const FrameIndex &index, MemoryBudget &budget,
                          WorkerPrologue &prologue);

class WorkerStream final : public ChunkSource {
 public:
  static constexpr uint32_t kNoFrame = UINT32_MAX;
  // Asked at the control of `reached`, the frame after the one just read:
  // the frame to read next (`reached` itself, or a later one), or kNoFrame
  // to end the stream (its next read fails).
  using NextFrame = uint32_t (*)(void *context, uint32_t reached);

  // A stream whose first frame after the default image is `frame`. Its
  // reads fail once `generation` no longer holds `mine`.
  void start(Input &input, const FrameIndex &index, const WorkerPrologue &prologue, uint32_t frame,
             const std::atomic<uint32_t> &generation, uint32_t mine);
  // At the next frame's control, asks `next` (once) where to go on.
  void ask_at_next_control(NextFrame next, void *context);
  // The offsets the last frame control read had in the file.
  uint32_t control_x() const { return relay_.control_x(); }
  uint32_t control_y() const { return relay_.control_y(); }

  bool read(void *dest, std::size_t bytes) override;
  // In the file's chunks once the prologue is read and a frame begun.
  uint64_t file_position() const override { return begun_ ? relay_.position() : kNotInFile; }

 private:
  bool begin_frame(uint32_t frame);

  Input *input_ = nullptr;
  const FrameIndex *index_ = nullptr;
  const WorkerPrologue *prologue_ = nullptr;
  const std::atomic<uint32_t> *generation_ = nullptr;
  uint32_t mine_ = 0;
  uint64_t prologueRead_ = 0;  // of the header and then the zero image
  uint32_t firstFrame_ = 0;    // begun once the prologue is read
  bool begun_ = false;
  uint32_t frame_ = 0;  // whose chunks the relay passes on
  NextFrame next_ = nullptr;
  void *nextContext_ = nullptr;
  ChunkRelay relay_;
};

}  // namespace zoetra
