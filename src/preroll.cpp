// Start-time pre-roll: the tail of apiApngLoad for a positive start time.
#include <cstdio>

#include "handle.h"
#include "timing.h"

namespace zoetra {

bool preroll(ApngHandle &handle, int64_t start_time, void *stop_context,
             ApngStopCallback stop_callback) {
  handle.prerolling = 1;
  for (;;) {
    if (stop_callback != nullptr && stop_callback(stop_context) != 0) break;
    // Each skipped frame is decoded and assembled like a delivered one, into
    // the canvas itself, so nothing is copied.
    int32_t capacity = handle.pitch * handle.height;
    int64_t stamp = 0;
    const int32_t result = apiApngReadNextFrame(&handle, handle.canvas.get(), &capacity, &stamp,
                                                kNominalFrameDuration);
    if (result != ZOETRA_OK) {
      handle.prerolling = 0;
      return false;
    }
    if (stamp >= start_time) break;
    std::printf("apiLoadapng  apiApngReadNextFrame  pts = %lld \n", static_cast<long long>(stamp));
  }
  handle.prerolling = 0;
  return true;
}

}  // namespace zoetra
