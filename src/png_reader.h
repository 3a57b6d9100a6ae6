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

// What a libpng reader takes besides its rows: its state, zlib's inflate
// state and window, a read buffer; and a worker's file buffer.
constexpr uint64_t kReaderBytes = 192 * 1024;
// The same with its two row buffers, for pictures `width` pixels wide (at
// most 8 bytes a pixel, 16-bit R,G,B,A).
inline uint64_t reader_bytes(uint32_t width) {
  return kReaderBytes + 2 * (uint64_t{width} * 8 + 1);
}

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

// Past the header every chunk belongs to a frame: a damaged fcTL or fdAT
// is an error, not the warning libpng makes of a damaged ancillary chunk.
void check_frame_chunks(png_structp reader);
// For image data chunks the library made itself from data it checked
// already: libpng checks neither their checksums, nor the stream's Adler-32,
// nor their lengths against its limit; the limit it had is returned. Then
// the reader's own checks again, for the chunks of the file that follow.
png_alloc_size_t skip_made_image_data_checks(png_structp reader, bool frameData);
void restore_image_data_checks(png_structp reader, bool frameData, png_alloc_size_t chunkLimit);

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
