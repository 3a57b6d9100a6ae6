// Frame decoding: apiApngReadNextFrame. Each frame is read by libpng into
// its rectangle, composed onto the canvas, and the canvas delivered whole.
#include <cstdio>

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
  control.rect.width = static_cast<uint32_t>(handle.width);
  control.rect.height = static_cast<uint32_t>(handle.height);
  if (png_get_valid(reader, info, PNG_INFO_fcTL) != 0) {
    png_byte dispose = PNG_DISPOSE_OP_NONE;
    png_byte blend = PNG_BLEND_OP_SOURCE;
    png_get_next_frame_fcTL(reader, info, &control.rect.width, &control.rect.height,
                            &control.rect.x, &control.rect.y, &control.delayNum, &control.delayDen,
                            &dispose, &blend);
    control.dispose = static_cast<Dispose>(dispose);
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
// writes on their own account.
bool is_valid(const FrameControl &control, const ApngHandle &handle) {
  const FrameRect rect = control.rect;
  return rect.width > 0 && rect.height > 0 &&
         uint64_t{rect.x} + rect.width <= static_cast<uint64_t>(handle.width) &&
         uint64_t{rect.y} + rect.height <= static_cast<uint64_t>(handle.height) &&
         control.dispose <= Dispose::Previous && control.blend <= Blend::Over;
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
      copy_rect(handle.saved.get(), handle.canvas.get(), canvas_shape(handle), previous.rect);
      break;
  }
}

// Where libpng writes the frame's rows: straight into its rectangle on the
// canvas, or into the frame buffer when it is to be blended over the canvas.
png_bytepp frame_destination(ApngHandle &handle, FrameRect rect, bool blendOver) {
  const CanvasShape shape = canvas_shape(handle);
  uint8_t *first = nullptr;
  std::size_t stride = 0;
  if (blendOver) {
    first = handle.frame.get();
    stride = std::size_t{rect.width} * shape.channels;
  } else {
    first = handle.canvas.get() + rect.y * shape.pitch + std::size_t{rect.x} * shape.channels;
    stride = shape.pitch;
  }
  png_bytepp rows = handle.frameRows.get();
  for (uint32_t i = 0; i < rect.height; ++i) rows[i] = first + i * stride;
  return rows;
}

// Initialise (dispose the previous frame, keep what PREVIOUS will restore),
// decode into the rectangle, blend, and remember the frame for its disposal.
bool decode_frame(ApngHandle &handle, FrameControl &control) {
  if (!guarded_read_frame_head(handle.png.reader, handle.png.info)) return false;
  control = read_frame_control(handle);
  if (!is_valid(control, handle)) return false;
  // The format counts PREVIOUS on the first frame as BACKGROUND.
  if (handle.framesRead == 0 && control.dispose == Dispose::Previous) {
    control.dispose = Dispose::Background;
  }

  dispose_previous_frame(handle);
  if (control.dispose == Dispose::Previous) {
    copy_rect(handle.canvas.get(), handle.saved.get(), canvas_shape(handle), control.rect);
  }

  const bool blendOver =
      control.blend == Blend::Over && has_alpha(static_cast<uint32_t>(handle.channels));
  if (!guarded_read_image(handle.png.reader, frame_destination(handle, control.rect, blendOver))) {
    return false;
  }
  if (blendOver) {
    blend_rect_over(handle.canvas.get(), canvas_shape(handle), control.rect, handle.frame.get());
  }

  handle.previous = RenderedFrame{true, control.rect, control.dispose};
  return true;
}

}  // namespace
}  // namespace zoetra

extern "C" ZOETRA_API int32_t ZOETRA_CALL apiApngReadNextFrame(ApngHandle *handle, uint8_t *dest,
                                                               int32_t *destSize, int64_t *pts,
                                                               int64_t frameDuration) {
  using namespace zoetra;
  if (handle == nullptr) return ZOETRA_READ_NULL_HANDLE;
  if (dest == nullptr) return ZOETRA_READ_NULL_DEST;
  if (destSize == nullptr) return ZOETRA_READ_NULL_SIZE;
  const int32_t pictureBytes = handle->pitch * handle->height;
  if (*destSize < pictureBytes) return ZOETRA_READ_SMALL_BUFFER;
  if (handle->failed) return ZOETRA_READ_DECODE_ERROR;
  if (handle->framesRead >= handle->frameCount) {
    if (pts != nullptr) *pts = handle->currentPts;
    return ZOETRA_END;
  }

  FrameControl control;
  if (!decode_frame(*handle, control)) {
    handle->failed = true;
    return ZOETRA_READ_DECODE_ERROR;
  }
  handle->framesRead += 1;
  handle->delaySum += delay_microseconds(control.delayNum, control.delayDen);

  *destSize = pictureBytes;
  if (dest != handle->canvas.get()) {
    deliver_picture(handle->canvas.get(), dest, canvas_bytes(*handle),
                    static_cast<uint32_t>(handle->channels),
                    handle->bgraOutput == 1 && handle->prerolling == 0);
  }

  const int64_t stamp = frame_time_stamp(handle->framesRead, frameDuration, handle->delaySum);
  handle->currentPts = stamp;
  if (pts != nullptr) *pts = stamp;
  std::printf("  apiApngReadNextFrame  pts = %lld \n", static_cast<long long>(stamp));
  return ZOETRA_OK;
}
