/*
 * Builds a frame index from the bytes libpng is reading anyway, so the stream is read only once.
 * libpng's callback calls read(), which fetches the bytes and passes them to walk(); that keeps
 * its place in the chunk's head, data or checksum between calls, as a read may end anywhere, and
 * hands the chunk to ChunkWalk. start() must come before the first read, as it sets the input.
 */
#include "stream_index.h"

#include <cstring>

#include "png_integers.h"

namespace zoetra {
namespace {

// Called by libpng; png_error returns through its error return, so this
// owns nothing with a destructor.
void read_for_png(png_structp reader, png_bytep dest, std::size_t bytes) {
  auto *index = static_cast<StreamIndex *>(png_get_io_ptr(reader));
  if (!index->read(dest, bytes)) png_error(reader, "Read Error");
}

}  // namespace

void StreamIndex::start(Input &input, FrameIndex &index, MemoryBudget &budget, IndexLimits limits) {
  input_ = &input;
  walk_.emplace(index, budget, limits);
  stopped_ = false;
  part_ = Part::Head;
  // The offset of the next chunk's length field; later offsets are computed from it, not asked of
  // the input.
  chunkStart_ = input.position();
  headBytes_ = 0;
}

// libpng keeps this pointer, so the object must stay where it is while the reader reads.
void StreamIndex::attach(png_structp reader) { png_set_read_fn(reader, this, read_for_png); }

bool StreamIndex::read(uint8_t *dest, std::size_t bytes) {
  if (refusal() != ZOETRA_OK || !input_->read(dest, bytes)) return false;
  if (!stopped_) walk(dest, bytes);
  return refusal() == ZOETRA_OK;
}

void StreamIndex::walk(const uint8_t *bytes, std::size_t count) {
  while (count > 0 && !stopped_ && refusal() == ZOETRA_OK) {
    std::size_t take = 0;
    switch (part_) {
      case Part::Head:
        take = count < sizeof head_ - headBytes_ ? count : sizeof head_ - headBytes_;
        std::memcpy(head_ + headBytes_, bytes, take);
        headBytes_ += take;
        if (headBytes_ == sizeof head_) begin_chunk();
        break;
      case Part::Data: {
        take = count < dataLeft_ ? count : dataLeft_;
        const uint32_t wanted = needs_ == ChunkWalk::Needs::Whole      ? ChunkWalk::kKeptBytes
                                : needs_ == ChunkWalk::Needs::Sequence ? 4
                                                                       : 0;
        // Only the bytes asked for are kept, but all are counted: with 4 wanted, 1 kept and 10
        // arriving, 3 are copied and dataLeft_ drops by 10.
        const std::size_t keep = wanted - keptBytes_ < take ? wanted - keptBytes_ : take;
        std::memcpy(kept_ + keptBytes_, bytes, keep);
        keptBytes_ += static_cast<uint32_t>(keep);
        if (needs_ == ChunkWalk::Needs::Whole) crc_ = crc32(crc_, bytes, static_cast<uInt>(take));
        dataLeft_ -= static_cast<uint32_t>(take);
        // Data that ends before four bytes is handed over too, so the walk still sees the chunk.
        if (needs_ == ChunkWalk::Needs::Sequence && !handedOver_ &&
            (keptBytes_ == 4 || dataLeft_ == 0)) {
          hand_over(false);
        }
        if (dataLeft_ == 0) {
          part_ = Part::Checksum;
          storedBytes_ = 0;
        }
        break;
      }
      case Part::Checksum:
        take = count < sizeof stored_ - storedBytes_ ? count : sizeof stored_ - storedBytes_;
        std::memcpy(stored_ + storedBytes_, bytes, take);
        storedBytes_ += take;
        if (storedBytes_ == sizeof stored_) {
          if (needs_ == ChunkWalk::Needs::Whole) {
            hand_over(big_endian32(stored_) == static_cast<uint32_t>(crc_));
          }
          // Length, type and checksum take 12 bytes: a chunk at 8 with 13 bytes of data puts the
          // next at 33.
          chunkStart_ += 12 + uint64_t{length_};
          part_ = Part::Head;
          headBytes_ = 0;
        }
        break;
    }
    bytes += take;
    count -= take;
  }
}

// The chunk's length and type are in: libpng stops at a chunk no reader
// accepts, and so does the index.
void StreamIndex::begin_chunk() {
  length_ = big_endian32(head_);
  const uint8_t *type = head_ + 4;
  if (!is_readable_chunk(length_, type) || std::memcmp(type, "IEND", 4) == 0) {
    stopped_ = true;
    return;
  }
  needs_ = walk_->needs(type);
  dataLeft_ = length_;
  keptBytes_ = 0;
  handedOver_ = false;
  crc_ = crc32(crc32(0L, Z_NULL, 0), type, 4);
  if (needs_ == ChunkWalk::Needs::Nothing) hand_over(false);
  part_ = Part::Data;
  if (dataLeft_ == 0) {
    if (needs_ == ChunkWalk::Needs::Sequence) hand_over(false);
    part_ = Part::Checksum;
    storedBytes_ = 0;
  }
}

// intact is true only for a Whole chunk whose checksum matched; for the other needs, false means
// no checksum was compared.
void StreamIndex::hand_over(bool intact) {
  handedOver_ = true;
  if (walk_->chunk(chunkStart_, length_, head_ + 4, kept_, intact) == ChunkWalk::Step::Stop) {
    stopped_ = true;
  }
}

}  // namespace zoetra
