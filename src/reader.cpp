// Reader setup, shared by opening and restarting: from the file's first byte
// to the first animation frame.
#include "reader.h"

#include <cstdint>
#include <cstring>

#include "handle.h"

namespace zoetra {
namespace {

constexpr std::size_t kSignatureBytes = 8;

// The handle's inflater takes its memory only when what the handle still
// needs fits beside it: libpng's reader, and the pictures before they are
// allocated; otherwise it decodes as without one.
void reserve_inflater(ApngHandle &handle, int32_t pixels) {
  const FrameIndex &index = handle.index;
  uint64_t keep = reader_bytes(index.width);
  if (!handle.pictures.canvas) keep += most_picture_bytes(index, pixels);
  handle.reading.inflater.reserve(handle.budget, inflater_sizes(index, 0), keep);
}

}  // namespace

namespace {

// The file's own layout: palettes and tRNS expanded, 16-bit samples cut to
// their high byte, grey below 8 bits unpacked as it is.
void request_file_layout(png_structp reader, const FileFormat &file) {
  if (file.colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(reader);
  if (file.transparency && (file.colorType & PNG_COLOR_MASK_ALPHA) == 0) {
    png_set_tRNS_to_alpha(reader);
  }
  if (file.bitDepth == 16) {
    png_set_strip_16(reader);
  } else if (file.bitDepth < 8) {
    png_set_packing(reader);
  }
}

// A fixed layout: every file as R,G,B,A (with `bgr`, B,G,R,A), grey below 8
// bits scaled to the full range, 16-bit samples cut to their high byte or
// 8-bit ones widened (x 257), in the machine's byte order.
// Only what the file needs is asked for: a file already of the layout's
// samples (8-bit R,G,B,A) is read as in its own layout, with no pass over
// its rows.
void request_fixed_layout(png_structp reader, png_infop info, const FileFormat &file, bool sixteen,
                          bool bgr) {
  const bool palette = file.colorType == PNG_COLOR_TYPE_PALETTE;
  const bool alphaChannel = (file.colorType & PNG_COLOR_MASK_ALPHA) != 0;
  if (palette || file.bitDepth < 8 || (file.transparency && !alphaChannel)) png_set_expand(reader);
  if ((file.colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(reader);
  if (!sixteen) {
    if (file.bitDepth == 16) png_set_strip_16(reader);
    if (bgr && palette) exchange_red_blue_in_palette(reader, info);
    // With transparency every pixel has four samples already.
    const bool exchangeRows = bgr && !palette;
    if (!file.transparency || exchangeRows) deliver_four_bytes_in_rows(reader, exchangeRows);
    return;
  }
  png_set_expand_16(reader);
  png_set_add_alpha(reader, 0xFFFF, PNG_FILLER_AFTER);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  png_set_swap(reader);
#endif
}

}  // namespace

// Arms libpng's error return, so it owns nothing with a destructor.
bool read_png_header(png_structp reader, png_infop info, int32_t pixels, bool bgr,
                     HeaderFacts *facts) {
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
  // and fdAT would show a damaged frame: it is an error instead.
  check_frame_chunks(reader);
  // Compressed data left over in the chunk where a frame's stream ends, or
  // inflating to more than the frame needs, is damage in that frame too, not
  // the warning libpng makes of it by default.
  png_set_benign_errors(reader, 0);

  FileFormat &file = facts->file;
  file.colorType = png_get_color_type(reader, info);
  file.bitDepth = png_get_bit_depth(reader, info);
  file.transparency = (file.colorType & PNG_COLOR_MASK_ALPHA) != 0 ||
                      png_get_valid(reader, info, PNG_INFO_tRNS) != 0;
  file.interlaced = png_get_interlace_type(reader, info) != PNG_INTERLACE_NONE;
  if (pixels == ZOETRA_PIXELS_FILE) {
    request_file_layout(reader, file);
    if (bgr) exchange_red_blue_in_rows(reader);
  } else {
    request_fixed_layout(reader, info, file, pixels == ZOETRA_PIXELS_RGBA16, bgr);
  }
  // Interlaced frames are read whole by png_read_image.
  png_set_interlace_handling(reader);
  png_read_update_info(reader, info);

  facts->width = png_get_image_width(reader, info);
  facts->height = png_get_image_height(reader, info);
  const int depth = png_get_bit_depth(reader, info);
  facts->pixelBytes = depth == 8 || depth == 16 ? png_get_channels(reader, info) * depth / 8 : 0;
  facts->frames = png_get_num_frames(reader, info);
  facts->defaultImageHidden = png_get_first_frame_is_hidden(reader, info) != 0;
  facts->animated = true;
  return true;
}

namespace {

// Bytes a pixel in a layout; 0 for the file's own, which follows the file.
int32_t pixel_bytes_of(int32_t pixels) {
  switch (pixels) {
    case ZOETRA_PIXELS_FILE: return 0;
    case ZOETRA_PIXELS_RGBA16: return 8;
    default: return 4;
  }
}

}  // namespace

int32_t start_reader(ApngHandle &handle, int32_t pixels, PictureLayout &layout) {
  Input &input = handle.input;
  unsigned char signature[kSignatureBytes];
  if (!input.restart()) return input.failure_status();
  if (!input.read(signature, kSignatureBytes)) {
    return input.failed() ? input.failure_status() : ZOETRA_OPEN_NOT_PNG;
  }
  if (png_sig_cmp(signature, 0, kSignatureBytes) != 0) return ZOETRA_OPEN_NOT_PNG;

  Reading &reading = handle.reading;
  PngReader &png = reading.png;
  if (!png.create(handle.trace, handle.budget)) return memory_failure(handle);
  if (!input.can_restart()) {
    // Its frames are indexed only as libpng reads them.
    reading.streamIndex.start(input, handle.index, handle.budget, handle.limits);
    reading.streamIndex.attach(png.reader);
  } else {
    reserve_inflater(handle, pixels);
    reading.inflater.attach(png.reader, png.info,
                            reading.resume.active() ? static_cast<ChunkSource &>(reading.resume)
                                                    : static_cast<ChunkSource &>(input),
                            handle.index);
  }
  HeaderFacts facts;
  if (!read_png_header(png.reader, png.info, pixels, handle.bgraOutput, &facts)) {
    const int32_t failure = reader_failure(handle);
    png.destroy();
    return failure;
  }
  if (!facts.animated) {
    png.destroy();
    return ZOETRA_OPEN_STILL_PNG;
  }

  layout.width = static_cast<int32_t>(facts.width);
  layout.height = static_cast<int32_t>(facts.height);
  layout.pixels = pixels;
  layout.pixelBytes = facts.pixelBytes;
  layout.file = facts.file;
  layout.defaultImageHidden = facts.defaultImageHidden;
  const png_uint_32 animationFrames = facts.frames - (facts.defaultImageHidden ? 1U : 0U);
  layout.frameCount = animationFrames > INT32_MAX ? 0 : static_cast<int32_t>(animationFrames);

  const uint64_t canvasBytes =
      static_cast<uint64_t>(facts.width) * facts.height * static_cast<uint64_t>(layout.pixelBytes);
  const int32_t fixedBytes = pixel_bytes_of(pixels);
  int32_t status = ZOETRA_OK;
  if (layout.pixelBytes == 0 || (fixedBytes != 0 && layout.pixelBytes != fixedBytes) ||
      canvasBytes == 0) {
    status = ZOETRA_OPEN_HEADER_INVALID;
  } else if (layout.frameCount < 1) {
    status = ZOETRA_OPEN_BAD_FRAME_COUNT;
  } else if (canvasBytes > INT32_MAX) {
    status = ZOETRA_OPEN_PICTURE_TOO_LARGE;
  }
  if (status != ZOETRA_OK) png.destroy();
  return status;
}

int32_t reader_failure(const ApngHandle &handle) {
  const int32_t refusal = handle.reading.streamIndex.refusal();
  if (refusal != ZOETRA_OK) return refusal;
  if (handle.input.failed()) return handle.input.failure_status();
  if (handle.budget.refused() || handle.reading.png.memory.ranOut) return memory_failure(handle);
  if (handle.input.ended()) return ZOETRA_OPEN_TRUNCATED;
  return ZOETRA_OPEN_HEADER_INVALID;
}

int32_t memory_failure(const ApngHandle &handle) {
  return handle.budget.refused() ? ZOETRA_OPEN_OVER_BYTE_LIMIT : ZOETRA_OPEN_OUT_OF_MEMORY;
}

bool skip_default_image(ApngHandle &handle) {
  const PngReader &png = handle.reading.png;
  // A resume point's stream has a default image of the library's own zeros,
  // which leaves the canvas as it is.
  if (handle.reading.resume.active()) return guarded_read_zero_image(png.reader, png.info);
  if (!guarded_read_frame_head(png.reader, png.info) ||
      !guarded_read_image(png.reader, handle.pictures.rows.get())) {
    return false;
  }
  std::memset(handle.pictures.canvas.get(), 0, handle.layout.bytes());
  return true;
}

}  // namespace zoetra
