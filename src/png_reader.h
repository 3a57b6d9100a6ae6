// libpng's read state for one handle, and the calls into libpng that arm
// its error return. Nothing else in the library calls setjmp.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

#include "assemble.h"
#include "memory.h"
#include "png_memory.h"
#include "trace.h"

namespace zoetra {

// libpng's reader with its two info states, destroyed together.
struct PngReader {
  png_structp reader = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
  PngMemory memory;

  PngReader() = default;
  PngReader(const PngReader &) = delete;
  PngReader &operator=(const PngReader &) = delete;
  ~PngReader() { destroy(); }
  // A fresh reader whose texts go where `trace` sends them (it must outlive
  // the reader) and whose memory is charged to `budget`. False when memory
  // runs out.
  bool create(const Trace &trace, MemoryBudget &budget);
  void destroy() noexcept;
};

// libpng calls with its error return armed: false when libpng reported an
// error, after which the reader must not be used again.
bool guarded_read_frame_head(png_structp reader, png_infop info);
bool guarded_read_image(png_structp reader, png_bytepp rows);
// Reads past a default image of zeros the library made itself
// (zero_image.h): its rows are not delivered and its checksums not checked,
// which would cost more than the rest of reading it.
bool guarded_read_zero_image(png_structp reader, png_infop info);
// Reads a non-interlaced frame row by row into `row`, blending each OVER
// the rectangle's row of `picture` (canvas-shaped) while it is in cache.
bool guarded_read_rows_over(png_structp reader, uint8_t *row, uint8_t *picture, CanvasShape shape,
                            FrameRect rect);

// From the next row on, libpng delivers rows with red and blue exchanged.
void exchange_red_blue_in_rows(png_structp reader);

// libpng delivers rows of four bytes a pixel, R,G,B,A or with `bgr`
// B,G,R,A, from rows of three (R,G,B) or four bytes a pixel of 8 bits.
// Before libpng's transformations are settled (png_read_update_info).
void deliver_four_bytes_in_rows(png_structp reader, bool bgr);

// The palette's red and blue exchanged, once, so that the rows of a palette
// file come in B,G,R order with nothing to exchange. libpng's error return
// must be armed.
void exchange_red_blue_in_palette(png_structp reader, png_infop info);

}  // namespace zoetra
