// Resume points: frames that depend on nothing drawn before them, where
// decoding can start without the frames before (the stream that starts
// there is in resume_stream.h).
#pragma once

#include <cstdint>

#include "frame_index.h"

namespace zoetra {

// Marks the frames that need nothing of the canvas before them: the first;
// any frame after a frame that left the canvas empty (a whole-canvas
// BACKGROUND disposal, or a PREVIOUS disposal back to an empty canvas); and
// a frame that covers the canvas and replaces it (blend SOURCE, or any
// blend when the frames' pixels are all opaque: `frameAlpha` false) and is
// not disposed to what was before.
void mark_resume_points(FrameIndex &index, bool frameAlpha);

// The last resume point at or before `frame` (0 when there is none).
uint32_t resume_point_at_or_before(const FrameIndex &index, uint32_t frame);

}  // namespace zoetra
