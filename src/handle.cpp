// The geometry, layout and file format queries, the B,G,R,A switch and
// release.
#include "handle.h"

#include "threads.h"

extern "C" {

ZOETRA_API int32_t ZOETRA_CALL apiApngGetWidth(const ApngHandle *handle) {
  return handle == nullptr ? ZOETRA_WIDTH_NULL_HANDLE : handle->layout.width;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngGetHeight(const ApngHandle *handle) {
  return handle == nullptr ? ZOETRA_HEIGHT_NULL_HANDLE : handle->layout.height;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngGetPitch(const ApngHandle *handle) {
  return handle == nullptr ? ZOETRA_PITCH_NULL_HANDLE : handle->layout.pitch();
}

ZOETRA_API int32_t ZOETRA_CALL apiApngGetFrames(const ApngHandle *handle) {
  return handle == nullptr ? ZOETRA_FRAMES_NULL_HANDLE : handle->layout.frameCount;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngGetPixelFormat(const ApngHandle *handle) {
  if (handle == nullptr) return ZOETRA_PIXEL_FORMAT_NULL_HANDLE;
  if (handle->layout.fixed()) return handle->layout.pixels;
  const bool bgr = handle->bgraOutput;
  switch (handle->layout.pixelBytes) {
    case 1: return ZOETRA_PIXELS_GRAY;
    case 2: return ZOETRA_PIXELS_GRAY_ALPHA;
    case 3: return bgr ? ZOETRA_PIXELS_BGR : ZOETRA_PIXELS_RGB;
    default: return bgr ? ZOETRA_PIXELS_BGRA : ZOETRA_PIXELS_RGBA;
  }
}

// From here on the canvas itself is kept in B,G,R order: what it holds is
// exchanged once, and libpng delivers the rows of later frames exchanged
// (frames a worker decoded before are exchanged as they are composed).
// Grey pictures have nothing to exchange: the host's picture stays what it
// was, and the next frame changes only what it changes.
// A fixed layout is what the host asked for at open, and stays so.
ZOETRA_API int32_t ZOETRA_CALL apiApngSetBGRAFormat(ApngHandle *handle) {
  using namespace zoetra;
  if (handle == nullptr) return ZOETRA_BGRA_NULL_HANDLE;
  if (handle->inHostCall) return ZOETRA_BGRA_BUSY;
  if (handle->layout.fixed()) return ZOETRA_BGRA_FIXED_PIXELS;
  if (handle->bgraOutput) return ZOETRA_OK;
  handle->bgraOutput = true;
  exchange_red_blue_in_workers(*handle);
  const PictureLayout &layout = handle->layout;
  if (layout.pixelBytes < 3) return ZOETRA_OK;
  const auto pixelBytes = static_cast<uint32_t>(layout.pixelBytes);
  // Before the first frame the canvas is zero, the same in either order; of
  // the PREVIOUS save only the last frame's rectangle is used again.
  Pictures &p = handle->pictures;
  if (handle->playhead.next() > 0) swap_red_blue(p.canvas.get(), layout.bytes(), pixelBytes);
  const RenderedFrame &previous = handle->previous;
  if (previous.present && previous.dispose == Dispose::Previous && previous.onCanvas) {
    swap_rect_red_blue(p.saved.get(), layout.shape(), previous.rect);
  }
  if (handle->reading.png.reader != nullptr) exchange_red_blue_in_rows(handle->reading.png.reader);
  picture_exchanged(*handle);
  return ZOETRA_OK;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngGetFileFormat(const ApngHandle *handle,
                                                    ApngFileFormat *format) {
  if (handle == nullptr) return ZOETRA_FILE_FORMAT_NULL_HANDLE;
  if (format == nullptr) return ZOETRA_FILE_FORMAT_NULL_OUT;
  const zoetra::FileFormat &file = handle->layout.file;
  format->colorType = file.colorType;
  format->bitDepth = file.bitDepth;
  format->transparency = file.transparency ? 1 : 0;
  format->interlaced = file.interlaced ? 1 : 0;
  return ZOETRA_OK;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngClose(ApngHandle *handle) {
  if (handle == nullptr) return ZOETRA_CLOSE_NULL_HANDLE;
  if (handle->inHostCall) return ZOETRA_CLOSE_BUSY;
  delete handle;
  return ZOETRA_OK;
}

}  // extern "C"
