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

#if ZOETRA_LIBDEFLATE
bool inflates_frames_whole() { return true; }
const char *frame_inflater_name() { return "libdeflate " LIBDEFLATE_VERSION_STRING; }
#else
bool inflates_frames_whole() { return false; }
const char *frame_inflater_name() { return "none"; }
#endif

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
      case Serving::Source:
        if (expecting_ && bytes == kHeadBytes &&
            png_get_io_state(reader_) == (PNG_IO_READING | PNG_IO_CHUNK_HDR)) {
          bool started = false;
          if (!begin_frame(started)) return false;
          if (started) {
            expecting_ = false;
            continue;
          }
        }
        return source_->read(dest, bytes);
    }
    dest += served;
    bytes -= served;
  }
  return true;
}

// The run whose first chunk libpng is about to read, with the frame's size
// as libpng has it: the first IDAT's, of the picture; or a frame's fdAT
// run, whose control libpng has just read.
const DataRun *FrameInflater::run_at(uint64_t position, const char *&type, uint32_t &width,
                                     uint32_t &height) const {
  const FrameIndex &index = *index_;
  if (position == ChunkSource::kNotInFile || position == 0) return nullptr;
  if (position == index.imageDataStart) {
    type = "IDAT";
    width = index.width;
    height = index.height;
    return &index.imageData;
  }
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
  type = "fdAT";
  width = frame->rect.width;
  height = frame->rect.height;
  return &frame->data;
}

// At the header of the chunk libpng reads next: if it begins a run that may
// hold a frame's stream, the run is gathered, and its frame made into
// stored blocks when plainly whole, or else replayed as read. False if the
// source fails on the header, as libpng's own read of it would.
bool FrameInflater::begin_frame(bool &started) {
  started = false;
  if (!memory_ || !g_inflation.load(std::memory_order_relaxed)) return true;
  const uint64_t position = source_->file_position();
  const char *type = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  const DataRun *run = run_at(position, type, width, height);
  if (run == nullptr) return true;
  imageBytes_ = image_data_bytes(sample_format(*index_), width, height);
  if (!run_may_hold(*run, imageBytes_) || run->chunks > capacity_.chunks ||
      imageBytes_ > capacity_.imageBytes || run->end(position) > index_->wholeThrough) {
    return true;
  }
  if (!source_->read(chunks_[0].head, kHeadBytes)) return false;
  started = true;
  frameData_ = std::memcmp(type, "fdAT", 4) == 0;
  served_ = 0;
  if (gather(*run, type) && inflate()) {
    serving_ = Serving::Made;
    chunkLimit_ = skip_made_image_data_checks(reader_, frameData_);
    ++framesMade_;
  } else {
    serving_ = Serving::Replay;
    replayChunk_ = 0;
    replayInChunk_ = 0;
    replayStream_ = 0;
  }
  return true;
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
      stored_stream_bytes(imageBytes_) + kSequenceBytes > kLongestChunk) {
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

// The made chunks: one of the run's chunks each, all empty but the last,
// which holds the image data as stored blocks, then the stream's Adler-32
// (the one libdeflate checked). Their checksums are not checked.
uint64_t FrameInflater::made_size() const {
  const uint64_t empty = kHeadBytes + (frameData_ ? kSequenceBytes : 0) + kChecksumBytes;
  return empty * chunkCount_ + stored_stream_bytes(imageBytes_);
}

std::size_t FrameInflater::serve_made(uint8_t *dest, std::size_t bytes) {
  const uint64_t sequenceBytes = frameData_ ? kSequenceBytes : 0;
  const uint64_t empty = kHeadBytes + sequenceBytes + kChecksumBytes;
  const uint64_t lastStart = empty * (chunkCount_ - 1);
  const uint32_t chunk =
      served_ < lastStart ? static_cast<uint32_t>(served_ / empty) : chunkCount_ - 1;
  const bool last = chunk == chunkCount_ - 1;
  const uint64_t stored = last ? stored_stream_bytes(imageBytes_) : 0;
  const uint64_t in = served_ - uint64_t{chunk} * empty;
  uint64_t take = 0;
  if (in < kHeadBytes) {
    uint8_t head[kHeadBytes];
    put_big_endian32(head, static_cast<uint32_t>(sequenceBytes + stored));
    std::memcpy(head + 4, frameData_ ? "fdAT" : "IDAT", 4);
    take = std::min<uint64_t>(kHeadBytes - in, bytes);
    std::memcpy(dest, head + in, take);
  } else if (in < kHeadBytes + sequenceBytes) {
    take = std::min<uint64_t>(kHeadBytes + sequenceBytes - in, bytes);
    std::memcpy(dest, chunks_[chunk].sequence + (in - kHeadBytes), take);
  } else if (in < kHeadBytes + sequenceBytes + stored) {
    const uint64_t at = in - kHeadBytes - sequenceBytes;
    const uint64_t blocksEnd = stored - kAdlerBytes;
    if (at < sizeof kZlibHeader) {
      take = std::min<uint64_t>(sizeof kZlibHeader - at, bytes);
      std::memcpy(dest, kZlibHeader + at, take);
    } else if (at < blocksEnd) {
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
  } else {
    take = std::min<uint64_t>(kHeadBytes + sequenceBytes + stored + kChecksumBytes - in, bytes);
    std::memset(dest, 0, take);
  }
  served_ += take;
  if (served_ == made_size()) {
    restore_image_data_checks(reader_, frameData_, chunkLimit_);
    serving_ = Serving::Source;
  }
  return static_cast<std::size_t>(take);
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
