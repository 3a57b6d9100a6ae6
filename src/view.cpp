// The read without a copy: apiApngReadNextFrameView hands out the host's
// picture (the canvas, or its premultiplied copy).
#include "handle.h"
#include "host_call.h"

// A null or busy handle returns before `*pixels` is touched, so the host's variable then keeps its
// old value.
extern "C" ZOETRA_API int32_t ZOETRA_CALL apiApngReadNextFrameView(ApngHandle *handle,
                                                                   const uint8_t **pixels,
                                                                   int64_t *pts,
                                                                   int64_t frameDuration) {
  using namespace zoetra;
  if (handle == nullptr) return ZOETRA_VIEW_NULL_HANDLE;
  if (handle->inHostCall) return ZOETRA_VIEW_BUSY;
  const zoetra::HostCall call(*handle);
  if (pixels == nullptr) return ZOETRA_VIEW_NULL_PIXELS;
  *pixels = nullptr;
  // `*pixels` is already null here and only a decoded frame sets it, so the end or a failure never
  // leaves an earlier picture's pointer.
  switch (read_next_frame(*handle, nullptr, pts, frameDuration)) {
    case NextFrame::Decoded: *pixels = host_picture(*handle); return ZOETRA_OK;
    case NextFrame::End: return ZOETRA_END;
    case NextFrame::Failed: break;
  }
  // Reached by `Failed`, the one case that breaks out.
  return ZOETRA_VIEW_DECODE_ERROR;
}
