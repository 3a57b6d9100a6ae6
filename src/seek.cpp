// Seeking on the file's own timeline: apiApngSeekTime.
#include "handle.h"
#include "host_call.h"
#include "restart.h"
#include "resume_points.h"

namespace zoetra {
namespace {

// The frame on screen at `time`: frame i is on screen from the sum of the
// delays before it up to its own time stamp, so a zero-delay frame never
// is. The frame count when no indexed frame is on screen then (the end, or
// past the last frame of a file cut short).
int32_t frame_on_screen(const ApngHandle &handle, int64_t time) {
  if (time <= 0) return 0;
  const FrameIndex &index = handle.index;
  int64_t end = 0;
  for (uint32_t i = 0; i < index.count; ++i) {
    end += index.frames[i].delay();
    if (end > time) return static_cast<int32_t>(i);
  }
  const int32_t frames = handle.layout.frameCount;
  return static_cast<int32_t>(index.count) < frames ? static_cast<int32_t>(index.count) : frames;
}

// A stream that reads only forwards stays where it is: the seek holds only
// when the frame the next read decodes is the one on screen at `time`, or
// every frame was delivered and `time` lies past them. Whether the next
// frame is on screen its control tells, read ahead when the index does not
// hold it yet; if that fails, the index ends there and the next read
// reports the damage, as for any input.
bool stays_on_screen(ApngHandle &handle, int64_t time) {
  if (handle.reading.failed) return false;
  const int32_t next = handle.playhead.next();
  if (time > 0 && frame_on_screen(handle, time) == next &&
      static_cast<uint32_t>(next) == handle.index.count && next < handle.layout.frameCount) {
    read_next_control(handle);
  }
  return frame_on_screen(handle, time) == next;
}

// Decodes frames until `target` is the next one, polling the stop callback
// before each.
int32_t decode_up_to(ApngHandle &handle, int32_t target, void *stopContext,
                     ApngStopCallback stopCallback) {
  while (handle.playhead.next() < target) {
    if (stopCallback != nullptr && stopCallback(stopContext) != 0) return ZOETRA_STOPPED;
    // Decoded and assembled into the canvas itself, so nothing is copied and
    // the frames that follow meet the canvas a playthrough leaves; time
    // stamps on the file's timeline.
    if (!advance_frame(handle, false, nullptr)) return ZOETRA_SEEK_TIME_DECODE_ERROR;
    stamp_frame(handle, 0);
  }
  return ZOETRA_OK;
}

}  // namespace
}  // namespace zoetra

extern "C" ZOETRA_API int32_t ZOETRA_CALL apiApngSeekTime(ApngHandle *handle, int64_t time,
                                                          void *stopContext,
                                                          ApngStopCallback stopCallback) {
  using namespace zoetra;
  if (handle == nullptr) return ZOETRA_SEEK_TIME_NULL_HANDLE;
  if (handle->inHostCall) return ZOETRA_SEEK_TIME_BUSY;
  const zoetra::HostCall call(*handle);
  if (!handle->input.can_restart()) {
    if (!stays_on_screen(*handle, time)) return ZOETRA_SEEK_TIME_NOT_SEEKABLE;
    forget_delivered_picture(*handle);
    return ZOETRA_OK;
  }
  const int32_t target = frame_on_screen(*handle, time);
  // libpng reads only forwards, and a failed reader not at all: anything
  // else starts again, as a rewind does, but from the last frame at or
  // before the target that needs nothing drawn before it; decoding from
  // there is also quicker than going on from a position before it.
  const int32_t next = handle->playhead.next();
  const bool behind = handle->reading.failed || target < next;
  const auto resumeAt =
      static_cast<int32_t>(resume_point_at_or_before(handle->index, static_cast<uint32_t>(target)));
  if (resumeAt > 0 && (behind || resumeAt > next)) {
    if (!resume_decoding(*handle, static_cast<uint32_t>(resumeAt))) {
      return ZOETRA_SEEK_TIME_DECODE_ERROR;
    }
  } else if (behind && !restart_decoding(*handle)) {
    return ZOETRA_SEEK_TIME_DECODE_ERROR;
  }
  const int32_t result = decode_up_to(*handle, target, stopContext, stopCallback);
  // The host sees none of the pictures decoded on the way.
  forget_delivered_picture(*handle);
  return result;
}
