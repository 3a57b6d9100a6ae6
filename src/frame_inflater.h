// Frames inflated whole. A frame's image data, gathered from its chunks and
// inflated as one stream by libdeflate into its filtered rows, reaches
// libpng as chunks of stored deflate blocks, which zlib passes on at the
// speed of a copy: libpng still unfilters, deinterlaces and transforms
// every row as it does reading the file's own chunks. The inflater stands
// between libpng and what libpng reads, and acts only on a frame whose data
// is plainly whole, as libpng would read it without a word: its chunks in
// one run, intact, in sequence and of lengths libpng takes, holding one
// stream that inflates to exactly the frame's image data and ends with the
// run. Every other frame reaches libpng as the file has it, byte for byte,
// and is read as it would be without the inflater.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

#include "chunk_source.h"
#include "frame_index.h"
#include "memory.h"

struct libdeflate_decompressor;

namespace zoetra {

// On by default. Off, every frame reaches libpng as the file has it: the
// plain path, for tests and fuzzers that compare the two.
void set_frame_inflation(bool on);

// What a reader's inflater needs room for: its largest frame's image data,
// and its longest run of data chunks.
struct InflaterSizes {
  uint64_t imageBytes = 0;
  uint64_t streamBytes = 0;
  uint32_t chunks = 0;
};

// For the indexed frames from `first` on, and the first IDAT's run too when
// `first` is 0.
InflaterSizes inflater_sizes(const FrameIndex &index, uint32_t first);

class FrameInflater {
 public:
  FrameInflater() = default;
  FrameInflater(const FrameInflater &) = delete;
  FrameInflater &operator=(const FrameInflater &) = delete;
  ~FrameInflater();

  // Takes the memory for frames of `sizes`, charged to `budget` only when
  // `keep` bytes stay available beside it; nothing if it has some already.
  // Without it, every frame reaches libpng as the file has it.
  void reserve(MemoryBudget &budget, InflaterSizes sizes, uint64_t keep);
  // libpng on `reader` reads `source`, whose frames `index` holds, through
  // this from now on; nothing is expected.
  void attach(png_structp reader, png_infop info, ChunkSource &source, const FrameIndex &index);
  // While on, libpng reads a frame's control and on to its image data: the
  // frame is inflated whole if it can be. The first IDAT's data (the first
  // frame's or the default image's) is, whenever libpng reads it.
  void expect_frame(bool on) { expecting_ = on; }

  // libpng's read: false when the bytes cannot be had.
  bool read(uint8_t *dest, std::size_t bytes);
  // Frames handed to libpng as stored blocks since the inflater was made.
  uint64_t frames_made() const { return framesMade_; }

 private:
  // The framing of a chunk gathered: length, type, sequence number (fdAT)
  // and checksum, as read; its data is in the stream.
  struct Gathered {
    uint8_t head[8];
    uint8_t sequence[4];
    uint8_t checksum[4];
    uint32_t dataBytes;  // after the sequence number
  };
  enum class Serving { Source, Made, Replay };

  const DataRun *frame_run_at(uint64_t position, uint32_t &width, uint32_t &height) const;
  bool may_gather(const DataRun &run, uint64_t start) const;
  bool begin_frame_data(bool &started);
  void begin_image_data(bool &started);
  void decide(const DataRun &run, const char *type, uint64_t from);
  bool gather(const DataRun &run, const char *type);
  bool inflate();
  uint64_t made_size() const;
  uint64_t made_stream_bytes() const;
  std::size_t stored_stream(uint64_t at, uint8_t *dest, std::size_t bytes) const;
  std::size_t serve_made(uint8_t *dest, std::size_t bytes);
  std::size_t serve_replay(uint8_t *dest, std::size_t bytes);

  png_structp reader_ = nullptr;
  png_infop info_ = nullptr;
  ChunkSource *source_ = nullptr;
  const FrameIndex *index_ = nullptr;
  bool expecting_ = false;
  uint8_t lastHead_[8] = {};  // the last chunk header passed on as the file has it

  libdeflate_decompressor *decompressor_ = nullptr;
  Buffer<uint8_t> memory_;  // the image data, then the stream, then the framings
  uint8_t *image_ = nullptr;
  uint8_t *stream_ = nullptr;
  Gathered *chunks_ = nullptr;
  InflaterSizes capacity_;

  // The frame at hand.
  Serving serving_ = Serving::Source;
  bool frameData_ = false;   // fdAT chunks (else IDAT)
  uint32_t chunkCount_ = 0;  // gathered, the last perhaps in part
  uint64_t streamBytes_ = 0;
  uint64_t imageBytes_ = 0;
  uint32_t emptyChunks_ = 0;  // made chunks before the one with the stream's first part
  uint64_t firstData_ = 0;    // of the made stream, in the chunk that holds its first part
  uint64_t padBlocks_ = 0;    // empty stored blocks after the made stream's header
  uint64_t served_ = 0;       // of the made chunks or of the replay
  uint64_t replayBytes_ = 0;  // gathered
  uint32_t replayChunk_ = 0;  // where the replay stands: a chunk, and bytes into it
  uint64_t replayInChunk_ = 0;
  uint64_t replayStream_ = 0;        // the stream bytes of the chunks before it
  png_alloc_size_t chunkLimit_ = 0;  // libpng's own, while the made chunks are read
  uint64_t framesMade_ = 0;
};

}  // namespace zoetra
