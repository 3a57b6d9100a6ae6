// The frame index of a stream that reads only forwards (the host gave no
// seek callback): the chunks are walked as libpng reads them, so the index
// grows with the frames read, and a rule found broken fails the read that
// meets it rather than the open.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "chunk_walk.h"
#include "input.h"

namespace zoetra {

class StreamIndex {
 public:
  // Walks what libpng reads from the input from here on: the input is just
  // past the signature.
  void start(Input &input, FrameIndex &index, MemoryBudget &budget, IndexLimits limits);
  bool active() const { return walk_.has_value(); }

  // Makes libpng read from the input through this index; a short read, or
  // one that breaks a rule, is a libpng error.
  void attach(png_structp reader);
  bool read(uint8_t *dest, std::size_t bytes);
  // ZOETRA_OK, or the status of the rule the stream broke.
  int32_t refusal() const {
    if (overLimit_) return ZOETRA_OPEN_STREAM_OVER_LIMIT;
    return walk_ ? walk_->refusal() : ZOETRA_OK;
  }

 private:
  enum class Part { Head, Data, Checksum };
  void walk(const uint8_t *bytes, std::size_t count);
  void begin_chunk();
  void hand_over(bool intact);

  Input *input_ = nullptr;
  std::optional<ChunkWalk> walk_;
  uint64_t bytesPerFrame_ = 0;      // 0: no limit
  uint64_t sinceFrameControl_ = 0;  // bytes read since the last frame control
  bool overLimit_ = false;
  bool stopped_ = false;  // the index ended: later bytes pass unwalked
  Part part_ = Part::Head;
  uint64_t chunkStart_ = 0;
  uint8_t head_[8] = {};  // length and type
  std::size_t headBytes_ = 0;
  uint32_t length_ = 0;
  uint32_t dataLeft_ = 0;
  ChunkWalk::Needs needs_ = ChunkWalk::Needs::Nothing;
  bool handedOver_ = false;
  uint8_t kept_[ChunkWalk::kKeptBytes] = {};
  uint32_t keptBytes_ = 0;
  uLong crc_ = 0;
  uint8_t stored_[4] = {};
  std::size_t storedBytes_ = 0;
};

}  // namespace zoetra
