/*
 * Walks the frames once, carrying one flag for whether the canvas is empty before the current
 * frame, and stores the result in the records. The lookup searches those marks backwards, so
 * marking has to come first.
 */
#include "resume_points.h"

namespace zoetra {
namespace {

bool is_whole_canvas(const FrameIndex &index, const FrameRecord &frame) {
  return frame.rect.x == 0 && frame.rect.y == 0 && frame.rect.width == index.width &&
         frame.rect.height == index.height;
}

}  // namespace

void mark_resume_points(FrameIndex &index, bool frameAlpha) {
  bool emptyBefore = true;  // the canvas is empty before this frame
  for (uint32_t i = 0; i < index.count; ++i) {
    FrameRecord &frame = index.frames[i];
    const bool whole = is_whole_canvas(index, frame);
    // A PREVIOUS disposal brings back the canvas from before this frame, which a decode starting
    // here does not have.
    const bool replacesCanvas = whole && (frame.blend == Blend::Source || !frameAlpha) &&
                                frame.dispose != Dispose::Previous;
    // Decoding from a resume point reads the chunks before its control.
    frame.resumePoint = (emptyBefore || replacesCanvas) && frame.chunksBeforeBytes != kChunksTooFar;
    // If frame 0 is disposed to PREVIOUS, the canvas is empty again before frame 1, so frame 1 can
    // qualify too.
    emptyBefore = (whole && frame.dispose == Dispose::Background) ||
                  (emptyBefore && frame.dispose == Dispose::Previous);
  }
}

uint32_t resume_point_at_or_before(const FrameIndex &index, uint32_t frame) {
  if (index.count == 0) return 0;
  // A frame past the end is clamped: with 5 frames, 9 starts the search at 4.
  for (uint32_t i = frame < index.count ? frame : index.count - 1; i > 0; --i) {
    if (index.frames[i].resumePoint) return i;
  }
  return 0;
}

}  // namespace zoetra
