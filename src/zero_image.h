// The hidden default image of a stream that libpng reads from a later frame
// on (a resume point's, a worker's): an IDAT chunk of zeros in the file's
// pixel format, written as a deflate stream directly, without a compressor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_index.h"
#include "memory.h"

namespace zoetra {

// One IDAT chunk (length, type, data, checksum) holding a zero picture of
// width x height pixels in the indexed file's format, its interlaced passes
// included. False if it is too large for a chunk or memory runs out.
bool make_zero_image(const FrameIndex &index, uint32_t width, uint32_t height,
                     MemoryBudget &budget, Buffer<uint8_t> &chunk, std::size_t &chunkBytes);

}  // namespace zoetra
