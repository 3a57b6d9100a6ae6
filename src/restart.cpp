#include "restart.h"

#include <cstring>

#include "handle.h"
#include "resume_points.h"
#include "threads.h"

namespace zoetra {
namespace {

// The state before `frame` when nothing before it matters: an empty canvas,
// no frame to dispose of, the playhead at that frame.
void reset_to(ApngHandle &handle, uint32_t frame) {
  // libpng's reader keeps per-frame progress of its own (frames read,
  // sequence numbers, inflate state), so it is started afresh rather than
  // repositioned.
  pause_workers(handle);
  Reading &reading = handle.reading;
  reading.png.destroy();
  reading.resume.stop();
  reading.failed = false;
  reading.controlAhead = false;
  handle.playhead.place(static_cast<int32_t>(frame), delays_before(handle.index, frame));
  forget_rendered_frame(handle);
  forget_delivered_picture(handle);
  std::memset(handle.pictures.canvas.get(), 0, handle.layout.bytes());
}

// A file is indexed again: it may have changed since it was opened.
bool index_again(ApngHandle &handle) {
  if (handle.input.may_change() &&
      index_frames(handle.input, handle.index, handle.budget, handle.limits) != ZOETRA_OK) {
    return false;
  }
  if (handle.input.may_change()) check_workers_after_indexing(handle);
  mark_resume_points(handle.index, handle.layout.alpha());
  return allocate_frame_buffers(handle);
}

// libpng on the stream the handle reads now, giving the layout it opened with.
bool start_as_opened(ApngHandle &handle) {
  PictureLayout layout;
  if (start_reader(handle, handle.layout.pixels, layout) != ZOETRA_OK) return false;
  // A stream from a resume point has a default image of its own.
  if (handle.reading.resume.active()) layout.defaultImageHidden = handle.layout.defaultImageHidden;
  return layout == handle.layout;
}

bool fail(ApngHandle &handle) {
  handle.reading.png.destroy();
  handle.reading.resume.stop();
  handle.reading.failed = true;
  return false;
}

}  // namespace

bool restart_decoding(ApngHandle &handle) {
  reset_to(handle, 0);
  if (!index_again(handle) || !start_as_opened(handle) ||
      (handle.layout.defaultImageHidden && !skip_default_image(handle))) {
    return fail(handle);
  }
  place_workers(handle, 0);
  return true;
}

// Not indexed again: the frames are checked against the index as they are
// decoded, so a file changed since then fails there, as damage does.
bool resume_decoding(ApngHandle &handle, uint32_t frame) {
  reset_to(handle, frame);
  if (!handle.reading.resume.start(handle.input, handle.index, frame) || !start_as_opened(handle) ||
      !skip_default_image(handle)) {
    return fail(handle);
  }
  place_workers(handle, frame);
  return true;
}

}  // namespace zoetra
