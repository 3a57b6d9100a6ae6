// What the host received: which frame, what changed between the pictures,
// and copying only that: apiApngGetLastFrame, apiApngGetChangedRect and
// apiApngSetCopyChangedOnly.
#include "delivered.h"

#include <cstring>

#include "handle.h"
#include "premultiply.h"

namespace zoetra {
namespace {

// The smallest rectangle that covers both, including pixels that lie in neither: 20x20 at 10,10
// and 10x10 at 25,5 give 25x25 at 10,5. The sums cannot overflow, as both rectangles were checked
// to lie in the canvas.
FrameRect unite(FrameRect a, FrameRect b) {
  const uint32_t x0 = a.x < b.x ? a.x : b.x;
  const uint32_t y0 = a.y < b.y ? a.y : b.y;
  const uint32_t x1 = a.x + a.width > b.x + b.width ? a.x + a.width : b.x + b.width;
  const uint32_t y1 = a.y + a.height > b.y + b.height ? a.y + a.height : b.y + b.height;
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Background and Previous disposals also change the pixels under the previous frame, so its
// rectangle joins the new one; after None those pixels stay as they were delivered.
FrameRect changed_region(const ApngHandle &handle, FrameRect rect) {
  if (!handle.delivered.comparable) return handle.layout.whole();
  const RenderedFrame &previous = handle.previous;
  if (!previous.present || previous.dispose == Dispose::None) return rect;
  return unite(rect, previous.rect);
}

const uint8_t *host_picture(const ApngHandle &handle) {
  const Pictures &p = handle.pictures;
  return p.premultiplied ? p.premultiplied.get() : p.canvas.get();
}

// Outside `changed` the premultiplied picture still holds the canvas as the
// host last read it, which the canvas equals there: frames decoded on the
// way of a seek or a pre-roll are not presented, and the host's next picture
// after them changes the whole canvas.
void present(ApngHandle &handle, FrameRect changed) {
  Pictures &p = handle.pictures;
  if (p.premultiplied) {
    premultiply_rect(p.canvas.get(), p.premultiplied.get(), handle.layout.shape(), changed);
  }
}

void deliver(ApngHandle &handle, uint8_t *dest, FrameRect changed) {
  DeliveredPicture &delivered = handle.delivered;
  const uint8_t *picture = host_picture(handle);
  // A partial copy is right only if dest still holds the last delivered picture: the host promised
  // to keep it, the pictures are comparable, and dest is the buffer filled last. If one of these
  // fails, the whole picture is copied.
  if (delivered.copyChangedOnly && delivered.comparable && delivered.copiedTo == dest) {
    copy_rect(picture, dest, handle.layout.shape(), changed);
  } else {
    std::memcpy(dest, picture, handle.layout.bytes());
  }
  delivered.copiedTo = dest;
}

void record_delivery(ApngHandle &handle, int32_t frame, int64_t start, FrameRect changed,
                     bool copied) {
  DeliveredPicture &delivered = handle.delivered;
  delivered.present = true;
  delivered.frame = frame;
  delivered.start = start;
  delivered.comparable = true;
  delivered.changed = changed;
  // A frame delivered without a copy leaves the host's buffer one picture behind, so the next
  // copying read must fill it whole.
  if (!copied) delivered.copiedTo = nullptr;
}

// copiedTo may stay set, because deliver copies the whole picture while comparable is false.
void forget_delivered_picture(ApngHandle &handle) {
  handle.delivered.present = false;
  handle.delivered.comparable = false;
}

// The frame and its start can still be queried; only the next changed region grows to the whole
// canvas.
void picture_exchanged(ApngHandle &handle) { handle.delivered.comparable = false; }

}  // namespace zoetra

extern "C" {

// Either output may be null when the host does not want it.
ZOETRA_API int32_t ZOETRA_CALL apiApngGetLastFrame(const ApngHandle *handle, int32_t *index,
                                                   int64_t *startTime) {
  if (handle == nullptr) return ZOETRA_LAST_FRAME_NULL_HANDLE;
  if (!handle->delivered.present) return ZOETRA_LAST_FRAME_NONE;
  if (index != nullptr) *index = handle->delivered.frame;
  if (startTime != nullptr) *startTime = handle->delivered.start;
  return ZOETRA_OK;
}

// The four pointers are checked before the first write, so a refused call leaves the outputs
// untouched. For a first frame the rectangle is the whole canvas.
ZOETRA_API int32_t ZOETRA_CALL apiApngGetChangedRect(const ApngHandle *handle, int32_t *x,
                                                     int32_t *y, int32_t *width, int32_t *height) {
  if (handle == nullptr) return ZOETRA_CHANGED_NULL_HANDLE;
  if (x == nullptr) return ZOETRA_CHANGED_NULL_X;
  if (y == nullptr) return ZOETRA_CHANGED_NULL_Y;
  if (width == nullptr) return ZOETRA_CHANGED_NULL_WIDTH;
  if (height == nullptr) return ZOETRA_CHANGED_NULL_HEIGHT;
  if (!handle->delivered.present) return ZOETRA_CHANGED_NO_FRAME;
  const zoetra::FrameRect changed = handle->delivered.changed;
  *x = static_cast<int32_t>(changed.x);
  *y = static_cast<int32_t>(changed.y);
  *width = static_cast<int32_t>(changed.width);
  *height = static_cast<int32_t>(changed.height);
  return ZOETRA_OK;
}

// deliver tracks copiedTo even while this is off, so the very next read into the same buffer can
// already be partial: the buffer must be unaltered when this is turned on.
ZOETRA_API int32_t ZOETRA_CALL apiApngSetCopyChangedOnly(ApngHandle *handle, int32_t enabled) {
  if (handle == nullptr) return ZOETRA_COPY_CHANGED_NULL_HANDLE;
  if (handle->inHostCall) return ZOETRA_COPY_CHANGED_BUSY;
  handle->delivered.copyChangedOnly = enabled != 0;
  return ZOETRA_OK;
}

}  // extern "C"
