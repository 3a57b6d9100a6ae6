#include "resume_stream.h"

#include <zlib.h>

#include <cstring>

#include "png_integers.h"
#include "zero_image.h"

namespace zoetra {
namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr uint64_t kControlChunkBytes = 12 + 26;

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

bool ResumeStream::start(Input &input, const FrameIndex &index, uint32_t frame,
                         MemoryBudget &budget) {
  const FrameRecord &first = index.frames[0];
  const FrameRecord &resume = index.frames[frame];
  const uint64_t size = uint64_t{index.width} << 32 | index.height;
  const uint64_t format =
      uint64_t{index.bitDepth} << 16 | uint64_t{index.colorType} << 8 | index.interlace;
  if (!zeroImage_ || zeroImageFor_[0] != size || zeroImageFor_[1] != format) {
    if (!make_zero_image(index, budget, zeroImage_, zeroImageBytes_)) return false;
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
