// The hidden default image of a stream that starts at a resume point: an
// IDAT chunk of zeros for the file's canvas and pixel format, written as a
// deflate stream directly, without a compressor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_index.h"
#include "memory.h"

namespace zoetra {

// One IDAT chunk (length, type, data, checksum) holding a zero picture of
// the indexed canvas in the file's own format, its interlaced passes
// included. False if it is too large for a chunk or memory runs out.
bool make_zero_image(const FrameIndex &index, MemoryBudget &budget, Buffer<uint8_t> &chunk,
                     std::size_t &chunkBytes);

}  // namespace zoetra
