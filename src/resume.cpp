#include "resume.h"

#include <zlib.h>

#include <cstring>

#include "png_integers.h"

namespace zoetra {
namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr uint64_t kControlChunkBytes = 12 + 26;

bool is_whole_canvas(const FrameIndex &index, const FrameRecord &frame) {
  return frame.rect.x == 0 && frame.rect.y == 0 && frame.rect.width == index.width &&
         frame.rect.height == index.height;
}

// The bytes of image data (filter bytes included) a picture of the canvas
// size has in the file's own format, over the interlaced passes if any.
uint64_t image_data_bytes(const FrameIndex &index) {
  uint64_t samples = 1;
  switch (index.colorType) {
    case 2: samples = 3; break;
    case 4: samples = 2; break;
    case 6: samples = 4; break;
    default: break;
  }
  const uint64_t bits = samples * index.bitDepth;
  auto rows = [&](uint64_t width, uint64_t height) {
    return width == 0 ? 0 : height * (1 + (width * bits + 7) / 8);
  };
  if (index.interlace == 0) return rows(index.width, index.height);
  // Adam7: each pass's first column and row, and its steps.
  const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
  const uint32_t y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int p = 0; p < 7; ++p) {
    const uint64_t w = index.width > x0[p] ? (index.width - x0[p] + dx[p] - 1) / dx[p] : 0;
    const uint64_t h = index.height > y0[p] ? (index.height - y0[p] + dy[p] - 1) / dy[p] : 0;
    total += rows(w, h);
  }
  return total;
}

// Bits of a deflate stream, least significant first; Huffman codes go in
// from their first bit.
class BitWriter {
 public:
  explicit BitWriter(uint8_t *out) : out_(out) {}
  void bits(uint32_t value, int count) {
    pending_ |= uint64_t{value} << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_[written_++] = static_cast<uint8_t>(pending_);
      pending_ >>= 8;
      filled_ -= 8;
    }
  }
  void code(uint32_t value, int count) {
    uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((value >> i) & 1U) << (count - 1 - i);
    bits(reversed, count);
  }
  std::size_t finish() {
    if (filled_ > 0) bits(0, 8 - filled_);
    return written_;
  }

 private:
  uint8_t *out_;
  std::size_t written_ = 0;
  uint64_t pending_ = 0;
  int filled_ = 0;
};

// One IDAT chunk holding `bytes` zero bytes as a zlib stream: a literal 0,
// then copies of 258 bytes from one back, in one block of the fixed codes.
// Written directly, it costs a few bits per 258 bytes and no compressor.
bool make_zero_image(uint64_t bytes, MemoryBudget &budget, Buffer<uint8_t> &chunk,
                     std::size_t &chunkBytes) {
  const uint64_t copies = bytes > 0 ? (bytes - 1) / 258 : 0;
  const uint64_t literals = bytes - copies * 258;
  const uint64_t streamBytes = 2 + (3 + 13 * copies + 8 * literals + 7 + 7) / 8 + 4;
  if (streamBytes > 0x7FFFFFFF - 12) return false;
  chunkBytes = static_cast<std::size_t>(streamBytes) + 12;
  chunk = allocate_buffer<uint8_t>(budget, chunkBytes);
  if (!chunk) return false;
  uint8_t *data = chunk.get() + 8;
  data[0] = 0x78;  // deflate, 32 KiB window
  data[1] = 0x01;  // no dictionary; header check
  BitWriter writer(data + 2);
  writer.bits(1, 1);                       // the final block
  writer.bits(1, 2);                       // fixed codes
  constexpr uint32_t kLiteralZero = 0x30;  // 8 bits
  constexpr uint32_t kLength258 = 0xC5;    // length code 285, 8 bits
  for (uint64_t i = 0; i < literals; ++i) {
    writer.code(kLiteralZero, 8);
    if (i == 0) {
      for (uint64_t c = 0; c < copies; ++c) {
        writer.code(kLength258, 8);
        writer.code(0, 5);  // distance 1
      }
    }
  }
  writer.code(0, 7);  // end of block
  std::size_t at = 2 + writer.finish();
  // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
  put_big_endian32(data + at, static_cast<uint32_t>((bytes % 65521) << 16 | 1U));
  at += 4;
  put_big_endian32(chunk.get(), static_cast<uint32_t>(at));
  std::memcpy(chunk.get() + 4, "IDAT", 4);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), chunk.get() + 4, static_cast<uInt>(at + 4));
  put_big_endian32(chunk.get() + 8 + at, static_cast<uint32_t>(crc));
  chunkBytes = at + 12;
  return true;
}

// Moves the input ahead, in steps that fit its skip.
bool skip_ahead(Input &input, uint64_t bytes) {
  while (bytes > 0) {
    const uint32_t step = bytes > 0x40000000 ? 0x40000000U : static_cast<uint32_t>(bytes);
    if (!input.skip(step)) return false;
    bytes -= step;
  }
  return true;
}

// Called by libpng; png_error returns through its error return, so this
// owns nothing with a destructor.
void read_for_png(png_structp reader, png_bytep dest, std::size_t bytes) {
  auto *stream = static_cast<ResumeStream *>(png_get_io_ptr(reader));
  if (!stream->read(dest, bytes)) png_error(reader, "Read Error");
}

}  // namespace

void mark_resume_points(FrameIndex &index, bool alphaLayout) {
  bool emptyBefore = true;  // the canvas is empty before this frame
  for (uint32_t i = 0; i < index.count; ++i) {
    FrameRecord &frame = index.frames[i];
    const bool whole = is_whole_canvas(index, frame);
    const bool replacesCanvas = whole && (frame.blend == Blend::Source || !alphaLayout) &&
                                frame.dispose != Dispose::Previous;
    frame.resumePoint = emptyBefore || replacesCanvas;
    emptyBefore = (whole && frame.dispose == Dispose::Background) ||
                  (emptyBefore && frame.dispose == Dispose::Previous);
  }
}

uint32_t resume_point_at_or_before(const FrameIndex &index, uint32_t frame) {
  if (index.count == 0) return 0;
  for (uint32_t i = frame < index.count ? frame : index.count - 1; i > 0; --i) {
    if (index.frames[i].resumePoint) return i;
  }
  return 0;
}

bool ResumeStream::start(Input &input, const FrameIndex &index, uint32_t frame,
                         MemoryBudget &budget) {
  const FrameRecord &first = index.frames[0];
  const FrameRecord &resume = index.frames[frame];
  const uint64_t size = uint64_t{index.width} << 32 | index.height;
  const uint64_t format =
      uint64_t{index.bitDepth} << 16 | uint64_t{index.colorType} << 8 | index.interlace;
  if (!zeroImage_ || zeroImageFor_[0] != size || zeroImageFor_[1] != format) {
    if (!make_zero_image(image_data_bytes(index), budget, zeroImage_, zeroImageBytes_))
      return false;
    zeroImageFor_[0] = size;
    zeroImageFor_[1] = format;
  }
  input_ = &input;
  active_ = true;
  part_ = Part::Header;
  position_ = kSignatureBytes;
  headerEnd_ = index.imageDataStart;
  // The first frame's control before the image data would make the zero
  // image a frame.
  const bool controlInHeader = !index.defaultImageHidden && first.controlStart < headerEnd_;
  skipStart_ = controlInHeader ? first.controlStart : 0;
  skipEnd_ = controlInHeader ? first.controlStart + kControlChunkBytes : 0;
  zeroImageRead_ = 0;
  framesStart_ = resume.controlStart;
  renumber_ = resume.sequence;
  chunkEnd_ = framesStart_;
  aheadBytes_ = 0;
  aheadRead_ = 0;
  return true;
}

void ResumeStream::attach(png_structp reader) { png_set_read_fn(reader, this, read_for_png); }

bool ResumeStream::read(uint8_t *dest, std::size_t bytes) {
  while (bytes > 0) {
    if (part_ == Part::Header) {
      if (position_ == skipStart_ && skipEnd_ > skipStart_) {
        if (!skip_ahead(*input_, skipEnd_ - skipStart_)) return false;
        position_ = skipEnd_;
      }
      const uint64_t limit = position_ < skipStart_ ? skipStart_ : headerEnd_;
      const std::size_t take =
          limit - position_ < bytes ? static_cast<std::size_t>(limit - position_) : bytes;
      if (!input_->read(dest, take)) return false;
      position_ += take;
      dest += take;
      bytes -= take;
      if (position_ == headerEnd_) part_ = Part::ZeroImage;
    } else if (part_ == Part::ZeroImage) {
      const std::size_t left = zeroImageBytes_ - zeroImageRead_;
      const std::size_t take = left < bytes ? left : bytes;
      std::memcpy(dest, zeroImage_.get() + zeroImageRead_, take);
      zeroImageRead_ += take;
      dest += take;
      bytes -= take;
      if (zeroImageRead_ == zeroImageBytes_) {
        if (!skip_ahead(*input_, framesStart_ - position_)) return false;
        position_ = framesStart_;
        part_ = Part::Frames;
      }
    } else if (!read_frames(dest, bytes)) {
      return false;
    }
  }
  return true;
}

// Reads the next chunk's length and type, and for a frame control or frame
// data chunk its sequence number, which is renumbered; the checksum is
// corrected by the difference renumbering makes to it, so that a chunk
// damaged in the file stays damaged.
bool ResumeStream::begin_chunk() {
  if (!input_->read(ahead_, 8)) return false;
  aheadBytes_ = 8;
  aheadRead_ = 0;
  const uint32_t length = big_endian32(ahead_);
  chunkEnd_ = position_ + 12 + length;
  checksumAt_ = position_ + 8 + length;
  std::memset(checksumMask_, 0, sizeof checksumMask_);
  const bool numbered =
      std::memcmp(ahead_ + 4, "fcTL", 4) == 0 || std::memcmp(ahead_ + 4, "fdAT", 4) == 0;
  if (!numbered || length < 4) return true;
  if (!input_->read(ahead_ + 8, 4)) return false;
  aheadBytes_ = 12;
  const uint32_t sequence = big_endian32(ahead_ + 8);
  const uint32_t renumbered = sequence - renumber_;
  put_big_endian32(ahead_ + 8, renumbered);
  const uint32_t change = sequence ^ renumbered;
  // A checksum changes by that of the change alone, against zeros of the
  // same length: the change's eight bytes moved past the rest of the data.
  uint8_t changed[8] = {0, 0, 0, 0};
  put_big_endian32(changed + 4, change);
  const uint8_t zeros[8] = {};
  const uLong mask = crc32_combine(crc32(0L, changed, 8) ^ crc32(0L, zeros, 8), 0L,
                                   static_cast<z_off_t>(length - 4));
  put_big_endian32(checksumMask_, static_cast<uint32_t>(mask));
  return true;
}

bool ResumeStream::read_frames(uint8_t *&dest, std::size_t &bytes) {
  if (position_ == chunkEnd_ && aheadRead_ == aheadBytes_ && !begin_chunk()) return false;
  if (aheadRead_ < aheadBytes_) {
    const std::size_t left = aheadBytes_ - aheadRead_;
    const std::size_t take = left < bytes ? left : bytes;
    std::memcpy(dest, ahead_ + aheadRead_, take);
    aheadRead_ += take;
    position_ += take;
    dest += take;
    bytes -= take;
    return true;
  }
  const uint64_t left = chunkEnd_ - position_;
  const std::size_t take = left < bytes ? static_cast<std::size_t>(left) : bytes;
  if (!input_->read(dest, take)) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const uint64_t at = checksumAt_ + i;
    if (at >= position_ && at < position_ + take) dest[at - position_] ^= checksumMask_[i];
  }
  position_ += take;
  dest += take;
  bytes -= take;
  return true;
}

}  // namespace zoetra
