// Start-time pre-roll: the tail of apiApngLoad for a positive start time.
#include <cstdio>

#include "handle.h"
#include "timing.h"

namespace zoetra {

bool preroll(ApngHandle &handle, int64_t start_time, void *stop_context,
             ApngStopCallback stop_callback) {
  for (;;) {
    if (stop_callback != nullptr && stop_callback(stop_context) != 0) break;
    // Each skipped frame is decoded and assembled like a delivered one, on
    // the canvas, and nothing is copied.
    if (handle.framesRead >= handle.frameCount || !advance_frame(handle, nullptr)) return false;
    const int64_t stamp = stamp_frame(handle, kNominalFrameDuration);
    if (stamp >= start_time) break;
    std::printf("apiLoadapng  apiApngReadNextFrame  pts = %lld \n", static_cast<long long>(stamp));
  }
  // The host has seen none of these pictures.
  forget_delivered_picture(handle);
  return true;
}

}  // namespace zoetra
