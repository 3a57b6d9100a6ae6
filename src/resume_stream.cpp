/*
 * Feeds libpng a PNG put together from three parts: header chunks from the input, a zero image
 * from memory, then the input from the resume point on through a chunk relay. start() works out
 * the byte positions and has to succeed before read(), which moves part_ only forwards. position_
 * counts bytes of the input, so skipped ones are added to it and those of the zero image are not.
 */
#include "resume_stream.h"

#include <cstring>

#include "zero_image.h"

namespace zoetra {
namespace {

constexpr std::size_t kSignatureBytes = 8;
// Length, type and CRC take 12 bytes and the fcTL data 26, so 38 bytes are left out.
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

}  // namespace

bool ResumeStream::start(Input &input, const FrameIndex &index, uint32_t frame) {
  const FrameRecord &first = index.frames[0];
  const FrameRecord &resume = index.frames[frame];
  // Comes before active_ is set, so a canvas too large does not switch the stream on.
  if (!zeroImage_.make(index, index.width, index.height)) return false;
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
  // A frame marked as a resume point does not have kChunksTooFar here, so this is a real distance.
  framesStart_ = resume.controlStart - resume.chunksBeforeBytes;
  renumber_ = resume.sequence;
  return true;
}

bool ResumeStream::read(void *destination, std::size_t bytes) {
  auto *dest = static_cast<uint8_t *>(destination);
  while (bytes > 0) {
    if (part_ == Part::Header) {
      if (position_ == skipStart_ && skipEnd_ > skipStart_) {
        if (!skip_ahead(*input_, skipEnd_ - skipStart_)) return false;
        position_ = skipEnd_;
      }
      // Stops short of a control still to be skipped. When that control is the last header chunk,
      // the skip lands on headerEnd_ and take is 0, which still moves on to the zero image.
      const uint64_t limit = position_ < skipStart_ ? skipStart_ : headerEnd_;
      const std::size_t take =
          limit - position_ < bytes ? static_cast<std::size_t>(limit - position_) : bytes;
      if (!input_->read(dest, take)) return false;
      position_ += take;
      dest += take;
      bytes -= take;
      if (position_ == headerEnd_) part_ = Part::ZeroImage;
    } else if (part_ == Part::ZeroImage) {
      const uint64_t left = zeroImage_.size() - zeroImageRead_;
      const std::size_t take = left < bytes ? static_cast<std::size_t>(left) : bytes;
      zeroImage_.read(zeroImageRead_, dest, take);
      zeroImageRead_ += take;
      dest += take;
      bytes -= take;
      if (zeroImageRead_ == zeroImage_.size()) {
        // position_ is still headerEnd_ here: with that at 500 and framesStart_ at 9000, 8500
        // bytes are passed over.
        if (!skip_ahead(*input_, framesStart_ - position_)) return false;
        frames_.start(framesStart_, UINT64_MAX, renumber_);
        part_ = Part::Frames;
      }
    } else if (!frames_.read(*input_, dest, bytes)) {
      return false;
    }
  }
  return true;
}

}  // namespace zoetra
