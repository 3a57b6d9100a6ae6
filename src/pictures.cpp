/*
 * Sizes and allocates the canvas and the buffers that frame assembly uses, charging them to the
 * handle's budget. An upper estimate can be had from the frame index alone, while the real
 * allocation needs handle.layout to be set. allocate_pictures passes the indexed frames through
 * ensure_frame_buffers, which also serves single frames later. A false return leaves the buffers
 * obtained so far with the handle, which frees them.
 */
#include "pictures.h"

#include "handle.h"

namespace zoetra {

uint64_t most_picture_bytes(const FrameIndex &index, int32_t pixels) {
  const uint64_t pixelBytes = pixels == ZOETRA_PIXELS_RGBA16 ? 8 : 4;
  // Widened before multiplying: 40,000 x 30,000 pixels of 4 bytes are 4,800,000,000 bytes, too
  // many for 32 bits.
  const uint64_t canvas = uint64_t{index.width} * index.height * pixelBytes;
  uint64_t pictures = canvas + 2 * uint64_t{index.height} * sizeof(png_bytep);
  if (pixels == ZOETRA_PIXELS_RGBA_PREMULTIPLIED || pixels == ZOETRA_PIXELS_BGRA_PREMULTIPLIED) {
    pictures += canvas;
  }
  bool previous = false;
  bool over = false;
  for (uint32_t i = 0; i < index.count; ++i) {
    previous = previous || index.frames[i].dispose == Dispose::Previous;
    over = over || index.frames[i].blend == Blend::Over;
  }
  // The PREVIOUS save; an OVER frame's row, or whole frame when interlaced.
  if (previous) pictures += canvas;
  // Counted even if the layout turns out to have no alpha, which keeps this an upper bound. A 100
  // x 50 picture of 4-byte pixels adds 400 bytes here, or 20,000 when interlaced.
  if (over) pictures += index.interlace != 0 ? canvas : uint64_t{index.width} * pixelBytes;
  return pictures;
}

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
  // These pointers lead into the canvas, so it must stay where it is. With a pitch of 400, row 3
  // starts at byte 1200.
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
  // Without alpha, OVER simply replaces the pixels, so there is nothing to blend from. The null
  // tests here and above let frames share one buffer of each kind.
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
