// The copying read: apiApngReadNextFrame.
#include "handle.h"

extern "C" ZOETRA_API int32_t ZOETRA_CALL apiApngReadNextFrame(ApngHandle *handle, uint8_t *dest,
                                                               int32_t *destSize, int64_t *pts,
                                                               int64_t frameDuration) {
  using namespace zoetra;
  if (handle == nullptr) return ZOETRA_READ_NULL_HANDLE;
  if (dest == nullptr) return ZOETRA_READ_NULL_DEST;
  if (destSize == nullptr) return ZOETRA_READ_NULL_SIZE;
  const int32_t pictureBytes = handle->pitch * handle->height;
  if (*destSize < pictureBytes) return ZOETRA_READ_SMALL_BUFFER;
  if (handle->failed) return ZOETRA_READ_DECODE_ERROR;
  if (handle->framesRead >= handle->frameCount) {
    if (pts != nullptr) *pts = handle->currentPts;
    return ZOETRA_END;
  }

  if (!advance_frame(*handle, dest == handle->canvas.get() ? nullptr : dest)) {
    return ZOETRA_READ_DECODE_ERROR;
  }
  *destSize = pictureBytes;
  const int64_t stamp = stamp_frame(*handle, frameDuration);
  if (pts != nullptr) *pts = stamp;
  return ZOETRA_OK;
}
