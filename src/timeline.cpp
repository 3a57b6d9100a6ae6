// The file's own timeline as the frame index gives it, known at open without
// decoding a frame: loop count, duration, frame delays.
#include "handle.h"

extern "C" {

ZOETRA_API int32_t ZOETRA_CALL apiApngGetLoopCount(const ApngHandle *handle) {
  if (handle == nullptr) return ZOETRA_LOOPS_NULL_HANDLE;
  // The index accepts play counts below 2^31 only.
  return static_cast<int32_t>(handle->index.plays);
}

ZOETRA_API int64_t ZOETRA_CALL apiApngGetDuration(const ApngHandle *handle) {
  if (handle == nullptr) return ZOETRA_DURATION_NULL_HANDLE;
  return handle->index.duration;
}

ZOETRA_API int64_t ZOETRA_CALL apiApngGetFrameDelay(const ApngHandle *handle, int32_t index) {
  if (handle == nullptr) return ZOETRA_DELAY_NULL_HANDLE;
  // Frames past the end of a file cut short have no control chunk to tell.
  if (index < 0 || static_cast<uint32_t>(index) >= handle->index.count) {
    return ZOETRA_DELAY_BAD_INDEX;
  }
  return handle->index.frames[static_cast<uint32_t>(index)].delay();
}

}  // extern "C"
