// Frame assembly: disposal, blending and delivery over plain byte buffers.
// Every function works on canvas-shaped buffers (rows of `pitch` bytes,
// `pixelBytes` bytes per pixel) and knows nothing of libpng.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zoetra {

// A frame's rectangle on the canvas, in pixels. Always inside the canvas.
struct FrameRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// What happens to a frame's rectangle before the next frame is rendered.
enum class Dispose : uint8_t { None = 0, Background = 1, Previous = 2 };

// How a frame's pixels meet the canvas under them.
enum class Blend : uint8_t { Source = 0, Over = 1 };

struct CanvasShape {
  std::size_t pitch;    // bytes per row
  uint32_t pixelBytes;  // 1, 2, 3 or 4 samples of 8 bits; 8: four of 16 bits
};

// Where the rectangle's first row starts, and the bytes of one of its rows.
inline std::size_t rect_offset(CanvasShape shape, FrameRect rect) {
  return rect.y * shape.pitch + static_cast<std::size_t>(rect.x) * shape.pixelBytes;
}
inline std::size_t rect_row_bytes(CanvasShape shape, FrameRect rect) {
  return static_cast<std::size_t>(rect.width) * shape.pixelBytes;
}

// Sets the rectangle to zero bytes (transparent black).
void zero_rect(uint8_t *canvas, CanvasShape shape, FrameRect rect);

// Copies the rectangle from one canvas-shaped buffer to another.
void copy_rect(const uint8_t *from, uint8_t *to, CanvasShape shape, FrameRect rect);

// Copies `frame` (rect.height rows of rect.width pixels, packed) into the
// rectangle.
void put_rect(uint8_t *canvas, CanvasShape shape, FrameRect rect, const uint8_t *frame);

// Composites `frame` (rect.height rows of rect.width pixels, packed) over the
// rectangle with non-premultiplied alpha, the last sample of a pixel: grey
// and alpha, or four samples of 8 or 16 bits (pixelBytes 2, 4 or 8).
void blend_rect_over(uint8_t *canvas, CanvasShape shape, FrameRect rect, const uint8_t *frame);

// One pixel of alpha compositing (grey+alpha or R,G,B,A), the APNG format's
// OVER operator, rounded to the nearest value.
void blend_pixel_over(uint8_t *dst, const uint8_t *src, uint32_t channels);
// The same for R,G,B,A of 16-bit samples.
void blend_pixel_over_16(uint16_t *dst, const uint16_t *src);

// Exchanges the first and third byte of every pixel in place when pixels
// have three or four bytes; leaves grey and grey+alpha as they are.
void swap_red_blue(uint8_t *pixels, std::size_t bytes, uint32_t pixelBytes);
void swap_rect_red_blue(uint8_t *canvas, CanvasShape shape, FrameRect rect);

// Widens `pixels` R,G,B pixels at `row` to R,G,B,A with alpha 255 (with
// `exchange`, to B,G,R,A), in place: the row has room for four bytes a pixel.
void add_opaque_alpha(uint8_t *row, std::size_t pixels, bool exchange);

}  // namespace zoetra
