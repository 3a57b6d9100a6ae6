// Starting libpng's reading again, for a rewind and for a seek that goes
// back or jumps ahead: from the first frame, or from a resume point.
#pragma once

#include <cstdint>

struct ApngHandle;

namespace zoetra {

// Brings the handle back to the state right after opening: input indexed
// again and reader restarted on it, canvas zero, playhead and disposal
// state reset. False (the reader marked failed) if the file no longer reads
// as it did.
bool restart_decoding(ApngHandle &handle);

// Positions the handle before `frame`, a resume point of the index after
// the first frame, as if the frames before it had been decoded: libpng
// restarted on a stream that begins there, the canvas zero, the playhead at
// that frame. False (the reader marked failed) if the file no longer reads
// as indexed.
bool resume_decoding(ApngHandle &handle, uint32_t frame);

}  // namespace zoetra
