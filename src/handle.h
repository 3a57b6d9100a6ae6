// The decoder handle: everything one open file needs, owned in one place.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "assemble.h"
#include "chunk_walk.h"
#include "frame_index.h"
#include "input.h"
#include "memory.h"
#include "png_reader.h"
#include "resume.h"
#include "stream_index.h"
#include "trace.h"
#include "zoetra.h"

namespace zoetra {

// The last frame rendered, whose dispose op applies before the next one.
struct RenderedFrame {
  bool present = false;
  FrameRect rect;
  Dispose dispose = Dispose::None;
  // False for a PREVIOUS frame composed on the host's copy only: the canvas
  // already is what its disposal leaves.
  bool onCanvas = true;
};

// What the host holds of the picture, so that a frame can say what changed
// and a copying read can copy only that.
struct DeliveredPicture {
  bool present = false;     // a frame was delivered since open, rewind or seek
  int32_t frame = 0;        // the last one delivered, 0-based
  int64_t start = 0;        // its start on the file's timeline, microseconds
  bool comparable = false;  // the next picture can be compared with the last delivered one
  FrameRect changed;        // where the last delivered picture differs from the one before
  const uint8_t *copiedTo = nullptr;  // the host buffer the last copying read filled
  bool copyChangedOnly = false;       // the host keeps that buffer as it was filled
};

}  // namespace zoetra

// Members release in reverse order: the reader states, the assembly buffers,
// the row table, the canvas, the frame index, the input, and last the budget
// they were charged to.
struct ApngHandle {
  zoetra::MemoryBudget budget;  // every allocation for the handle is charged here first
  zoetra::Trace trace;          // where trace lines and libpng's texts go
  zoetra::IndexLimits limits;   // the pixels and frames the handle may take
  int32_t width = 0;            // canvas width in pixels, after libpng's transformations
  int32_t height = 0;           // canvas height in pixels
  int32_t channels = 0;         // bytes per pixel: 1 grey, 2 grey+alpha, 3 R,G,B, 4 R,G,B,A
  int32_t pitch = 0;            // bytes per row, width x channels, no padding
  int32_t frameCount = 0;    // animation frames the host receives (a hidden default image excluded)
  zoetra::Input input;       // the file or the host's memory, read by libpng
  zoetra::FrameIndex index;  // every frame's control and data position, from the walk at open
  zoetra::ResumeStream resume;  // what libpng reads after a seek that started at a resume point
  zoetra::StreamIndex
      streamIndex;                 // indexes what libpng reads of a stream that reads only forwards
  zoetra::Buffer<uint8_t> canvas;  // the picture after the last frame, pitch x height bytes
  zoetra::Buffer<png_bytep> rows;  // row i of canvas, for decoding a whole picture
  zoetra::Buffer<uint8_t> saved;   // canvas bytes under the last frame whose dispose op is PREVIOUS
  zoetra::Buffer<uint8_t> frame;   // an interlaced OVER frame's own pixels, packed; else null
  zoetra::Buffer<uint8_t> row;     // one row of an OVER frame, blended as libpng delivers it
  zoetra::Buffer<png_bytep> frameRows;  // where libpng writes the current frame's rows
  zoetra::PngReader png;                // libpng's reader states, positioned at the next frame
  int32_t framesRead = 0;               // frames decoded since open or rewind
  int64_t currentPts = 0;               // time stamp of the last decoded frame, microseconds
  int32_t bgraOutput = 0;               // 1: canvas and delivery with red and blue exchanged
  int64_t delaySum = 0;            // the file's delays of the frames decoded so far, microseconds
  zoetra::RenderedFrame previous;  // the last frame rendered, for its dispose op
  zoetra::DeliveredPicture delivered;  // what the host holds
  bool defaultImageHidden = false;  // the image data before the first frame control is not a frame
  bool interlaced = false;          // frames arrive in Adam7 passes, whole only after the last
  bool failed = false;              // libpng reported an error; the reader is not used again
  bool inHostCall = false;  // a call that changes the handle is running (HostCall writes it)

  static void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept {
    return zoetra::allocate_zeroed(bytes);
  }
  static void operator delete(void *block) noexcept { zoetra::release(block); }
  static void operator delete(void *block, const std::nothrow_t &) noexcept {
    zoetra::release(block);
  }
};

namespace zoetra {

// The shape of a file's pictures as libpng delivers them.
struct PictureLayout {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  int32_t frameCount = 0;  // animation frames
  bool defaultImageHidden = false;
  bool interlaced = false;

  bool operator==(const PictureLayout &other) const {
    return width == other.width && height == other.height && channels == other.channels &&
           frameCount == other.frameCount && defaultImageHidden == other.defaultImageHidden &&
           interlaced == other.interlaced;
  }
};

inline CanvasShape canvas_shape(const ApngHandle &handle) {
  return {static_cast<std::size_t>(handle.pitch), static_cast<uint32_t>(handle.channels)};
}

inline std::size_t canvas_bytes(const ApngHandle &handle) {
  return static_cast<std::size_t>(handle.pitch) * static_cast<std::size_t>(handle.height);
}

inline FrameRect whole_canvas(const ApngHandle &handle) {
  return {0, 0, static_cast<uint32_t>(handle.width), static_cast<uint32_t>(handle.height)};
}

// Starts libpng on handle.input from its first byte: signature, header chunks
// and transformations, leaving the reader at the first image data. Fills
// `layout` and returns ZOETRA_OK for an animated PNG; otherwise (with no
// reader left) the status that says why not.
int32_t start_reader(ApngHandle &handle, PictureLayout &layout);

// Why libpng stopped before the first frame: a rule the stream broke, the
// input's failure or end, memory, or a header libpng refuses.
int32_t reader_failure(const ApngHandle &handle);

// The status for memory that ran out: the budget's limit or the machine's.
int32_t memory_failure(const ApngHandle &handle);

// Allocates the buffers `frame` needs and the handle lacks: the PREVIOUS
// save for a PREVIOUS frame; for an OVER frame on an alpha layout, a row
// (or, interlaced, a whole frame) to blend from. False if memory runs out.
bool ensure_frame_buffers(ApngHandle &handle, const FrameRecord &frame);
// The same for every indexed frame, so that none allocates when decoded.
bool allocate_frame_buffers(ApngHandle &handle);

// Decodes and discards the default image that is not part of the animation,
// leaving the canvas zero. False if libpng reported an error.
bool skip_default_image(ApngHandle &handle);

// Positions the handle before `frame`, a resume point of the index after
// the first frame, as if the frames before it had been decoded: libpng
// restarted on a stream that begins there, the canvas zero, the counters at
// that frame. False (the handle marked failed) if the file no longer reads
// as indexed.
bool resume_decoding(ApngHandle &handle, uint32_t frame);

// Brings the handle back to the state right after opening: input indexed
// again and reader restarted on it, canvas zero, counters and disposal state
// reset. False (the handle marked failed) if the file no longer reads as it
// did.
bool restart_decoding(ApngHandle &handle);

// Decodes frames until the time stamp reaches start_time or the host's
// callback says stop. ZOETRA_OK, or ZOETRA_OPEN_START_PAST_END when the
// frames run out first, ZOETRA_OPEN_START_DECODE_ERROR when one fails.
int32_t preroll(ApngHandle &handle, int64_t start_time, void *stop_context,
                ApngStopCallback stop_callback);

// Decodes the next frame onto the canvas, as both reads do. With copy_to
// (a canvas-sized host buffer, not the canvas) the picture is also delivered
// there. Advances the counters and the changed rectangle; false (the handle
// marked failed) when the frame is damaged.
bool advance_frame(ApngHandle &handle, uint8_t *copy_to);

// The time stamp of the frame just decoded, recorded and traced.
int64_t stamp_frame(ApngHandle &handle, int64_t frame_duration);

// Both reads, once their arguments are checked: nothing after a failure;
// the end, with the last time stamp at *pts (pts may be null), once every
// frame was delivered; else advance_frame (copy_to as there) and the new
// frame's time stamp at *pts.
enum class NextFrame { Decoded, End, Failed };
NextFrame read_next_frame(ApngHandle &handle, uint8_t *copy_to, int64_t *pts,
                          int64_t frame_duration);

// Where the picture after a frame at `rect` can differ from the one
// delivered before it (the whole canvas when there is none to compare with).
// Call after the previous frame's disposal, before handle.previous changes.
FrameRect changed_region(const ApngHandle &handle, FrameRect rect);

// Copies the canvas to the host's buffer: only the changed rectangle when
// the host keeps the buffer that received the picture before.
void deliver(ApngHandle &handle, uint8_t *dest, FrameRect changed);

// The host no longer holds a picture to compare with: after a rewind, a
// seek, a pre-roll, or a change of layout.
void forget_delivered_picture(ApngHandle &handle);

}  // namespace zoetra
