// The read without a copy: apiApngReadNextFrameView hands out the canvas.
#include "handle.h"

extern "C" ZOETRA_API int32_t ZOETRA_CALL apiApngReadNextFrameView(ApngHandle *handle,
                                                                   const uint8_t **pixels,
                                                                   int64_t *pts,
                                                                   int64_t frameDuration) {
  using namespace zoetra;
  if (handle == nullptr) return ZOETRA_VIEW_NULL_HANDLE;
  if (pixels == nullptr) return ZOETRA_VIEW_NULL_PIXELS;
  *pixels = nullptr;
  if (handle->failed) return ZOETRA_VIEW_DECODE_ERROR;
  if (handle->framesRead >= handle->frameCount) {
    if (pts != nullptr) *pts = handle->currentPts;
    return ZOETRA_END;
  }

  if (!advance_frame(*handle, nullptr)) return ZOETRA_VIEW_DECODE_ERROR;
  const int64_t stamp = stamp_frame(*handle, frameDuration);
  if (pts != nullptr) *pts = stamp;
  *pixels = handle->canvas.get();
  return ZOETRA_OK;
}
