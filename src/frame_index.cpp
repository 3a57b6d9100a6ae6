#include "frame_index.h"

#include <zlib.h>

#include <cstring>
#include <utility>

#include "png_integers.h"

namespace zoetra {
namespace {

constexpr uint32_t kLargestLength = 0x7FFFFFFF;  // PNG's four-byte integers stay below 2^31
constexpr std::size_t kControlBytes = 26;        // fcTL
constexpr std::size_t kAnimationBytes = 8;       // acTL
constexpr std::size_t kHeaderBytes = 13;         // IHDR

bool is_type(const uint8_t *type, const char *name) { return std::memcmp(type, name, 4) == 0; }

// Four ASCII letters, as every reader requires.
bool is_valid_type(const uint8_t *type) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = type[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

enum class Step { Next, Stop, Refuse };

// A chunk read whole: its first bytes kept, the rest only checksummed.
struct ReadChunk {
  uint8_t data[kControlBytes] = {};
  bool intact = false;  // the checksum matches
};

// False when the input ends inside the chunk.
bool read_whole(Input &input, const uint8_t *type, uint32_t length, ReadChunk &chunk) {
  uLong crc = crc32(0L, type, 4);
  const uint32_t kept = length < kControlBytes ? length : static_cast<uint32_t>(kControlBytes);
  if (!input.read(chunk.data, kept)) return false;
  crc = crc32(crc, chunk.data, kept);
  uint8_t rest[256];
  for (uint32_t left = length - kept; left > 0;) {
    const uint32_t part = left < sizeof rest ? left : static_cast<uint32_t>(sizeof rest);
    if (!input.read(rest, part)) return false;
    crc = crc32(crc, rest, part);
    left -= part;
  }
  uint8_t stored[4];
  if (!input.read(stored, 4)) return false;
  chunk.intact = big_endian32(stored) == static_cast<uint32_t>(crc);
  return true;
}

class Walk {
 public:
  explicit Walk(FrameIndex &index) : index_(index) {}

  Step chunk(Input &input, uint64_t offset, uint32_t length, const uint8_t *type);
  bool finish() const;

 private:
  Step header(const ReadChunk &c, uint32_t length);
  Step animation_control(const ReadChunk &c, uint32_t length);
  Step frame_control(const ReadChunk &c, uint64_t offset, uint32_t length);
  Step frame_data(Input &input, uint64_t offset, uint32_t length);
  void image_data(uint64_t offset);
  bool next_sequence(const uint8_t *bytes) { return big_endian32(bytes) == sequence_++; }
  bool append(const FrameRecord &record);

  FrameIndex &index_;
  uint32_t canvasWidth_ = 0;
  uint32_t canvasHeight_ = 0;
  bool seenHeader_ = false;
  bool seenAnimation_ = false;
  bool seenImageData_ = false;
  // The last frame control still waits for its first data chunk.
  bool awaitingData_ = false;
  // The last frame's data is IDAT (its control came before the image data).
  bool lastFrameUsesImageData_ = false;
  uint32_t sequence_ = 0;  // expected next fcTL/fdAT sequence number
};

Step Walk::chunk(Input &input, uint64_t offset, uint32_t length, const uint8_t *type) {
  // Read whole: the chunks whose fields the walk needs, and the header
  // chunks the decoder uses, whose checksums it verifies.
  const bool readWhole = is_type(type, "IHDR") || is_type(type, "acTL") || is_type(type, "fcTL") ||
                         (!seenImageData_ && (is_type(type, "PLTE") || is_type(type, "tRNS")));
  if (readWhole) {
    ReadChunk c;
    if (!read_whole(input, type, length, c)) return Step::Stop;
    if (is_type(type, "fcTL")) {
      // A damaged frame control after the image data is damage in that
      // frame, met when it is decoded; before it, damage in the header.
      if (!c.intact) return seenImageData_ ? Step::Stop : Step::Refuse;
      return frame_control(c, offset, length);
    }
    if (!c.intact) return Step::Refuse;
    if (is_type(type, "IHDR")) return header(c, length);
    if (is_type(type, "acTL")) return animation_control(c, length);
    return Step::Next;
  }
  if (is_type(type, "fdAT")) return frame_data(input, offset, length);
  if (is_type(type, "IDAT") && !seenImageData_) image_data(offset);
  if (!input.skip(length) || !input.skip(4)) return Step::Stop;
  return Step::Next;
}

Step Walk::header(const ReadChunk &c, uint32_t length) {
  if (length != kHeaderBytes) return Step::Refuse;
  seenHeader_ = true;
  canvasWidth_ = big_endian32(c.data);
  canvasHeight_ = big_endian32(c.data + 4);
  index_.width = canvasWidth_;
  index_.height = canvasHeight_;
  index_.bitDepth = c.data[8];
  index_.colorType = c.data[9];
  index_.interlace = c.data[12];
  return Step::Next;
}

Step Walk::animation_control(const ReadChunk &c, uint32_t length) {
  if (seenAnimation_ || seenImageData_ || length != kAnimationBytes) return Step::Refuse;
  seenAnimation_ = true;
  index_.declaredFrames = big_endian32(c.data);
  index_.plays = big_endian32(c.data + 4);
  if (index_.declaredFrames == 0 || index_.declaredFrames > kLargestLength ||
      index_.plays > kLargestLength || index_.count > index_.declaredFrames) {
    return Step::Refuse;
  }
  return Step::Next;
}

Step Walk::frame_control(const ReadChunk &c, uint64_t offset, uint32_t length) {
  if (!seenHeader_ || length != kControlBytes || !next_sequence(c.data)) return Step::Refuse;
  // Every frame control needs its frame data before the next one.
  if (awaitingData_) return Step::Refuse;
  FrameRecord record;
  record.controlStart = offset;
  record.sequence = big_endian32(c.data);
  record.rect.width = big_endian32(c.data + 4);
  record.rect.height = big_endian32(c.data + 8);
  record.rect.x = big_endian32(c.data + 12);
  record.rect.y = big_endian32(c.data + 16);
  record.delayNum = big_endian16(c.data + 20);
  record.delayDen = big_endian16(c.data + 22);
  const uint8_t dispose = c.data[24];
  const uint8_t blend = c.data[25];
  const FrameRect r = record.rect;
  if (r.width == 0 || r.height == 0 || r.x > kLargestLength || r.y > kLargestLength ||
      uint64_t{r.x} + r.width > canvasWidth_ || uint64_t{r.y} + r.height > canvasHeight_ ||
      dispose > static_cast<uint8_t>(Dispose::Previous) ||
      blend > static_cast<uint8_t>(Blend::Over)) {
    return Step::Refuse;
  }
  // The first frame's control before the image data makes that data the
  // first frame, which then covers the whole canvas.
  lastFrameUsesImageData_ = !seenImageData_;
  if (lastFrameUsesImageData_ &&
      (r.x != 0 || r.y != 0 || r.width != canvasWidth_ || r.height != canvasHeight_)) {
    return Step::Refuse;
  }
  if (seenImageData_ && !seenAnimation_) return Step::Refuse;
  if (seenAnimation_ && index_.count >= index_.declaredFrames) return Step::Refuse;
  record.dispose = first_frame_dispose(index_.count, static_cast<Dispose>(dispose));
  record.blend = static_cast<Blend>(blend);
  if (!append(record)) return Step::Refuse;
  awaitingData_ = true;
  return Step::Next;
}

Step Walk::frame_data(Input &input, uint64_t offset, uint32_t length) {
  if (!seenHeader_ || length < 4) return Step::Refuse;
  uint8_t sequence[4];
  if (!input.read(sequence, 4)) return Step::Stop;
  if (!next_sequence(sequence)) return Step::Refuse;
  // Frame data belongs to the frame control before it, if that one came
  // after the image data.
  if (index_.count == 0 || lastFrameUsesImageData_) return Step::Refuse;
  // Recorded before the data is passed over, so that a cut inside it leaves
  // the same index whether a file's end shows now or at the next read.
  if (awaitingData_) index_.frames[index_.count - 1].dataStart = offset;
  awaitingData_ = false;
  if (!input.skip(length - 4) || !input.skip(4)) return Step::Stop;
  return Step::Next;
}

// The first IDAT: the first frame's data, or the default image's.
void Walk::image_data(uint64_t offset) {
  seenImageData_ = true;
  index_.imageDataStart = offset;
  index_.defaultImageHidden = index_.count == 0;
  if (index_.defaultImageHidden) return;
  index_.frames[0].dataStart = offset;
  awaitingData_ = false;
}

bool Walk::append(const FrameRecord &record) {
  if (index_.count == index_.capacity) {
    // Grows by doubling up to the declared count, so that memory follows the
    // frames actually in the file.
    uint64_t wanted = index_.capacity == 0 ? 16 : uint64_t{index_.capacity} * 2;
    if (seenAnimation_ && wanted > index_.declaredFrames) wanted = index_.declaredFrames;
    if (wanted <= index_.count) wanted = index_.count + 1;
    Buffer<FrameRecord> grown = allocate_buffer<FrameRecord>(static_cast<std::size_t>(wanted));
    if (!grown) return false;
    if (index_.count > 0) {
      std::memcpy(grown.get(), index_.frames.get(), index_.count * sizeof(FrameRecord));
    }
    index_.frames = std::move(grown);
    index_.capacity = static_cast<uint32_t>(wanted);
  }
  index_.frames[index_.count++] = record;
  return true;
}

// The rules that need the whole file: every frame control has its data and
// the frame count is the declared one. A file cut short keeps what it has.
bool Walk::finish() const {
  if (!seenAnimation_ || index_.count > index_.declaredFrames) return false;
  if (!index_.complete) return true;
  return !awaitingData_ && index_.count == index_.declaredFrames;
}

}  // namespace

bool index_frames(Input &input, FrameIndex &index) {
  // The records' memory is kept for a walk again on rewinding.
  Buffer<FrameRecord> frames = std::move(index.frames);
  const uint32_t capacity = index.capacity;
  index = FrameIndex{};
  index.frames = std::move(frames);
  index.capacity = capacity;
  uint8_t signature[8];
  if (!input.restart() || !input.read(signature, sizeof signature) ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    return false;
  }
  Walk walk(index);
  for (;;) {
    const uint64_t offset = input.position();
    uint8_t head[8];
    if (!input.read(head, sizeof head)) break;
    const uint32_t length = big_endian32(head);
    const uint8_t *type = head + 4;
    // libpng stops at a chunk no reader accepts; so does the index.
    if (length > kLargestLength || !is_valid_type(type)) break;
    if (is_type(type, "IEND")) {
      index.complete = true;
      break;
    }
    const Step step = walk.chunk(input, offset, length, type);
    if (step == Step::Refuse) return false;
    if (step == Step::Stop) break;
  }
  if (!walk.finish()) return false;
  index.duration = delays_before(index, index.count);
  return true;
}

int64_t delays_before(const FrameIndex &index, uint32_t frame) {
  int64_t sum = 0;
  for (uint32_t i = 0; i < frame; ++i) sum += index.frames[i].delay();
  return sum;
}

}  // namespace zoetra
