// Rewinding for looping playback, and a file's total duration.
#include <cstring>

#include "handle.h"
#include "host_call.h"
#include "timing.h"

namespace zoetra {

namespace {

// The state before `frame` when nothing before it matters: an empty canvas,
// no frame to dispose of, the counters and time stamps at that frame.
void reset_to(ApngHandle &handle, uint32_t frame) {
  // libpng's reader keeps per-frame progress of its own (frames read,
  // sequence numbers, inflate state), so it is started afresh rather than
  // repositioned.
  handle.png.destroy();
  handle.resume.stop();
  handle.framesRead = static_cast<int32_t>(frame);
  handle.delaySum = delays_before(handle.index, frame);
  handle.currentPts = handle.delaySum;
  handle.previous = RenderedFrame{};
  handle.failed = false;
  forget_delivered_picture(handle);
  std::memset(handle.canvas.get(), 0, canvas_bytes(handle));
}

// A file is indexed again: it may have changed since it was opened.
bool index_again(ApngHandle &handle) {
  if (handle.input.may_change() &&
      index_frames(handle.input, handle.index, handle.budget, handle.limits) != ZOETRA_OK) {
    return false;
  }
  mark_resume_points(handle.index, has_alpha(static_cast<uint32_t>(handle.channels)));
  return allocate_frame_buffers(handle);
}

// libpng on the stream the handle reads now, giving the layout it opened with.
bool start_as_opened(ApngHandle &handle) {
  const PictureLayout opened{handle.width,
                             handle.height,
                             handle.channels,
                             handle.frameCount,
                             handle.defaultImageHidden,
                             handle.interlaced};
  PictureLayout layout;
  if (start_reader(handle, layout) != ZOETRA_OK) return false;
  // A stream from a resume point has a default image of its own.
  if (handle.resume.active()) layout.defaultImageHidden = handle.defaultImageHidden;
  return layout == opened;
}

bool fail(ApngHandle &handle) {
  handle.png.destroy();
  handle.resume.stop();
  handle.failed = true;
  return false;
}

}  // namespace

bool restart_decoding(ApngHandle &handle) {
  reset_to(handle, 0);
  if (!index_again(handle) || !start_as_opened(handle) ||
      (handle.defaultImageHidden && !skip_default_image(handle))) {
    return fail(handle);
  }
  return true;
}

// Not indexed again: the frames are checked against the index as they are
// decoded, so a file changed since then fails there, as damage does.
bool resume_decoding(ApngHandle &handle, uint32_t frame) {
  reset_to(handle, frame);
  if (!handle.resume.start(handle.input, handle.index, frame, handle.budget) ||
      !start_as_opened(handle) || !skip_default_image(handle)) {
    return fail(handle);
  }
  return true;
}

}  // namespace zoetra

extern "C" {

ZOETRA_API int32_t ZOETRA_CALL apiApngSeekFrame(ApngHandle *handle) {
  if (handle == nullptr) return ZOETRA_SEEK_NULL_HANDLE;
  if (handle->inHostCall) return ZOETRA_SEEK_BUSY;
  const zoetra::HostCall call(*handle);
  // A stream that reads only forwards is where a rewind would take it only
  // while no frame has been read since open.
  if (!handle->input.can_restart()) {
    return handle->framesRead == 0 && !handle->failed ? ZOETRA_OK : ZOETRA_SEEK_NOT_SEEKABLE;
  }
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
