#include "pictures.h"

#include "handle.h"

namespace zoetra {

bool allocate_pictures(ApngHandle &handle) {
  Pictures &p = handle.pictures;
  const auto rowCount = static_cast<std::size_t>(handle.layout.height);
  p.canvas = allocate_buffer<uint8_t>(handle.budget, handle.layout.bytes());
  if (!p.canvas) return false;
  if (handle.layout.premultiplied() && handle.layout.alpha()) {
    // Written whole for the first frame the host reads.
    p.premultiplied = allocate_large_buffer<uint8_t>(handle.budget, handle.layout.bytes());
    if (!p.premultiplied) return false;
  }
  p.rows = allocate_buffer<png_bytep>(handle.budget, rowCount);
  p.frameRows = allocate_buffer<png_bytep>(handle.budget, rowCount);
  if (!p.rows || !p.frameRows || !allocate_frame_buffers(handle)) return false;
  const auto pitch = static_cast<std::size_t>(handle.layout.pitch());
  for (std::size_t i = 0; i < rowCount; ++i) p.rows[i] = p.canvas.get() + i * pitch;
  return true;
}

bool ensure_frame_buffers(ApngHandle &handle, const FrameRecord &frame) {
  Pictures &p = handle.pictures;
  const PictureLayout &layout = handle.layout;
  if (frame.dispose == Dispose::Previous && !p.saved) {
    p.saved = allocate_buffer<uint8_t>(handle.budget, layout.bytes());
    if (!p.saved) return false;
  }
  if (frame.blend != Blend::Over || !layout.alpha()) return true;
  if (layout.interlaced() && !p.frame) {
    p.frame = allocate_buffer<uint8_t>(handle.budget, layout.bytes());
    if (!p.frame) return false;
  } else if (!layout.interlaced() && !p.row) {
    p.row = allocate_buffer<uint8_t>(handle.budget, static_cast<std::size_t>(layout.pitch()));
    if (!p.row) return false;
  }
  return true;
}

bool allocate_frame_buffers(ApngHandle &handle) {
  const FrameIndex &index = handle.index;
  for (uint32_t i = 0; i < index.count; ++i) {
    if (!ensure_frame_buffers(handle, index.frames[i])) return false;
  }
  return true;
}

}  // namespace zoetra
