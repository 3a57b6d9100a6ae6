// Start-time pre-roll: the tail of apiApngLoad for a positive start time.
#include "preroll.h"

#include "handle.h"
#include "timing.h"

namespace zoetra {

int32_t preroll(ApngHandle &handle, int64_t start_time, void *stop_context,
                ApngStopCallback stop_callback) {
  for (;;) {
    if (stop_callback != nullptr && stop_callback(stop_context) != 0) break;
    // Each skipped frame is decoded and assembled like a delivered one, on
    // the canvas, and nothing is copied.
    if (handle.playhead.next() >= handle.layout.frameCount) return ZOETRA_OPEN_START_PAST_END;
    if (!advance_frame(handle, false, nullptr)) return ZOETRA_OPEN_START_DECODE_ERROR;
    const int64_t stamp = stamp_frame(handle, kNominalFrameDuration);
    if (stamp >= start_time) break;
    handle.trace.skipped(stamp);
  }
  // The host has seen none of these pictures.
  forget_delivered_picture(handle);
  return ZOETRA_OK;
}

}  // namespace zoetra
