#include "worker_stream.h"

#include <zlib.h>

#include <cstring>

#include "png_integers.h"
#include "zero_image.h"

namespace zoetra {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kHeaderChunkBytes = 12 + 13;

bool is_type(const uint8_t *type, const char *name) { return std::memcmp(type, name, 4) == 0; }

// The header chunks a worker's stream takes from the file: those the pixels
// depend on, and the animation control.
bool is_kept(const uint8_t *type) {
  return is_type(type, "acTL") || is_type(type, "PLTE") || is_type(type, "tRNS");
}

// Moves the input forwards to `position`.
bool skip_to(Input &input, uint64_t position) {
  while (input.position() < position) {
    const uint64_t left = position - input.position();
    const uint32_t step = left > 0x40000000 ? 0x40000000U : static_cast<uint32_t>(left);
    if (!input.skip(step)) return false;
  }
  return input.position() == position;
}

// Walks the header chunks after IHDR up to the image data, copying the kept
// ones to `out` (when not null); the bytes they take. False if the input
// fails or ends.
bool copy_kept_chunks(Input &input, const FrameIndex &index, uint8_t *out, std::size_t &bytes) {
  bytes = 0;
  if (!input.restart() || !skip_to(input, sizeof kSignature + kHeaderChunkBytes)) return false;
  while (input.position() < index.imageDataStart) {
    uint8_t head[8];
    if (!input.read(head, sizeof head)) return false;
    const uint32_t length = big_endian32(head);
    const uint64_t end = input.position() + length + 4;
    if (is_kept(head + 4)) {
      if (out != nullptr) {
        std::memcpy(out + bytes, head, sizeof head);
        if (!input.read(out + bytes + sizeof head, length + 4)) return false;
      }
      bytes += std::size_t{length} + 12;
    }
    if (!skip_to(input, end)) return false;
  }
  return true;
}

}  // namespace

bool make_worker_prologue(Input &input, const FrameIndex &index, MemoryBudget &budget,
                          WorkerPrologue &prologue) {
  for (uint32_t i = 1; i < index.count; ++i) {
    const FrameRect r = index.frames[i].rect;
    if (r.width > prologue.width) prologue.width = r.width;
    if (r.height > prologue.height) prologue.height = r.height;
  }
  std::size_t kept = 0;
  if (!copy_kept_chunks(input, index, nullptr, kept)) return false;
  prologue.headerBytes = sizeof kSignature + kHeaderChunkBytes + kept;
  prologue.header = allocate_buffer<uint8_t>(budget, prologue.headerBytes);
  if (!prologue.header ||
      !copy_kept_chunks(input, index, prologue.header.get() + sizeof kSignature + kHeaderChunkBytes,
                        kept) ||
      !prologue.zeroImage.make(index, prologue.width, prologue.height)) {
    return false;
  }
  uint8_t *out = prologue.header.get();
  std::memcpy(out, kSignature, sizeof kSignature);
  uint8_t *chunk = out + sizeof kSignature;
  put_big_endian32(chunk, 13);
  std::memcpy(chunk + 4, "IHDR", 4);
  put_big_endian32(chunk + 8, prologue.width);
  put_big_endian32(chunk + 12, prologue.height);
  chunk[16] = index.bitDepth;
  chunk[17] = index.colorType;
  chunk[18] = 0;  // compression and filter methods: the only ones there are
  chunk[19] = 0;
  chunk[20] = index.interlace;
  put_big_endian32(chunk + 21, static_cast<uint32_t>(crc32(0L, chunk + 4, 17)));
  return true;
}

void WorkerStream::start(Input &input, const FrameIndex &index, const WorkerPrologue &prologue,
                         uint32_t frame, const std::atomic<uint32_t> &generation, uint32_t mine) {
  input_ = &input;
  index_ = &index;
  prologue_ = &prologue;
  generation_ = &generation;
  mine_ = mine;
  prologueRead_ = 0;
  firstFrame_ = frame;
  begun_ = false;
  next_ = nullptr;
  relay_ = ChunkRelay{};
  relay_.move_frames_to_origin();
}

void WorkerStream::ask_at_next_control(NextFrame next, void *context) {
  next_ = next;
  nextContext_ = context;
}

// The relay on `frame`'s chunks, up to the next frame's control (or, after
// the last indexed frame, on to the input's end). A frame other than the
// one the input stands at is reached forwards, its sequence numbers lowered
// to follow on from the last passed.
bool WorkerStream::begin_frame(uint32_t frame) {
  const FrameRecord &record = index_->frames[frame];
  if (!skip_to(*input_, record.controlStart)) return false;
  const uint64_t end =
      frame + 1 < index_->count ? index_->frames[frame + 1].controlStart : UINT64_MAX;
  relay_.start(record.controlStart, end, record.sequence - relay_.next_sequence());
  frame_ = frame;
  begun_ = true;
  return true;
}

bool WorkerStream::read(void *destination, std::size_t bytes) {
  auto *dest = static_cast<uint8_t *>(destination);
  if (generation_->load(std::memory_order_relaxed) != mine_) return false;
  const uint64_t headerBytes = prologue_->headerBytes;
  const uint64_t prologueBytes = headerBytes + prologue_->zeroImage.size();
  while (bytes > 0) {
    if (prologueRead_ < prologueBytes) {
      const bool inHeader = prologueRead_ < headerBytes;
      const uint64_t left = (inHeader ? headerBytes : prologueBytes) - prologueRead_;
      const std::size_t take = left < bytes ? static_cast<std::size_t>(left) : bytes;
      if (inHeader) {
        std::memcpy(dest, prologue_->header.get() + prologueRead_, take);
      } else {
        prologue_->zeroImage.read(prologueRead_ - headerBytes, dest, take);
      }
      prologueRead_ += take;
      dest += take;
      bytes -= take;
      continue;
    }
    if (!begun_) {
      // The input may stand past the frame, where an earlier stream left it.
      if (!input_->restart() || !begin_frame(firstFrame_)) return false;
      continue;
    }
    if (relay_.at_end()) {
      // At the next frame's control: on into it, or where the worker says.
      uint32_t frame = frame_ + 1;
      if (next_ != nullptr) {
        const NextFrame next = next_;
        next_ = nullptr;
        frame = next(nextContext_, frame);
        if (frame == kNoFrame) return false;
      }
      if (!begin_frame(frame)) return false;
      continue;
    }
    if (!relay_.read(*input_, dest, bytes)) return false;
  }
  return true;
}

}  // namespace zoetra
