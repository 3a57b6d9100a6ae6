// Decoding one frame, shared by both reads: libpng reads the frame into its
// rectangle, which is disposed, blended and delivered by the APNG rules.
#include "handle.h"
#include "timing.h"

namespace zoetra {
namespace {

// One frame's control data: where it goes, how long it lasts, how it meets
// the canvas and what becomes of it before the next frame.
struct FrameControl {
  FrameRect rect;
  uint16_t delayNum = 0;
  uint16_t delayDen = 0;
  Dispose dispose = Dispose::None;
  Blend blend = Blend::Source;
};

// The frame's control chunk, or the whole canvas for image data without one.
FrameControl read_frame_control(const ApngHandle &handle) {
  png_structp reader = handle.png.reader;
  png_infop info = handle.png.info;
  FrameControl control;
  control.rect = whole_canvas(handle);
  if (png_get_valid(reader, info, PNG_INFO_fcTL) != 0) {
    png_byte dispose = PNG_DISPOSE_OP_NONE;
    png_byte blend = PNG_BLEND_OP_SOURCE;
    png_get_next_frame_fcTL(reader, info, &control.rect.width, &control.rect.height,
                            &control.rect.x, &control.rect.y, &control.delayNum, &control.delayDen,
                            &dispose, &blend);
    control.dispose = first_frame_dispose(static_cast<uint32_t>(handle.framesRead),
                                          static_cast<Dispose>(dispose));
    control.blend = static_cast<Blend>(blend);
  }
  // libpng turns OVER into SOURCE when the frame control comes before tRNS
  // (it takes the picture for opaque then): the blend op is the chunk's own,
  // as the walk at open read it.
  const auto frame = static_cast<uint32_t>(handle.framesRead);
  if (frame < handle.index.count) control.blend = handle.index.frames[frame].blend;
  return control;
}

// libpng checks frame controls as it reads them; this guards the canvas
// writes on their own account. The buffers were sized from the index, so
// the frame must also be the one the index holds.
bool is_valid(const FrameControl &control, const ApngHandle &handle) {
  const FrameRect rect = control.rect;
  const auto frame = static_cast<uint32_t>(handle.framesRead);
  if (frame >= handle.index.count) return false;
  const FrameRecord &record = handle.index.frames[frame];
  return rect.width > 0 && rect.height > 0 &&
         uint64_t{rect.x} + rect.width <= static_cast<uint64_t>(handle.width) &&
         uint64_t{rect.y} + rect.height <= static_cast<uint64_t>(handle.height) &&
         rect.x == record.rect.x && rect.y == record.rect.y && rect.width == record.rect.width &&
         rect.height == record.rect.height && control.dispose == record.dispose;
}

void dispose_previous_frame(ApngHandle &handle) {
  const RenderedFrame &previous = handle.previous;
  if (!previous.present) return;
  switch (previous.dispose) {
    case Dispose::None: break;
    case Dispose::Background:
      zero_rect(handle.canvas.get(), canvas_shape(handle), previous.rect);
      break;
    case Dispose::Previous:
      if (previous.onCanvas) {
        copy_rect(handle.saved.get(), handle.canvas.get(), canvas_shape(handle), previous.rect);
      }
      break;
  }
}

// libpng reads the frame's rows into `picture` (the canvas or a copy of it):
// straight into the rectangle, or blended OVER it row by row, or, when the
// rows arrive in interlaced passes, whole into the frame buffer first.
bool compose(ApngHandle &handle, uint8_t *picture, const FrameControl &control) {
  const CanvasShape shape = canvas_shape(handle);
  const FrameRect rect = control.rect;
  png_structp reader = handle.png.reader;
  const bool blendOver = control.blend == Blend::Over && has_alpha(shape.channels);
  if (blendOver && !handle.interlaced) {
    return guarded_read_rows_over(reader, handle.row.get(), picture, shape, rect);
  }
  uint8_t *first = nullptr;
  std::size_t stride = 0;
  if (blendOver) {
    first = handle.frame.get();
    stride = std::size_t{rect.width} * shape.channels;
  } else {
    first = picture + rect.y * shape.pitch + std::size_t{rect.x} * shape.channels;
    stride = shape.pitch;
  }
  png_bytepp rows = handle.frameRows.get();
  for (uint32_t i = 0; i < rect.height; ++i) rows[i] = first + i * stride;
  if (!guarded_read_image(reader, rows)) return false;
  if (blendOver) blend_rect_over(picture, shape, rect, handle.frame.get());
  return true;
}

// Dispose the previous frame, keep what PREVIOUS will restore, compose and
// deliver. A PREVIOUS frame read by copy is composed on the host's copy
// only: the canvas stays as the frame's disposal leaves it, so nothing is
// saved or restored.
bool decode_frame(ApngHandle &handle, uint8_t *copyTo, FrameControl &control, FrameRect &changed) {
  if (!guarded_read_frame_head(handle.png.reader, handle.png.info)) return false;
  control = read_frame_control(handle);
  if (!is_valid(control, handle)) return false;
  // A stream that reads only forwards knows a frame's needs only now.
  const FrameRecord &record = handle.index.frames[static_cast<uint32_t>(handle.framesRead)];
  if (!ensure_frame_buffers(handle, record)) return false;

  dispose_previous_frame(handle);
  changed = changed_region(handle, control.rect);
  const bool onHostOnly = copyTo != nullptr && control.dispose == Dispose::Previous;
  if (onHostOnly) {
    deliver(handle, copyTo, changed);
    if (!compose(handle, copyTo, control)) return false;
  } else {
    if (control.dispose == Dispose::Previous) {
      copy_rect(handle.canvas.get(), handle.saved.get(), canvas_shape(handle), control.rect);
    }
    if (!compose(handle, handle.canvas.get(), control)) return false;
    if (copyTo != nullptr) deliver(handle, copyTo, changed);
  }
  handle.previous = RenderedFrame{true, control.rect, control.dispose, !onHostOnly};
  return true;
}

}  // namespace

bool advance_frame(ApngHandle &handle, uint8_t *copy_to) {
  FrameControl control;
  FrameRect changed;
  if (!decode_frame(handle, copy_to, control, changed)) {
    handle.failed = true;
    return false;
  }
  DeliveredPicture &delivered = handle.delivered;
  delivered.frame = handle.framesRead;
  delivered.start = handle.delaySum;
  handle.framesRead += 1;
  handle.delaySum += delay_microseconds(control.delayNum, control.delayDen);
  delivered.present = true;
  delivered.comparable = true;
  delivered.changed = changed;
  if (copy_to == nullptr) delivered.copiedTo = nullptr;
  return true;
}

int64_t stamp_frame(ApngHandle &handle, int64_t frame_duration) {
  const int64_t stamp = frame_time_stamp(handle.framesRead, frame_duration, handle.delaySum);
  handle.currentPts = stamp;
  handle.trace.frame(stamp);
  return stamp;
}

NextFrame read_next_frame(ApngHandle &handle, uint8_t *copy_to, int64_t *pts,
                          int64_t frame_duration) {
  if (handle.failed) return NextFrame::Failed;
  if (handle.framesRead >= handle.frameCount) {
    if (pts != nullptr) *pts = handle.currentPts;
    return NextFrame::End;
  }
  if (!advance_frame(handle, copy_to)) return NextFrame::Failed;
  const int64_t stamp = stamp_frame(handle, frame_duration);
  if (pts != nullptr) *pts = stamp;
  return NextFrame::Decoded;
}

}  // namespace zoetra
