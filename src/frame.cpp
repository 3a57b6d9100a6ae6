// Decoding one frame, shared by both reads: libpng reads the frame into the
// rectangle its frame index record gives, which is disposed, blended and
// delivered by the APNG rules.
#include "frame.h"

#include "delivered.h"
#include "handle.h"
#include "threads.h"

namespace zoetra {
namespace {

// libpng reads each frame control itself: it must be the frame the index
// holds, whose record sized the buffers and places the frame. A frame that
// differs is damage (the file changed, or the index and libpng read it
// differently). libpng turns OVER into SOURCE when the frame control comes
// before tRNS (it takes the picture for opaque then), so the blend op is
// the record's alone.
bool libpng_agrees(const ApngHandle &handle, const FrameRecord &record, uint32_t frame) {
  png_structp reader = handle.reading.png.reader;
  png_infop info = handle.reading.png.info;
  FrameRect rect = handle.layout.whole();
  png_uint_16 delayNum = record.delayNum;
  png_uint_16 delayDen = record.delayDen;
  png_byte dispose = static_cast<png_byte>(record.dispose);
  png_byte blend = PNG_BLEND_OP_SOURCE;
  if (png_get_valid(reader, info, PNG_INFO_fcTL) != 0) {
    png_get_next_frame_fcTL(reader, info, &rect.width, &rect.height, &rect.x, &rect.y, &delayNum,
                            &delayDen, &dispose, &blend);
  }
  const FrameRect r = record.rect;
  return rect.x == r.x && rect.y == r.y && rect.width == r.width && rect.height == r.height &&
         delayNum == record.delayNum && delayDen == record.delayDen &&
         first_frame_dispose(frame, static_cast<Dispose>(dispose)) == record.dispose;
}

// The canvas writes rely on the rectangle lying in the canvas libpng
// delivers, whatever the file did since it was indexed.
bool lies_in_canvas(FrameRect r, const PictureLayout &layout) {
  return r.width > 0 && r.height > 0 &&
         uint64_t{r.x} + r.width <= static_cast<uint64_t>(layout.width) &&
         uint64_t{r.y} + r.height <= static_cast<uint64_t>(layout.height);
}

void dispose_previous_frame(ApngHandle &handle) {
  const RenderedFrame &previous = handle.previous;
  if (!previous.present) return;
  Pictures &p = handle.pictures;
  switch (previous.dispose) {
    case Dispose::None: break;
    case Dispose::Background:
      zero_rect(p.canvas.get(), handle.layout.shape(), previous.rect);
      break;
    case Dispose::Previous:
      if (previous.onCanvas) {
        copy_rect(p.saved.get(), p.canvas.get(), handle.layout.shape(), previous.rect);
      }
      break;
  }
}

// A frame a worker decoded, onto `picture`: copied, or blended OVER it.
bool compose_decoded(ApngHandle &handle, uint8_t *picture, const FrameRecord &record,
                     uint32_t frame) {
  const uint8_t *pixels = decoded_pixels(handle, frame, record.rect);
  if (pixels == nullptr) return false;
  if (record.blend == Blend::Over && handle.layout.alpha()) {
    blend_rect_over(picture, handle.layout.shape(), record.rect, pixels);
  } else {
    put_rect(picture, handle.layout.shape(), record.rect, pixels);
  }
  return true;
}

// libpng reads the frame's rows into `picture` (the canvas or a copy of it):
// straight into the rectangle, or blended OVER it row by row, or, when the
// rows arrive in interlaced passes, whole into the frame buffer first.
bool compose(ApngHandle &handle, uint8_t *picture, const FrameRecord &record, uint32_t frame) {
  if (decoded_ahead(handle, frame)) return compose_decoded(handle, picture, record, frame);
  const CanvasShape shape = handle.layout.shape();
  const FrameRect rect = record.rect;
  Pictures &p = handle.pictures;
  png_structp reader = handle.reading.png.reader;
  const bool blendOver = record.blend == Blend::Over && handle.layout.alpha();
  if (blendOver && !handle.layout.interlaced()) {
    return guarded_read_rows_over(reader, p.row.get(), picture, shape, rect);
  }
  uint8_t *first = nullptr;
  std::size_t stride = 0;
  if (blendOver) {
    first = p.frame.get();
    stride = rect_row_bytes(shape, rect);
  } else {
    first = picture + rect_offset(shape, rect);
    stride = shape.pitch;
  }
  png_bytepp rows = p.frameRows.get();
  for (uint32_t i = 0; i < rect.height; ++i) rows[i] = first + i * stride;
  if (!guarded_read_image(reader, rows)) return false;
  if (blendOver) blend_rect_over(picture, shape, rect, p.frame.get());
  return true;
}

// Everything libpng reads up to the frame's image data: on the handle's own
// reader, or, for a frame a worker decoded, on the reader of the worker
// that decoded the frame before. The frame's record is read once its
// control is: a stream that reads only forwards indexes it only then.
bool reach_frame(ApngHandle &handle, uint32_t frame, FrameRecord &record) {
  const bool ownReader = control_read_by_handle(handle, frame);
  if (ownReader) {
    // Of the workers' first frame only the control is read here.
    FrameInflater &inflater = handle.reading.inflater;
    inflater.expect_frame(!decoded_ahead(handle, frame));
    const bool read = handle.reading.controlAhead ||
                      guarded_read_frame_head(handle.reading.png.reader, handle.reading.png.info);
    inflater.expect_frame(false);
    if (!read) return false;
    handle.reading.controlAhead = false;
  } else if (!read_before(handle, frame)) {
    return false;
  }
  // The index holds every frame up to a cut or a damaged frame control;
  // frames past it are damage.
  if (frame >= handle.index.count) return false;
  record = handle.index.frames[frame];
  // A worker checks the control its reader reads itself.
  return !ownReader || libpng_agrees(handle, record, frame);
}

// Reaches the frame, then disposes the previous frame, keeps what PREVIOUS
// will restore, composes, and when `shown` presents the picture to the host
// and delivers it. A PREVIOUS frame read by copy is composed on the host's
// copy only, when that copy is the canvas's: the canvas stays as the frame's
// disposal leaves it, so nothing is saved or restored.
bool decode_frame(ApngHandle &handle, uint32_t frame, bool shown, uint8_t *copyTo,
                  FrameRecord &record, FrameRect &changed) {
  if (!reach_frame(handle, frame, record) || !lies_in_canvas(record.rect, handle.layout) ||
      // A stream that reads only forwards knows a frame's needs only now.
      !ensure_frame_buffers(handle, record)) {
    return false;
  }
  dispose_previous_frame(handle);
  changed = changed_region(handle, record.rect);
  uint8_t *canvas = handle.pictures.canvas.get();
  const bool onHostOnly =
      copyTo != nullptr && record.dispose == Dispose::Previous && host_picture(handle) == canvas;
  if (onHostOnly) {
    deliver(handle, copyTo, changed);
    if (!compose(handle, copyTo, record, frame)) return false;
  } else {
    if (record.dispose == Dispose::Previous) {
      copy_rect(canvas, handle.pictures.saved.get(), handle.layout.shape(), record.rect);
    }
    if (!compose(handle, canvas, record, frame)) return false;
    if (shown) present(handle, changed);
    if (copyTo != nullptr) deliver(handle, copyTo, changed);
  }
  handle.previous = RenderedFrame{true, record.rect, record.dispose, !onHostOnly};
  return true;
}

}  // namespace

void forget_rendered_frame(ApngHandle &handle) { handle.previous = RenderedFrame{}; }

bool advance_frame(ApngHandle &handle, bool shown, uint8_t *copy_to) {
  FrameRecord record;
  FrameRect changed;
  if (!decode_frame(handle, static_cast<uint32_t>(handle.playhead.next()), shown, copy_to, record,
                    changed)) {
    handle.reading.failed = true;
    return false;
  }
  record_delivery(handle, handle.playhead.next(), handle.playhead.delays(), changed,
                  copy_to != nullptr);
  handle.playhead.advance(record.delay());
  return true;
}

bool read_next_control(ApngHandle &handle) {
  if (!guarded_read_frame_head(handle.reading.png.reader, handle.reading.png.info)) {
    handle.reading.failed = true;
    return false;
  }
  handle.reading.controlAhead = true;
  return true;
}

int64_t stamp_frame(ApngHandle &handle, int64_t frame_duration) {
  const int64_t stamp = handle.playhead.stamp(frame_duration);
  handle.trace.frame(stamp);
  return stamp;
}

NextFrame read_next_frame(ApngHandle &handle, uint8_t *copy_to, int64_t *pts,
                          int64_t frame_duration) {
  if (handle.reading.failed) return NextFrame::Failed;
  if (handle.playhead.next() >= handle.layout.frameCount) {
    // Where the last frame ends on the timeline this read asks for, however
    // the frames were reached: a playthrough, a pre-roll or a seek.
    if (pts != nullptr) *pts = handle.playhead.stamp(frame_duration);
    return NextFrame::End;
  }
  if (!advance_frame(handle, true, copy_to)) return NextFrame::Failed;
  const int64_t stamp = stamp_frame(handle, frame_duration);
  if (pts != nullptr) *pts = stamp;
  return NextFrame::Decoded;
}

}  // namespace zoetra
