/*
 * Creates and destroys libpng's reader, runs its decoding calls under an armed error return, and
 * switches its checksum checks and row transformations. create comes first, and destroy is all
 * that may follow a guarded call that returned false. The plain setters arm nothing themselves.
 * Checks relaxed for image data the library made are put back before the file's own chunks are
 * read.
 */
#include "png_reader.h"

namespace zoetra {
namespace {

// libpng's own exchange (png_set_bgr) goes a byte at a time; this one runs
// on each row as libpng finishes it, while it is in cache.
void exchange_row(png_structp, png_row_infop row, png_bytep data) {
  swap_red_blue(data, row->rowbytes, row->channels);
}

// The 8-bit fixed layouts' rows: three-byte pixels widened with alpha 255
// (libpng's own filler goes a byte at a time), red and blue exchanged for
// B,G,R,A, as libpng finishes each row.
void widen_row(png_row_infop row, png_bytep data, bool exchange) {
  // Widening happens in place, in libpng's row buffer, which deliver_four_bytes_in_rows has sized
  // for four channels. The row info must then describe the new row: 100 pixels grow from 300 to
  // 400 bytes.
  if (row->channels == 3) {
    add_opaque_alpha(data, row->width, exchange);
    row->channels = 4;
    row->pixel_depth = 32;
    row->rowbytes = std::size_t{row->width} * 4;
    row->color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  } else if (exchange) {
    swap_red_blue(data, row->rowbytes, row->channels);
  }
}

// libpng's row callback has no argument for the byte order, so each order gets its own function.
void widen_row_straight(png_structp, png_row_infop row, png_bytep data) {
  widen_row(row, data, false);
}

void widen_row_exchanged(png_structp, png_row_infop row, png_bytep data) {
  widen_row(row, data, true);
}

}  // namespace

bool PngReader::create(const Trace &trace, MemoryBudget &budget) {
  // First, while memory.budget is still the old one, so that spare blocks are refunded to the
  // budget they were charged to.
  destroy();
  memory.budget = &budget;
  memory.ranOut = false;
  // libpng allocates through these functions during this very call, so the budget must be set by
  // now. It also keeps the address of memory, so a PngReader must stay in place.
  reader = png_create_read_struct_2(
      PNG_LIBPNG_VER_STRING, trace.toStandardStreams ? nullptr : const_cast<Trace *>(&trace),
      error_function(trace), warning_function(trace), &memory, allocate_for_png, release_for_png);
  if (reader == nullptr) return false;
  info = png_create_info_struct(reader);
  if (info != nullptr) endInfo = png_create_info_struct(reader);
  // One test covers both info structs, since endInfo is still null when info could not be made.
  if (endInfo == nullptr) {
    destroy();
    return false;
  }
  return true;
}

void PngReader::destroy() noexcept {
  if (reader != nullptr) png_destroy_read_struct(&reader, &info, &endInfo);
  reader = nullptr;
  info = nullptr;
  endInfo = nullptr;
  // Last, because destroying the reader releases blocks through release_for_png, which may park
  // them in the spare slots.
  if (memory.budget != nullptr) memory.clear();
}

// These arm libpng's error return, so they own nothing with a destructor.
bool guarded_read_frame_head(png_structp reader, png_infop info) {
  if (setjmp(png_jmpbuf(reader))) return false;
  png_read_frame_head(reader, info);
  return true;
}

bool guarded_read_image(png_structp reader, png_bytepp rows) {
  if (setjmp(png_jmpbuf(reader))) return false;
  png_read_image(reader, rows);
  return true;
}

namespace {

// Arms its own return, because the one set in guarded_read_frame_head ended with that function. An
// interlaced image takes seven passes over its full height: 10 rows need 70 reads.
bool guarded_skip_rows(png_structp reader, png_infop info) {
  if (setjmp(png_jmpbuf(reader))) return false;
  const int passes = png_get_interlace_type(reader, info) == PNG_INTERLACE_NONE ? 1 : 7;
  const png_uint_32 rows = png_get_image_height(reader, info) * static_cast<png_uint_32>(passes);
  for (png_uint_32 i = 0; i < rows; ++i) png_read_row(reader, nullptr, nullptr);
  return true;
}

}  // namespace

bool guarded_read_zero_image(png_structp reader, png_infop info) {
  png_set_crc_action(reader, PNG_CRC_QUIET_USE, PNG_CRC_NO_CHANGE);
  // png_set_option takes on (1) or off (0), not PNG_OPTION_ON and _OFF.
  png_set_option(reader, PNG_IGNORE_ADLER32, 1);
  const bool read = guarded_read_frame_head(reader, info) && guarded_skip_rows(reader, info);
  // The file's own image data is checked again.
  png_set_crc_action(reader, PNG_CRC_DEFAULT, PNG_CRC_NO_CHANGE);
  png_set_option(reader, PNG_IGNORE_ADLER32, 0);
  return read;
}

bool guarded_read_rows_over(png_structp reader, uint8_t *row, uint8_t *picture, CanvasShape shape,
                            FrameRect rect) {
  if (setjmp(png_jmpbuf(reader))) return false;
  for (uint32_t y = 0; y < rect.height; ++y) {
    png_read_row(reader, row, nullptr);
    // The row buffer is reused, so each row is blended before the next is read. In a rectangle at
    // y 20, its row 3 lands on canvas row 23.
    blend_rect_over(picture, shape, FrameRect{rect.x, rect.y + y, rect.width, 1}, row);
  }
  return true;
}

// libpng sets this by class of chunk, so it applies to other ancillary chunks too, not just to
// those of frames.
void check_frame_chunks(png_structp reader) {
  png_set_crc_action(reader, PNG_CRC_NO_CHANGE, PNG_CRC_ERROR_QUIT);
}

// The caller keeps the returned limit and hands it to restore_image_data_checks with the same
// frameData, which selects the class of chunk to relax and restore.
png_alloc_size_t skip_made_image_data_checks(png_structp reader, bool frameData) {
  // fdAT is ancillary, IDAT critical.
  png_set_crc_action(reader, frameData ? PNG_CRC_NO_CHANGE : PNG_CRC_QUIET_USE,
                     frameData ? PNG_CRC_QUIET_USE : PNG_CRC_NO_CHANGE);
  png_set_option(reader, PNG_IGNORE_ADLER32, 1);
  const png_alloc_size_t limit = png_get_chunk_malloc_max(reader);
  // Zero means no limit to libpng, so the old value has to be read first.
  png_set_chunk_malloc_max(reader, 0);
  return limit;
}

void restore_image_data_checks(png_structp reader, bool frameData, png_alloc_size_t chunkLimit) {
  if (frameData) {
    check_frame_chunks(reader);
  } else {
    png_set_crc_action(reader, PNG_CRC_DEFAULT, PNG_CRC_NO_CHANGE);
  }
  png_set_option(reader, PNG_IGNORE_ADLER32, 0);
  png_set_chunk_malloc_max(reader, chunkLimit);
}

// libpng holds a single user transformation, so this and deliver_four_bytes_in_rows replace each
// other.
void exchange_red_blue_in_rows(png_structp reader) {
  png_set_read_user_transform_fn(reader, exchange_row);
}

void exchange_red_blue_in_palette(png_structp reader, png_infop info) {
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(reader, info, &palette, &entries) == 0) return;
  // Built in a copy, because palette points into info's own storage, which png_set_PLTE replaces.
  // A second call would undo the exchange.
  png_color exchanged[PNG_MAX_PALETTE_LENGTH];
  for (int i = 0; i < entries; ++i) {
    exchanged[i] = png_color{palette[i].blue, palette[i].green, palette[i].red};
  }
  png_set_PLTE(reader, info, exchanged, entries);
}

void deliver_four_bytes_in_rows(png_structp reader, bool bgr) {
  png_set_read_user_transform_fn(reader, bgr ? widen_row_exchanged : widen_row_straight);
  png_set_user_transform_info(reader, nullptr, 8, 4);
}

}  // namespace zoetra
