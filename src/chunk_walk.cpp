#include "chunk_walk.h"

#include <cstring>
#include <utility>

#include "png_integers.h"

namespace zoetra {
namespace {

constexpr uint32_t kLargestLength = 0x7FFFFFFF;  // PNG's four-byte integers stay below 2^31
constexpr uint32_t kControlBytes = 26;           // fcTL
constexpr uint32_t kAnimationBytes = 8;          // acTL
constexpr uint32_t kHeaderBytes = 13;            // IHDR
constexpr uint64_t kChunkFrameBytes = 12;        // a chunk's length, type and checksum

bool is_type(const uint8_t *type, const char *name) { return std::memcmp(type, name, 4) == 0; }

}  // namespace

bool is_readable_chunk(uint32_t length, const uint8_t *type) {
  if (length > kLargestLength) return false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = type[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

ChunkWalk::Needs ChunkWalk::needs(const uint8_t *type) const {
  // The chunks whose fields the walk needs, and the header chunks the
  // decoder uses, whose checksums it verifies.
  if (is_type(type, "IHDR") || is_type(type, "acTL") || is_type(type, "fcTL") ||
      (!seenImageData_ && (is_type(type, "PLTE") || is_type(type, "tRNS")))) {
    return Needs::Whole;
  }
  return is_type(type, "fdAT") ? Needs::Sequence : Needs::Nothing;
}

ChunkWalk::Step ChunkWalk::chunk(uint64_t offset, uint32_t length, const uint8_t *type,
                                 const uint8_t *data, bool intact) {
  // A run goes on only in the very next chunk, of its own type.
  const bool continuesRun =
      offset == dataEnd_ && ((runOf_ == RunOf::ImageData && is_type(type, "IDAT")) ||
                             (runOf_ == RunOf::Frame && is_type(type, "fdAT")));
  if (!continuesRun) runOf_ = RunOf::None;
  switch (needs(type)) {
    case Needs::Whole:
      if (is_type(type, "fcTL")) {
        // A damaged frame control after the image data is damage in that
        // frame, met when it is decoded; before it, damage in the header.
        if (!intact) return seenImageData_ ? Step::Stop : refuse(ZOETRA_OPEN_HEADER_CHECKSUM);
        return frame_control(data, offset, length);
      }
      if (!intact) return refuse(ZOETRA_OPEN_HEADER_CHECKSUM);
      if (is_type(type, "IHDR")) return header(data, length);
      if (is_type(type, "acTL")) return animation_control(data, length);
      return Step::Next;
    case Needs::Sequence: return frame_data(data, offset, length);
    case Needs::Nothing: break;
  }
  if (is_type(type, "IDAT")) {
    if (!seenImageData_) {
      image_data(offset);
      index_.imageData = DataRun{};
      runOf_ = RunOf::ImageData;
    }
    if (runOf_ == RunOf::ImageData) index_.imageData.add(length);
    dataEnd_ = offset + kChunkFrameBytes + length;
  }
  return Step::Next;
}

ChunkWalk::Step ChunkWalk::header(const uint8_t *data, uint32_t length) {
  if (length != kHeaderBytes) return refuse(ZOETRA_OPEN_BAD_CHUNK_LENGTH);
  seenHeader_ = true;
  index_.width = big_endian32(data);
  index_.height = big_endian32(data + 4);
  index_.bitDepth = data[8];
  index_.colorType = data[9];
  index_.interlace = data[12];
  if (index_.width == 0 || index_.height == 0 || index_.width > kLargestLength ||
      index_.height > kLargestLength) {
    return refuse(ZOETRA_OPEN_HEADER_INVALID);
  }
  if (limits_.pixels != 0 && uint64_t{index_.width} * index_.height > limits_.pixels) {
    return refuse(ZOETRA_OPEN_OVER_PIXEL_LIMIT);
  }
  return Step::Next;
}

ChunkWalk::Step ChunkWalk::animation_control(const uint8_t *data, uint32_t length) {
  if (seenAnimation_) return refuse(ZOETRA_OPEN_ACTL_REPEATED);
  if (seenImageData_) return refuse(ZOETRA_OPEN_ACTL_AFTER_IMAGE);
  if (length != kAnimationBytes) return refuse(ZOETRA_OPEN_BAD_CHUNK_LENGTH);
  seenAnimation_ = true;
  index_.declaredFrames = big_endian32(data);
  index_.plays = big_endian32(data + 4);
  if (index_.declaredFrames == 0 || index_.declaredFrames > kLargestLength) {
    return refuse(ZOETRA_OPEN_BAD_FRAME_COUNT);
  }
  if (index_.plays > kLargestLength) return refuse(ZOETRA_OPEN_BAD_PLAY_COUNT);
  if (index_.count > index_.declaredFrames) return refuse(ZOETRA_OPEN_FRAME_COUNT_MISMATCH);
  if (limits_.frames != 0 && index_.declaredFrames > limits_.frames) {
    return refuse(ZOETRA_OPEN_OVER_FRAME_LIMIT);
  }
  return Step::Next;
}

ChunkWalk::Step ChunkWalk::frame_control(const uint8_t *data, uint64_t offset, uint32_t length) {
  if (!seenHeader_) return refuse(ZOETRA_OPEN_CHUNK_BEFORE_HEADER);
  if (length != kControlBytes) return refuse(ZOETRA_OPEN_BAD_CHUNK_LENGTH);
  if (big_endian32(data) != sequence_++) return refuse(ZOETRA_OPEN_BAD_SEQUENCE);
  // Every frame control needs its frame data before the next one.
  if (awaitingData_) return refuse(ZOETRA_OPEN_FRAME_WITHOUT_DATA);
  FrameRecord record;
  record.controlStart = offset;
  const uint64_t before = dataEnd_ != 0 ? offset - dataEnd_ : 0;
  record.chunksBeforeBytes = before < kChunksTooFar ? static_cast<uint32_t>(before) : kChunksTooFar;
  record.sequence = big_endian32(data);
  record.rect.width = big_endian32(data + 4);
  record.rect.height = big_endian32(data + 8);
  record.rect.x = big_endian32(data + 12);
  record.rect.y = big_endian32(data + 16);
  record.delayNum = big_endian16(data + 20);
  record.delayDen = big_endian16(data + 22);
  const uint8_t dispose = data[24];
  const uint8_t blend = data[25];
  const FrameRect r = record.rect;
  if (r.width == 0 || r.height == 0 || r.x > kLargestLength || r.y > kLargestLength ||
      uint64_t{r.x} + r.width > index_.width || uint64_t{r.y} + r.height > index_.height) {
    return refuse(ZOETRA_OPEN_FRAME_OUTSIDE_CANVAS);
  }
  if (dispose > static_cast<uint8_t>(Dispose::Previous)) return refuse(ZOETRA_OPEN_BAD_DISPOSE_OP);
  if (blend > static_cast<uint8_t>(Blend::Over)) return refuse(ZOETRA_OPEN_BAD_BLEND_OP);
  // The first frame's control before the image data makes that data the
  // first frame, which then covers the whole canvas.
  lastFrameUsesImageData_ = !seenImageData_;
  if (lastFrameUsesImageData_ &&
      (r.x != 0 || r.y != 0 || r.width != index_.width || r.height != index_.height)) {
    return refuse(ZOETRA_OPEN_FIRST_FRAME_NOT_CANVAS);
  }
  // Image data without an animation control before it is a still picture.
  if (seenImageData_ && !seenAnimation_) return refuse(ZOETRA_OPEN_STILL_PNG);
  if (seenAnimation_ && index_.count >= index_.declaredFrames) {
    return refuse(ZOETRA_OPEN_FRAME_COUNT_MISMATCH);
  }
  record.dispose = first_frame_dispose(index_.count, static_cast<Dispose>(dispose));
  record.blend = static_cast<Blend>(blend);
  if (!append(record)) {
    return refuse(budget_.refused() ? ZOETRA_OPEN_OVER_BYTE_LIMIT : ZOETRA_OPEN_OUT_OF_MEMORY);
  }
  awaitingData_ = true;
  return Step::Next;
}

ChunkWalk::Step ChunkWalk::frame_data(const uint8_t *data, uint64_t offset, uint32_t length) {
  if (!seenHeader_) return refuse(ZOETRA_OPEN_CHUNK_BEFORE_HEADER);
  if (length < 4) return refuse(ZOETRA_OPEN_BAD_CHUNK_LENGTH);
  if (big_endian32(data) != sequence_++) return refuse(ZOETRA_OPEN_BAD_SEQUENCE);
  // Frame data belongs to the frame control before it, if that one came
  // after the image data.
  if (index_.count == 0 || lastFrameUsesImageData_) return refuse(ZOETRA_OPEN_DATA_WITHOUT_FRAME);
  FrameRecord &frame = index_.frames[index_.count - 1];
  if (awaitingData_) {
    frame.dataStart = offset;
    frame.data = DataRun{};
    runOf_ = RunOf::Frame;
  }
  if (runOf_ == RunOf::Frame) frame.data.add(length);
  awaitingData_ = false;
  dataEnd_ = offset + kChunkFrameBytes + length;
  return Step::Next;
}

// The first IDAT: the first frame's data, or the default image's.
void ChunkWalk::image_data(uint64_t offset) {
  seenImageData_ = true;
  index_.imageDataStart = offset;
  index_.defaultImageHidden = index_.count == 0;
  if (index_.defaultImageHidden) return;
  index_.frames[0].dataStart = offset;
  awaitingData_ = false;
}

bool ChunkWalk::append(const FrameRecord &record) {
  if (index_.count == index_.capacity) {
    // Grows by doubling up to the declared count, so that memory follows the
    // frames actually in the file.
    uint64_t wanted = index_.capacity == 0 ? 16 : uint64_t{index_.capacity} * 2;
    if (seenAnimation_ && wanted > index_.declaredFrames) wanted = index_.declaredFrames;
    if (wanted <= index_.count) wanted = index_.count + 1;
    Buffer<FrameRecord> grown =
        allocate_buffer<FrameRecord>(budget_, static_cast<std::size_t>(wanted));
    if (!grown) return false;
    if (index_.count > 0) {
      std::memcpy(grown.get(), index_.frames.get(), index_.count * sizeof(FrameRecord));
    }
    index_.frames = std::move(grown);
    index_.capacity = static_cast<uint32_t>(wanted);
  }
  index_.frames[index_.count++] = record;
  index_.duration += record.delay();
  return true;
}

int32_t ChunkWalk::finish() const {
  if (!seenAnimation_) {
    return seenImageData_ || index_.complete ? ZOETRA_OPEN_STILL_PNG : ZOETRA_OPEN_TRUNCATED;
  }
  // A file cut short keeps what it has.
  if (!index_.complete) return ZOETRA_OK;
  if (awaitingData_) return ZOETRA_OPEN_FRAME_WITHOUT_DATA;
  if (index_.count != index_.declaredFrames) return ZOETRA_OPEN_FRAME_COUNT_MISMATCH;
  return ZOETRA_OK;
}

}  // namespace zoetra
