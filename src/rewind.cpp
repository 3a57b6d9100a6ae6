// Rewinding for looping playback, and a file's total duration.
#include <cstring>

#include "handle.h"
#include "timing.h"

namespace zoetra {

bool restart_decoding(ApngHandle &handle) {
  // libpng's reader keeps per-frame progress of its own (frames read,
  // sequence numbers, inflate state), so it is started afresh rather than
  // repositioned.
  handle.png.destroy();
  handle.framesRead = 0;
  handle.currentPts = 0;
  handle.delaySum = 0;
  handle.previous = RenderedFrame{};
  handle.failed = false;
  std::memset(handle.canvas.get(), 0, canvas_bytes(handle));

  const PictureLayout opened{handle.width, handle.height, handle.channels, handle.frameCount,
                             handle.defaultImageHidden};
  // A file is indexed again: it may have changed since it was opened.
  PictureLayout layout;
  if ((handle.input.may_change() && !index_frames(handle.input, handle.index)) ||
      !start_reader(handle, layout) || !(layout == opened) ||
      (handle.defaultImageHidden && !skip_default_image(handle))) {
    handle.png.destroy();
    handle.failed = true;
    return false;
  }
  return true;
}

}  // namespace zoetra

extern "C" {

ZOETRA_API int32_t ZOETRA_CALL apiApngSeekFrame(ApngHandle *handle) {
  if (handle == nullptr) return ZOETRA_SEEK_NULL_HANDLE;
  // A file that no longer reads as it did leaves the handle failed: later
  // reads report the error rather than frames from an unknown state.
  zoetra::restart_decoding(*handle);
  return ZOETRA_OK;
}

ZOETRA_API int64_t ZOETRA_CALL apiApngGetTotalTime(const char *path) {
  ApngHandle *handle = apiApngLoad(path, 0, nullptr, nullptr);
  if (handle == nullptr) return 0;
  int32_t capacity = handle->pitch * handle->height;
  int64_t stamp = 0;
  const int32_t result = apiApngReadNextFrame(handle, handle->canvas.get(), &capacity, &stamp,
                                              zoetra::kNominalFrameDuration);
  const int64_t total = result == ZOETRA_OK ? stamp * handle->frameCount : 0;
  apiApngClose(handle);
  return total;
}

}  // extern "C"
