// The canvas and the buffers that frame assembly needs, allocated once for
// the life of the handle: at open from the frame index, or, for a stream
// that reads only forwards, when a frame first needs them. pictures.cpp
// allocates them; the decoding writes their bytes.
#pragma once

#include <png.h>

#include <cstdint>

#include "frame_index.h"
#include "memory.h"

struct ApngHandle;

namespace zoetra {

struct Pictures {
  Buffer<uint8_t> canvas;  // the picture after the last frame, pitch x height bytes
  // The canvas premultiplied, as the host reads it in a premultiplied layout
  // of a file with transparency; else null (without transparency every
  // pixel is opaque or all zero, so premultiplying changes nothing).
  Buffer<uint8_t> premultiplied;
  Buffer<png_bytep> rows;       // row i of canvas, for decoding a whole picture
  Buffer<uint8_t> saved;        // canvas bytes under the last frame whose dispose op is PREVIOUS
  Buffer<uint8_t> frame;        // an interlaced OVER frame's own pixels, packed; else null
  Buffer<uint8_t> row;          // one row of an OVER frame, blended as libpng delivers it
  Buffer<png_bytep> frameRows;  // where libpng writes the current frame's rows
};

// At most what allocate_pictures takes for the indexed frames in the
// `pixels` layout asked for, before the file's layout is known.
uint64_t most_picture_bytes(const FrameIndex &index, int32_t pixels);

// The canvas, the premultiplied picture, the row tables and what the
// indexed frames need. False if memory runs out.
bool allocate_pictures(ApngHandle &handle);

// Allocates the buffers `frame` needs and the handle lacks: the PREVIOUS
// save for a PREVIOUS frame; for an OVER frame on an alpha layout, a row
// (or, interlaced, a whole frame) to blend from. False if memory runs out.
bool ensure_frame_buffers(ApngHandle &handle, const FrameRecord &frame);

// The same for every indexed frame, so that none allocates when decoded.
bool allocate_frame_buffers(ApngHandle &handle);

}  // namespace zoetra
