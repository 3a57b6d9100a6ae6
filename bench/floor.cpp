/*
 * Plays an animation with libpng alone, as the baseline the library's times and memory are set
 * against. floor_playthrough opens the file and owns the resources, decode_all does the libpng
 * work that may jump out on an error, and FloorState carries everything between them so that
 * cleanup is the same on success and failure.
 */
#include "floor.h"

#include "alloc_counter.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zoetra::bench {
namespace {

// Everything the guarded part needs, plain data released by the caller.
struct FloorState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE *file = nullptr;
  uint8_t *canvas = nullptr;
  png_bytepp rows = nullptr;
  uint8_t *host = nullptr;
  std::size_t capacity = 0;
  uint32_t frames = 0;
  uint64_t *callsAfterFirst = nullptr;
};

// Arms libpng's error return, so it owns nothing with a destructor.
bool decode_all(FloorState *s) {
  // A libpng error jumps back to here and returns false. What the caller must free or report is
  // kept in *s, because locals changed after setjmp can't be relied on after the jump.
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_structp png = s->png;
  png_infop info = s->info;
  png_init_io(png, s->file);
  png_read_info(png, info);
  if (png_get_valid(png, info, PNG_INFO_acTL) == 0 || png_get_first_frame_is_hidden(png, info) != 0) {
    return false;
  }
  const int bitDepth = png_get_bit_depth(png, info);
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) {
    png_set_strip_16(png);
  } else if (bitDepth < 8) {
    png_set_packing(png);
  }
  png_set_interlace_handling(png);
  // Applies the transformations chosen above, so the row size and channel count have to be read
  // after it.
  png_read_update_info(png, info);

  const png_uint_32 height = png_get_image_height(png, info);
  const std::size_t pitch = png_get_rowbytes(png, info);
  const std::size_t channels = png_get_channels(png, info);
  const std::size_t bytes = pitch * height;
  // Checked even when host is null, so callers that copy nothing still pass the capacity.
  if (bytes > s->capacity) return false;
  s->canvas = static_cast<uint8_t *>(std::calloc(1, bytes));
  s->rows = static_cast<png_bytepp>(std::calloc(height, sizeof(png_bytep)));
  if (s->canvas == nullptr || s->rows == nullptr) return false;

  const png_uint_32 frames = png_get_num_frames(png, info);
  for (png_uint_32 f = 0; f < frames; ++f) {
    png_read_frame_head(png, info);
    // Without an fcTL chunk the frame is taken to fill the canvas.
    png_uint_32 x = 0, y = 0, w = png_get_image_width(png, info), h = height;
    if (png_get_valid(png, info, PNG_INFO_fcTL) != 0) {
      png_uint_16 num = 0, den = 0;
      png_byte dispose = 0, blend = 0;
      png_get_next_frame_fcTL(png, info, &w, &h, &x, &y, &num, &den, &dispose, &blend);
    }
    uint8_t *first = s->canvas + y * pitch + x * channels;
    // Points the rows into the canvas at the frame's offset, so libpng writes a partial frame
    // straight into place.
    for (png_uint_32 i = 0; i < h; ++i) s->rows[i] = first + i * pitch;
    png_read_image(png, s->rows);
    if (s->host != nullptr) std::memcpy(s->host, s->canvas, bytes);
    s->frames = f + 1;
    if (f == 0 && s->callsAfterFirst != nullptr) *s->callsAfterFirst = allocation_stats().calls;
  }
  return true;
}

}  // namespace

bool floor_playthrough(const char *path, uint8_t *host, std::size_t capacity, uint32_t *frames,
                       uint64_t *callsAfterFirst) {
  FloorState s;
  s.callsAfterFirst = callsAfterFirst;
  s.host = host;
  s.capacity = capacity;
  s.file = std::fopen(path, "rb");
  if (s.file == nullptr) return false;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (s.png != nullptr) s.info = png_create_info_struct(s.png);
  const bool ok = s.info != nullptr && decode_all(&s);
  // Reached after success and failure alike; members that were never set are still null.
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  std::free(s.rows);
  std::free(s.canvas);
  std::fclose(s.file);
  *frames = s.frames;
  return ok;
}

}  // namespace zoetra::bench
