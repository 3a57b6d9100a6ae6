// The geometry and layout queries, the B,G,R,A switch and release.
#include "handle.h"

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

ZOETRA_API int32_t ZOETRA_CALL apiApngGetPixelFormat(const ApngHandle *handle) {
  if (handle == nullptr) return ZOETRA_PIXEL_FORMAT_NULL_HANDLE;
  const bool bgr = handle->bgraOutput == 1;
  switch (handle->channels) {
    case 1: return ZOETRA_PIXELS_GRAY;
    case 2: return ZOETRA_PIXELS_GRAY_ALPHA;
    case 3: return bgr ? ZOETRA_PIXELS_BGR : ZOETRA_PIXELS_RGB;
    default: return bgr ? ZOETRA_PIXELS_BGRA : ZOETRA_PIXELS_RGBA;
  }
}

// From here on the canvas itself is kept in B,G,R order: what it holds is
// exchanged once, and libpng delivers the rows of later frames exchanged.
ZOETRA_API int32_t ZOETRA_CALL apiApngSetBGRAFormat(ApngHandle *handle) {
  using namespace zoetra;
  if (handle == nullptr) return ZOETRA_BGRA_NULL_HANDLE;
  if (handle->inHostCall) return ZOETRA_BGRA_BUSY;
  if (handle->bgraOutput == 1) return ZOETRA_OK;
  handle->bgraOutput = 1;
  const auto channels = static_cast<uint32_t>(handle->channels);
  if (channels < 3) return ZOETRA_OK;
  // Before the first frame the canvas is zero, the same in either order; of
  // the PREVIOUS save only the last frame's rectangle is used again.
  if (handle->framesRead > 0) swap_red_blue(handle->canvas.get(), canvas_bytes(*handle), channels);
  const RenderedFrame &previous = handle->previous;
  if (previous.present && previous.dispose == Dispose::Previous && previous.onCanvas) {
    swap_rect_red_blue(handle->saved.get(), canvas_shape(*handle), previous.rect);
  }
  if (handle->png.reader != nullptr) exchange_red_blue_in_rows(handle->png.reader);
  // Every byte of the next picture differs from the last one delivered.
  handle->delivered.comparable = false;
  return ZOETRA_OK;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngClose(ApngHandle *handle) {
  if (handle == nullptr) return ZOETRA_CLOSE_NULL_HANDLE;
  if (handle->inHostCall) return ZOETRA_CLOSE_BUSY;
  delete handle;
  return ZOETRA_OK;
}

}  // extern "C"
