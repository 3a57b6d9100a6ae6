// The frame being rendered: one frame decoded onto the canvas by its
// frame index record (disposal of the one before, composition, delivery),
// and the reads built on that.
#pragma once

#include <cstdint>

#include "assemble.h"

struct ApngHandle;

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

// No frame was rendered yet: after a restart, nothing is to be disposed of.
void forget_rendered_frame(ApngHandle &handle);

// Decodes the next frame onto the canvas, as both reads do. `shown`: the
// host reads the picture (by a view, or copied to copy_to, a canvas-sized
// host buffer that is not the host's picture itself); a seek or a pre-roll
// that only passes the frame leaves it unshown. Advances the playhead and
// records the delivery; false (the reader marked failed) when the frame is
// damaged.
bool advance_frame(ApngHandle &handle, bool shown, uint8_t *copy_to);

// Reads the next frame's control ahead of its image data, so that the
// index holds it (a stream that reads only forwards indexes a frame only
// then); the next decoding goes on from there. False (the reader marked
// failed) when libpng fails.
bool read_next_control(ApngHandle &handle);

// The time stamp of the frame just decoded, recorded and traced.
int64_t stamp_frame(ApngHandle &handle, int64_t frame_duration);

// Both reads, once their arguments are checked: nothing after a failure;
// the end once every frame was delivered, with the end of the last frame at
// *pts (pts may be null) on the timeline `frame_duration` gives; else
// advance_frame (copy_to as there) and the new frame's time stamp at *pts.
enum class NextFrame { Decoded, End, Failed };
NextFrame read_next_frame(ApngHandle &handle, uint8_t *copy_to, int64_t *pts,
                          int64_t frame_duration);

}  // namespace zoetra
