#include "frame_inflater.h"

#if ZOETRA_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>

#include "png_integers.h"
#include "png_reader.h"

namespace zoetra {
namespace {

std::atomic<bool> g_inflation{true};

constexpr std::size_t kHeadBytes = 8;
constexpr std::size_t kSequenceBytes = 4;
constexpr std::size_t kChecksumBytes = 4;
constexpr uint64_t kLongestChunk = 0x7FFFFFFF;
constexpr uint64_t kBlockData = 65535;
constexpr uint64_t kBlockBytes = 5 + kBlockData;  // a stored block's header, then its data
// Deflate with a window of 256 bytes and no dictionary: of each row it
// passes on, zlib then keeps only that much for the window.
constexpr uint8_t kZlibHeader[2] = {0x08, 0x1D};
constexpr std::size_t kAdlerBytes = 4;
// libdeflate allocates its decompressor itself; this much is charged for it.
constexpr uint64_t kDecompressorBytes = 16 * 1024;
// libpng reads a chunk's data this much at a time (PNG_IDAT_READ_SIZE), into
// a buffer it keeps from frame to frame and makes larger when a chunk needs.
constexpr uint64_t kLibpngReadBytes = 8192;
constexpr uint8_t kEmptyBlock[5] = {0, 0, 0, 0xFF, 0xFF};  // not final, stored, no data
// A run cut into smaller chunks than this, on average, is read as it is.
constexpr uint64_t kLeastChunkBytes = 512;
// Deflate's most: a length of 258 bytes in two bits. A run too short to
// hold a frame's stream takes no memory for its image data.
constexpr uint64_t kMostInflation = 1032;

uint64_t stored_stream_bytes(uint64_t imageBytes) {
  const uint64_t blocks = (imageBytes + kBlockData - 1) / kBlockData;
  return sizeof kZlibHeader + 5 * blocks + imageBytes + kAdlerBytes;
}

// A run that can hold a frame's stream: long enough to inflate to its image
// data, no longer than the image data stored, and not cut into crumbs.
bool run_may_hold(const DataRun &run, uint64_t imageBytes) {
  return run.chunks > 0 && run.bytes != DataRun::kTooLong &&
         imageBytes <= kMostInflation * run.bytes + kBlockData &&
         run.bytes <= stored_stream_bytes(imageBytes) + kSequenceBytes * uint64_t{run.chunks} &&
         run.chunks <= 1 + run.bytes / kLeastChunkBytes;
}

// Called by libpng; png_error returns through its error return, so this
// owns nothing with a destructor.
void read_for_png(png_structp reader, png_bytep dest, std::size_t bytes) {
  if (!static_cast<FrameInflater *>(png_get_io_ptr(reader))->read(dest, bytes)) {
    png_error(reader, "Read Error");
  }
}

}  // namespace

void set_frame_inflation(bool on) { g_inflation.store(on, std::memory_order_relaxed); }

InflaterSizes inflater_sizes(const FrameIndex &index, uint32_t first) {
  InflaterSizes sizes;
  const SampleFormat format = sample_format(index);
  auto take = [&](const DataRun &run, uint32_t width, uint32_t height) {
    const uint64_t imageBytes = image_data_bytes(format, width, height);
    if (!run_may_hold(run, imageBytes)) return;
    sizes.imageBytes = std::max(sizes.imageBytes, imageBytes);
    sizes.streamBytes = std::max<uint64_t>(sizes.streamBytes, run.bytes);
    sizes.chunks = std::max(sizes.chunks, run.chunks);
  };
  if (first == 0) take(index.imageData, index.width, index.height);
  for (uint32_t i = first; i < index.count; ++i) {
    const FrameRecord &frame = index.frames[i];
    if (frame.dataStart != index.imageDataStart)
      take(frame.data, frame.rect.width, frame.rect.height);
  }
  return sizes;
}

FrameInflater::~FrameInflater() {
#if ZOETRA_LIBDEFLATE
  if (decompressor_ != nullptr) {
    libdeflate_free_decompressor(decompressor_);
    memory_.get_deleter().budget->refund(kDecompressorBytes);
  }
#endif
}

void FrameInflater::reserve(MemoryBudget &budget, InflaterSizes sizes, uint64_t keep) {
#if ZOETRA_LIBDEFLATE
  if (memory_ || sizes.imageBytes == 0) return;
  // The framings follow the image data and the stream, at their alignment.
  const uint64_t framingsAt = (sizes.imageBytes + sizes.streamBytes + 7) / 8 * 8;
  const uint64_t total = framingsAt + uint64_t{sizes.chunks} * sizeof(Gathered);
  if (total > SIZE_MAX - kDecompressorBytes ||
      !budget.charge_spare(static_cast<std::size_t>(total + kDecompressorBytes), keep)) {
    return;
  }
  auto *block = static_cast<uint8_t *>(allocate_spare(static_cast<std::size_t>(total)));
  decompressor_ = block != nullptr ? libdeflate_alloc_decompressor() : nullptr;
  if (decompressor_ == nullptr) {
    release(block);
    budget.refund(static_cast<std::size_t>(total + kDecompressorBytes));
    return;
  }
  memory_ = Buffer<uint8_t>(block, Release{&budget, static_cast<std::size_t>(total)});
  image_ = block;
  stream_ = image_ + sizes.imageBytes;
  chunks_ = reinterpret_cast<Gathered *>(block + framingsAt);
  capacity_ = sizes;
#else
  (void)budget;
  (void)sizes;
  (void)keep;
#endif
}

void FrameInflater::attach(png_structp reader, png_infop info, ChunkSource &source,
                           const FrameIndex &index) {
  reader_ = reader;
  info_ = info;
  source_ = &source;
  index_ = &index;
  expecting_ = false;
  serving_ = Serving::Source;
  png_set_read_fn(reader, this, read_for_png);
}

bool FrameInflater::read(uint8_t *dest, std::size_t bytes) {
  while (bytes > 0) {
    std::size_t served = 0;
    switch (serving_) {
      case Serving::Made: served = serve_made(dest, bytes); break;
      case Serving::Replay: served = serve_replay(dest, bytes); break;
      case Serving::Source: {
        const png_uint_32 state = png_get_io_state(reader_);
        bool started = false;
        if (state == (PNG_IO_READING | PNG_IO_CHUNK_HDR) && bytes == kHeadBytes) {
          if (expecting_ && !begin_frame_data(started)) return false;
          if (started) {
            expecting_ = false;
            continue;
          }
          if (!source_->read(dest, bytes)) return false;
          std::memcpy(lastHead_, dest, kHeadBytes);
          return true;
        }
        if (state == (PNG_IO_READING | PNG_IO_CHUNK_DATA)) {
          begin_image_data(started);
          if (started) continue;
        }
        return source_->read(dest, bytes);
      }
    }
    dest += served;
    bytes -= served;
  }
  return true;
}

// The fdAT run whose first chunk libpng is about to read, and the frame's
// size, which libpng has from the frame control it has just read.
const DataRun *FrameInflater::frame_run_at(uint64_t position, uint32_t &width,
                                           uint32_t &height) const {
  const FrameIndex &index = *index_;
  if (position == ChunkSource::kNotInFile || position == index.imageDataStart) return nullptr;
  // Frames lie in file order; the last one indexed may have no data yet.
  const FrameRecord *first = index.frames.get();
  const FrameRecord *last = first + index.count;
  if (last != first && last[-1].dataStart == 0) --last;
  const FrameRecord *frame = std::lower_bound(
      first, last, position, [](const FrameRecord &f, uint64_t at) { return f.dataStart < at; });
  if (frame == last || frame->dataStart != position ||
      png_get_valid(reader_, info_, PNG_INFO_fcTL) == 0 ||
      png_get_next_frame_width(reader_, info_) != frame->rect.width ||
      png_get_next_frame_height(reader_, info_) != frame->rect.height) {
    return nullptr;
  }
  width = frame->rect.width;
  height = frame->rect.height;
  return &frame->data;
}

// Whether the run may be gathered here: memory for it, and the file as
// indexed holding it whole.
bool FrameInflater::may_gather(const DataRun &run, uint64_t start) const {
  return run_may_hold(run, imageBytes_) && run.chunks <= capacity_.chunks &&
         imageBytes_ <= capacity_.imageBytes && run.end(start) <= index_->wholeThrough;
}

// At the header of the chunk libpng reads next, in a frame's head: if it
// begins the frame's fdAT run, the run is gathered, and the frame made
// into stored blocks when plainly whole, or else replayed as read. False if
// the source fails on the header, as libpng's own read of it would.
bool FrameInflater::begin_frame_data(bool &started) {
  started = false;
  if (!memory_ || !g_inflation.load(std::memory_order_relaxed)) return true;
  const uint64_t position = source_->file_position();
  uint32_t width = 0;
  uint32_t height = 0;
  const DataRun *run = frame_run_at(position, width, height);
  if (run == nullptr) return true;
  imageBytes_ = image_data_bytes(sample_format(*index_), width, height);
  if (!may_gather(*run, position)) return true;
  if (!source_->read(chunks_[0].head, kHeadBytes)) return false;
  started = true;
  frameData_ = true;
  decide(*run, "fdAT", 0);
  return true;
}

// At the first data libpng reads of the first IDAT (the first frame's or
// the default image's), whose header it has read as the file has it: the
// decision for the picture, as for a frame's run, made only once libpng
// reads the image, not when the header chunks are read at open.
void FrameInflater::begin_image_data(bool &started) {
  started = false;
  const FrameIndex &index = *index_;
  if (!memory_ || !g_inflation.load(std::memory_order_relaxed) ||
      source_->file_position() != index.imageDataStart + kHeadBytes ||
      std::memcmp(lastHead_ + 4, "IDAT", 4) != 0) {
    return;
  }
  // Once: the chunk's data is libpng's from here on, however it comes.
  std::memcpy(chunks_[0].head, lastHead_, kHeadBytes);
  std::memset(lastHead_, 0, kHeadBytes);
  imageBytes_ = image_data_bytes(sample_format(index), index.width, index.height);
  if (!may_gather(index.imageData, index.imageDataStart)) return;
  started = true;
  frameData_ = false;
  decide(index.imageData, "IDAT", kHeadBytes);
}

// Gathers the run, and makes the frame into stored blocks when it is plainly
// whole, or else replays it as read; from `from` bytes into its first
// chunk, which libpng has read.
void FrameInflater::decide(const DataRun &run, const char *type, uint64_t from) {
  served_ = from;
  const bool whole = gather(run, type) && inflate();
  // Where libpng has the first chunk's header, the stream's first part fills
  // the rest of that chunk: it must hold that much.
  const uint64_t stored = stored_stream_bytes(imageBytes_);
  firstData_ = from == 0 ? stored : big_endian32(chunks_[0].head);
  // The chunk with the rest of the first IDAT's stream is made as long as
  // any made chunk to come (as far as libpng's reads go), with empty stored
  // blocks first if need be, so that libpng's read buffer need not grow
  // for a later frame.
  padBlocks_ = 0;
  if (from > 0 && firstData_ <= stored) {
    const uint64_t longest = std::min(kLibpngReadBytes, stored_stream_bytes(capacity_.imageBytes));
    const uint64_t rest = stored - firstData_;
    if (rest < longest) padBlocks_ = (longest - rest + sizeof kEmptyBlock - 1) / sizeof kEmptyBlock;
  }
  if (whole && firstData_ <= stored) {
    serving_ = Serving::Made;
    emptyChunks_ = frameData_ ? chunkCount_ - 1 : 0;
    chunkLimit_ = skip_made_image_data_checks(reader_, frameData_);
    ++framesMade_;
  } else {
    serving_ = Serving::Replay;
    replayChunk_ = 0;
    replayInChunk_ = from;
    replayStream_ = 0;
  }
}

// Reads the run's chunks from the source, the first one's header read
// already, checking each as libpng would; false at the first that libpng
// would not read without a word, or when the source fails. What was read
// is kept, for the replay.
bool FrameInflater::gather(const DataRun &run, const char *type) {
  const std::size_t sequenceBytes = frameData_ ? kSequenceBytes : 0;
  const png_alloc_size_t userLimit = png_get_chunk_malloc_max(reader_);
  const uint64_t limit = userLimit > 0 && userLimit < kLongestChunk ? userLimit : kLongestChunk;
  streamBytes_ = 0;
  replayBytes_ = kHeadBytes;
  chunkCount_ = 1;
  uint32_t sequence = 0;
  for (uint32_t i = 0; i < run.chunks; ++i) {
    Gathered &chunk = chunks_[i];
    chunk.dataBytes = 0;
    if (i > 0) {
      if (!source_->read(chunk.head, kHeadBytes)) return false;
      chunkCount_ = i + 1;
      replayBytes_ += kHeadBytes;
    }
    const uint32_t length = big_endian32(chunk.head);
    if (std::memcmp(chunk.head + 4, type, 4) != 0 || length > limit || length < sequenceBytes ||
        streamBytes_ + (length - sequenceBytes) > capacity_.streamBytes) {
      return false;
    }
    if (sequenceBytes > 0) {
      if (!source_->read(chunk.sequence, kSequenceBytes)) return false;
      replayBytes_ += kSequenceBytes;
    }
    const uint32_t dataBytes = length - static_cast<uint32_t>(sequenceBytes);
    uint8_t *data = stream_ + streamBytes_;
    if (!source_->read(data, dataBytes)) return false;
    chunk.dataBytes = dataBytes;
    streamBytes_ += dataBytes;
    replayBytes_ += dataBytes;
    if (!source_->read(chunk.checksum, kChecksumBytes)) return false;
    replayBytes_ += kChecksumBytes;
#if ZOETRA_LIBDEFLATE
    uint32_t crc = libdeflate_crc32(0, chunk.head + 4, 4);
    if (sequenceBytes > 0) crc = libdeflate_crc32(crc, chunk.sequence, kSequenceBytes);
    crc = libdeflate_crc32(crc, data, dataBytes);
    if (crc != big_endian32(chunk.checksum)) return false;
#endif
    // libpng checks the first sequence number itself, alike for both.
    const uint32_t number = big_endian32(chunk.sequence);
    if (sequenceBytes > 0 && i > 0 && number != sequence + 1) return false;
    sequence = number;
  }
  // A stream that ended in an earlier chunk would leave the last for libpng.
  return chunks_[chunkCount_ - 1].dataBytes > 0;
}

// The gathered stream, inflated: exactly the frame's image data, ending
// with the run.
bool FrameInflater::inflate() {
#if ZOETRA_LIBDEFLATE
  if (streamBytes_ < sizeof kZlibHeader ||
      stored_stream_bytes(imageBytes_) + kSequenceBytes + kLibpngReadBytes > kLongestChunk) {
    return false;
  }
  // zlib refuses a match reaching past the window the stream declares,
  // where libdeflate takes any within the data: a window under 32 KiB
  // must hold all of it.
  const unsigned windowBits = (stream_[0] >> 4) + 8U;
  if (windowBits < 15 && (uint64_t{1} << windowBits) < imageBytes_) return false;
  std::size_t consumed = 0;
  return libdeflate_zlib_decompress_ex(decompressor_, stream_, streamBytes_, image_, imageBytes_,
                                       &consumed, nullptr) == LIBDEFLATE_SUCCESS &&
         consumed == streamBytes_;
#else
  return false;
#endif
}

// The made chunks. For a frame's fdAT run: one for each of the run's
// chunks, with its sequence number, all empty but the last, which holds
// the whole stored stream. For the first IDAT, whose first header libpng
// has read from the file: the stream's first part fills the rest of that
// chunk, and one more chunk holds what is left of it. The stored stream is
// the image data in stored blocks, then the stream's own Adler-32 (the one
// libdeflate checked). Their checksums are not checked.
uint64_t FrameInflater::made_size() const {
  const uint64_t sequenceBytes = frameData_ ? kSequenceBytes : 0;
  const uint64_t empty = kHeadBytes + sequenceBytes + kChecksumBytes;
  const uint64_t rest = made_stream_bytes() - firstData_;
  return empty * emptyChunks_ + empty + firstData_ + (rest > 0 ? empty + rest : 0);
}

uint64_t FrameInflater::made_stream_bytes() const {
  return stored_stream_bytes(imageBytes_) + sizeof kEmptyBlock * padBlocks_;
}

// `bytes` of the made stream from `at` on: the zlib header, the empty
// blocks if any, a block's header (its final flag, its length and the
// length's complement), the image data, or the Adler-32.
std::size_t FrameInflater::stored_stream(uint64_t at, uint8_t *dest, std::size_t bytes) const {
  const uint64_t padding = sizeof kEmptyBlock * padBlocks_;
  const uint64_t stored = stored_stream_bytes(imageBytes_) + padding;
  const uint64_t blocksEnd = stored - kAdlerBytes;
  uint64_t take = 0;
  if (at < sizeof kZlibHeader) {
    take = std::min<uint64_t>(sizeof kZlibHeader - at, bytes);
    std::memcpy(dest, kZlibHeader + at, take);
  } else if (at < sizeof kZlibHeader + padding) {
    const uint64_t in = (at - sizeof kZlibHeader) % sizeof kEmptyBlock;
    take = std::min<uint64_t>(sizeof kEmptyBlock - in, bytes);
    std::memcpy(dest, kEmptyBlock + in, take);
  } else if (at < blocksEnd) {
    at -= padding;
    const uint64_t block = (at - sizeof kZlibHeader) / kBlockBytes;
    const uint64_t inBlock = (at - sizeof kZlibHeader) % kBlockBytes;
    const uint64_t data = std::min(kBlockData, imageBytes_ - block * kBlockData);
    if (inBlock < 5) {
      const bool final = (block + 1) * kBlockData >= imageBytes_;
      const uint8_t header[5] = {static_cast<uint8_t>(final ? 1 : 0), static_cast<uint8_t>(data),
                                 static_cast<uint8_t>(data >> 8), static_cast<uint8_t>(~data),
                                 static_cast<uint8_t>(~data >> 8)};
      take = std::min<uint64_t>(5 - inBlock, bytes);
      std::memcpy(dest, header + inBlock, take);
    } else {
      take = std::min<uint64_t>(5 + data - inBlock, bytes);
      std::memcpy(dest, image_ + block * kBlockData + (inBlock - 5), take);
    }
  } else {
    take = std::min<uint64_t>(stored - at, bytes);
    std::memcpy(dest, stream_ + streamBytes_ - kAdlerBytes + (at - blocksEnd), take);
  }
  return static_cast<std::size_t>(take);
}

std::size_t FrameInflater::serve_made(uint8_t *dest, std::size_t bytes) {
  const uint64_t sequenceBytes = frameData_ ? kSequenceBytes : 0;
  const uint64_t head = kHeadBytes + sequenceBytes;
  const uint64_t empty = head + kChecksumBytes;
  const uint64_t empties = empty * emptyChunks_;
  const uint64_t rest = made_stream_bytes() - firstData_;
  const char *type = frameData_ ? "fdAT" : "IDAT";
  // Which made chunk, where in it, and which part of the stream it holds.
  uint32_t chunk = 0;
  uint64_t in = 0;
  uint64_t data = 0;
  uint64_t streamFrom = 0;
  if (served_ < empties) {
    chunk = static_cast<uint32_t>(served_ / empty);
    in = served_ % empty;
  } else if (served_ < empties + empty + firstData_) {
    chunk = emptyChunks_;
    in = served_ - empties;
    data = firstData_;
  } else {
    // The chunk that holds the rest, an IDAT.
    chunk = emptyChunks_;
    in = served_ - empties - empty - firstData_;
    data = rest;
    streamFrom = firstData_;
  }
  std::size_t take = 0;
  if (in < kHeadBytes) {
    uint8_t header[kHeadBytes];
    put_big_endian32(header, static_cast<uint32_t>(sequenceBytes + data));
    std::memcpy(header + 4, type, 4);
    take = static_cast<std::size_t>(std::min<uint64_t>(kHeadBytes - in, bytes));
    std::memcpy(dest, header + in, take);
  } else if (in < head) {
    take = static_cast<std::size_t>(std::min<uint64_t>(head - in, bytes));
    std::memcpy(dest, chunks_[chunk].sequence + (in - kHeadBytes), take);
  } else if (in < head + data) {
    take = stored_stream(streamFrom + (in - head), dest,
                         static_cast<std::size_t>(std::min<uint64_t>(head + data - in, bytes)));
  } else {
    take = static_cast<std::size_t>(std::min<uint64_t>(head + data + kChecksumBytes - in, bytes));
    std::memset(dest, 0, take);
  }
  served_ += take;
  if (served_ == made_size()) {
    restore_image_data_checks(reader_, frameData_, chunkLimit_);
    serving_ = Serving::Source;
  }
  return take;
}

// The gathered chunks as they were read, up to where the gathering stopped;
// the source goes on from there.
std::size_t FrameInflater::serve_replay(uint8_t *dest, std::size_t bytes) {
  if (served_ == replayBytes_) {
    serving_ = Serving::Source;
    return 0;
  }
  const Gathered &chunk = chunks_[replayChunk_];
  const uint64_t sequenceBytes = frameData_ ? kSequenceBytes : 0;
  const uint64_t in = replayInChunk_;
  uint64_t take = 0;
  const uint8_t *from = nullptr;
  if (in < kHeadBytes) {
    take = kHeadBytes - in;
    from = chunk.head + in;
  } else if (in < kHeadBytes + sequenceBytes) {
    take = kHeadBytes + sequenceBytes - in;
    from = chunk.sequence + (in - kHeadBytes);
  } else if (in < kHeadBytes + sequenceBytes + chunk.dataBytes) {
    take = kHeadBytes + sequenceBytes + chunk.dataBytes - in;
    from = stream_ + replayStream_ + (in - kHeadBytes - sequenceBytes);
  } else {
    take = kHeadBytes + sequenceBytes + chunk.dataBytes + kChecksumBytes - in;
    from = chunk.checksum + (in - kHeadBytes - sequenceBytes - chunk.dataBytes);
  }
  take = std::min<uint64_t>({take, bytes, replayBytes_ - served_});
  std::memcpy(dest, from, take);
  served_ += take;
  replayInChunk_ += take;
  if (replayInChunk_ == kHeadBytes + sequenceBytes + chunk.dataBytes + kChecksumBytes) {
    replayStream_ += chunk.dataBytes;
    ++replayChunk_;
    replayInChunk_ = 0;
  }
  if (served_ == replayBytes_) serving_ = Serving::Source;
  return static_cast<std::size_t>(take);
}

}  // namespace zoetra
