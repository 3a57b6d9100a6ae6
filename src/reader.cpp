// Reader setup, shared by opening and rewinding: from the file's first byte
// to the first animation frame.
#include <cstdint>
#include <cstring>

#include "handle.h"

namespace zoetra {
namespace {

constexpr std::size_t kSignatureBytes = 8;

// libpng's own exchange (png_set_bgr) goes a byte at a time; this one runs
// on each row as libpng finishes it, while it is in cache.
void exchange_row(png_structp, png_row_infop row, png_bytep data) {
  swap_red_blue(data, row->rowbytes, row->channels);
}

// What the header chunks say, after the transformations are requested.
struct HeaderFacts {
  bool animated = false;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int colorType = 0;
  png_uint_32 frames = 0;  // as libpng counts them: a hidden default image included
  bool defaultImageHidden = false;
  bool interlaced = false;
};

// Reads the header chunks and sets up 8-bit output in one of four layouts,
// red and blue exchanged with `bgr`. Arms libpng's error return, so it owns
// nothing with a destructor.
bool read_header(png_structp reader, png_infop info, bool bgr, HeaderFacts *facts) {
  if (setjmp(png_jmpbuf(reader))) return false;

  png_set_sig_bytes(reader, static_cast<int>(kSignatureBytes));
  // Only IHDR, PLTE, tRNS and the image and animation chunks matter here.
  // Skipping the rest also keeps libpng from allocating whatever length a
  // text or profile chunk claims (over-long chunks are only a warning).
  png_set_keep_unknown_chunks(reader, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(reader, info);
  if (png_get_valid(reader, info, PNG_INFO_acTL) == 0) return true;  // a still PNG
  // Past the header every chunk belongs to a frame. libpng only warns about
  // a bad checksum on an ancillary chunk and uses its data, which for fcTL
  // and fdAT would show a damaged frame: make it an error instead.
  png_set_crc_action(reader, PNG_CRC_NO_CHANGE, PNG_CRC_ERROR_QUIT);
  // Compressed data left over in the chunk where a frame's stream ends, or
  // inflating to more than the frame needs, is damage in that frame too, not
  // the warning libpng makes of it by default.
  png_set_benign_errors(reader, 0);

  const int bitDepth = png_get_bit_depth(reader, info);
  if (png_get_color_type(reader, info) == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(reader);
  if (png_get_valid(reader, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(reader);
  if (bitDepth == 16) {
    png_set_strip_16(reader);
  } else if (bitDepth < 8) {
    png_set_packing(reader);
  }
  if (bgr) exchange_red_blue_in_rows(reader);
  // Interlaced frames are read whole by png_read_image.
  png_set_interlace_handling(reader);
  png_read_update_info(reader, info);

  int depth = 0;
  int interlace = PNG_INTERLACE_NONE;
  png_get_IHDR(reader, info, &facts->width, &facts->height, &depth, &facts->colorType, &interlace,
               nullptr, nullptr);
  facts->interlaced = interlace != PNG_INTERLACE_NONE;
  facts->frames = png_get_num_frames(reader, info);
  facts->defaultImageHidden = png_get_first_frame_is_hidden(reader, info) != 0;
  facts->animated = true;
  return true;
}

int32_t channels_of(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
  }
}

}  // namespace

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

bool guarded_read_rows_over(png_structp reader, uint8_t *row, uint8_t *picture, CanvasShape shape,
                            FrameRect rect) {
  if (setjmp(png_jmpbuf(reader))) return false;
  for (uint32_t y = 0; y < rect.height; ++y) {
    png_read_row(reader, row, nullptr);
    blend_rect_over(picture, shape, FrameRect{rect.x, rect.y + y, rect.width, 1}, row);
  }
  return true;
}

void exchange_red_blue_in_rows(png_structp reader) {
  png_set_read_user_transform_fn(reader, exchange_row);
}

bool start_reader(ApngHandle &handle, PictureLayout &layout) {
  unsigned char signature[kSignatureBytes];
  if (!handle.input.restart() || !handle.input.read(signature, kSignatureBytes) ||
      png_sig_cmp(signature, 0, kSignatureBytes) != 0) {
    return false;
  }

  PngReader &png = handle.png;
  png.reader = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                        &png.spare, allocate_for_png, release_for_png);
  if (png.reader == nullptr) return false;
  png.info = png_create_info_struct(png.reader);
  if (png.info != nullptr) png.endInfo = png_create_info_struct(png.reader);

  if (handle.resume.active()) {
    handle.resume.attach(png.reader);
  } else {
    handle.input.attach(png.reader);
  }
  HeaderFacts facts;
  if (png.endInfo == nullptr ||
      !read_header(png.reader, png.info, handle.bgraOutput == 1, &facts) || !facts.animated) {
    png.destroy();
    return false;
  }

  layout.width = static_cast<int32_t>(facts.width);
  layout.height = static_cast<int32_t>(facts.height);
  layout.channels = channels_of(facts.colorType);
  layout.defaultImageHidden = facts.defaultImageHidden;
  layout.interlaced = facts.interlaced;
  const png_uint_32 animationFrames = facts.frames - (facts.defaultImageHidden ? 1U : 0U);
  layout.frameCount = animationFrames > INT32_MAX ? 0 : static_cast<int32_t>(animationFrames);

  const uint64_t canvasBytes =
      static_cast<uint64_t>(facts.width) * facts.height * static_cast<uint64_t>(layout.channels);
  if (layout.channels == 0 || layout.frameCount < 1 || canvasBytes == 0 ||
      canvasBytes > INT32_MAX) {
    png.destroy();
    return false;
  }
  return true;
}

bool skip_default_image(ApngHandle &handle) {
  png_structp reader = handle.png.reader;
  if (!guarded_read_frame_head(reader, handle.png.info) ||
      !guarded_read_image(reader, handle.rows.get())) {
    return false;
  }
  std::memset(handle.canvas.get(), 0, canvas_bytes(handle));
  return true;
}

}  // namespace zoetra
