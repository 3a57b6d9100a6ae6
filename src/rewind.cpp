// Rewinding for looping playback, and a file's nominal total duration.
#include "handle.h"
#include "host_call.h"
#include "restart.h"
#include "timing.h"

extern "C" {

ZOETRA_API int32_t ZOETRA_CALL apiApngSeekFrame(ApngHandle *handle) {
  if (handle == nullptr) return ZOETRA_SEEK_NULL_HANDLE;
  if (handle->inHostCall) return ZOETRA_SEEK_BUSY;
  const zoetra::HostCall call(*handle);
  // A stream that reads only forwards is where a rewind would take it only
  // while no frame has been read since open.
  if (!handle->input.can_restart()) {
    const bool atStart = handle->playhead.next() == 0 && !handle->reading.failed;
    return atStart ? ZOETRA_OK : ZOETRA_SEEK_NOT_SEEKABLE;
  }
  // A file that no longer reads as it did leaves the handle failed: later
  // reads report the error rather than frames from an unknown state.
  zoetra::restart_decoding(*handle);
  return ZOETRA_OK;
}

ZOETRA_API int64_t ZOETRA_CALL apiApngGetTotalTime(const char *path) {
  ApngHandle *handle = apiApngLoad(path, 0, nullptr, nullptr);
  if (handle == nullptr) return 0;
  int32_t capacity = handle->layout.pitch() * handle->layout.height;
  int64_t stamp = 0;
  const int32_t result = apiApngReadNextFrame(handle, handle->pictures.canvas.get(), &capacity,
                                              &stamp, zoetra::kNominalFrameDuration);
  const int64_t total = result == ZOETRA_OK ? stamp * handle->layout.frameCount : 0;
  apiApngClose(handle);
  return total;
}

}  // extern "C"
