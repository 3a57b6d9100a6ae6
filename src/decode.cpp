// The copying read: apiApngReadNextFrame.
#include "handle.h"
#include "host_call.h"

// Checks its arguments one by one, each with its own status, before read_next_frame moves the
// playhead, so a refused call skips no frame. pts may be null.
extern "C" ZOETRA_API int32_t ZOETRA_CALL apiApngReadNextFrame(ApngHandle *handle, uint8_t *dest,
                                                               int32_t *destSize, int64_t *pts,
                                                               int64_t frameDuration) {
  using namespace zoetra;
  if (handle == nullptr) return ZOETRA_READ_NULL_HANDLE;
  if (handle->inHostCall) return ZOETRA_READ_BUSY;
  const zoetra::HostCall call(*handle);
  if (dest == nullptr) return ZOETRA_READ_NULL_DEST;
  if (destSize == nullptr) return ZOETRA_READ_NULL_SIZE;
  const int32_t pictureBytes = handle->layout.pitch() * handle->layout.height;
  if (*destSize < pictureBytes) return ZOETRA_READ_SMALL_BUFFER;
  // The host's picture itself is where the frame is delivered anyway.
  const uint8_t *picture = host_picture(*handle);
  // When dest is the host's picture already, null is passed and deliver is skipped, since memcpy
  // must not copy a buffer onto itself. *destSize changes only when a frame is decoded.
  switch (read_next_frame(*handle, dest == picture ? nullptr : dest, pts, frameDuration)) {
    case NextFrame::Decoded: *destSize = pictureBytes; return ZOETRA_OK;
    case NextFrame::End: return ZOETRA_END;
    case NextFrame::Failed: break;
  }
  return ZOETRA_READ_DECODE_ERROR;
}
