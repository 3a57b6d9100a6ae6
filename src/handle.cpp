// The geometry queries, the B,G,R,A switch and release.
#include "handle.h"

namespace zoetra {

void PngReader::destroy() noexcept {
  if (reader != nullptr) png_destroy_read_struct(&reader, &info, &endInfo);
  reader = nullptr;
  info = nullptr;
  endInfo = nullptr;
  spare.clear();
}

}  // namespace zoetra

extern "C" {

ZOETRA_API int32_t ZOETRA_CALL apiApngGetWidth(const ApngHandle *handle) {
  return handle == nullptr ? ZOETRA_WIDTH_NULL_HANDLE : handle->width;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngGetHeight(const ApngHandle *handle) {
  return handle == nullptr ? ZOETRA_HEIGHT_NULL_HANDLE : handle->height;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngGetPitch(const ApngHandle *handle) {
  return handle == nullptr ? ZOETRA_PITCH_NULL_HANDLE : handle->pitch;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngGetFrames(const ApngHandle *handle) {
  return handle == nullptr ? ZOETRA_FRAMES_NULL_HANDLE : handle->frameCount;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngSetBGRAFormat(ApngHandle *handle) {
  if (handle == nullptr) return ZOETRA_BGRA_NULL_HANDLE;
  handle->bgraOutput = 1;
  return ZOETRA_OK;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngClose(ApngHandle *handle) {
  if (handle == nullptr) return ZOETRA_CLOSE_NULL_HANDLE;
  delete handle;
  return ZOETRA_OK;
}

}  // extern "C"
