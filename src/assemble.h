// Frame assembly: disposal, blending and delivery over plain byte buffers.
// Every function works on canvas-shaped buffers (rows of `pitch` bytes,
// `channels` bytes per pixel) and knows nothing of libpng.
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
  std::size_t pitch;  // bytes per row
  uint32_t channels;  // bytes per pixel: 1, 2, 3 or 4
};

inline bool has_alpha(uint32_t channels) { return channels == 2 || channels == 4; }

// Sets the rectangle to zero bytes (transparent black).
void zero_rect(uint8_t *canvas, CanvasShape shape, FrameRect rect);

// Copies the rectangle from one canvas-shaped buffer to another.
void copy_rect(const uint8_t *from, uint8_t *to, CanvasShape shape, FrameRect rect);

// Copies `frame` (rect.height rows of rect.width pixels, packed) into the
// rectangle.
void put_rect(uint8_t *canvas, CanvasShape shape, FrameRect rect, const uint8_t *frame);

// Composites `frame` (rect.height rows of rect.width pixels, packed) over the
// rectangle with non-premultiplied alpha; channels must be 2 or 4.
void blend_rect_over(uint8_t *canvas, CanvasShape shape, FrameRect rect, const uint8_t *frame);

// One pixel of alpha compositing (grey+alpha or R,G,B,A), the APNG format's
// OVER operator, rounded to the nearest value.
void blend_pixel_over(uint8_t *dst, const uint8_t *src, uint32_t channels);

// Exchanges the first and third byte of every pixel in place when pixels
// have three or four bytes; leaves grey and grey+alpha as they are.
void swap_red_blue(uint8_t *pixels, std::size_t bytes, uint32_t channels);
void swap_rect_red_blue(uint8_t *canvas, CanvasShape shape, FrameRect rect);

}  // namespace zoetra
