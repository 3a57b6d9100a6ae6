// A handle's worker threads: whether a file gets them, starting them at
// open, where their work begins after the handle moves, and the frames they
// decoded, as the handle's decoding takes them.
#pragma once

#include <cstdint>

#include "assemble.h"

struct ApngHandle;

namespace zoetra {

struct DecodedFrame;

// At open, once the pictures are allocated and the default image read:
// the workers the open's `threads` and the file call for, taking the frames
// after the first, as many as the byte limit holds beside what the handle
// still needs. Without memory or threads for them the handle decodes on the
// host's thread alone, with the same results.
void start_workers(ApngHandle &handle, int32_t threads);

// The handle's own reader stands before `frame`, nothing decoded ahead: it
// decodes that frame, the workers those after it.
void place_workers(ApngHandle &handle, uint32_t frame);

// The workers take no frames until place_workers(): the index changes.
void pause_workers(ApngHandle &handle);

// The file was indexed again, the workers paused: they go on only if what
// their streams start with is as it was (else the handle decodes on the
// host's thread alone from now on).
void check_workers_after_indexing(ApngHandle &handle);

// Red and blue are exchanged from now on.
void exchange_red_blue_in_workers(ApngHandle &handle);

// Whether a worker decodes `frame`, and whether the handle's own reader
// reads its control all the same (the workers' first frame).
bool decoded_ahead(const ApngHandle &handle, uint32_t frame);
bool control_read_by_handle(const ApngHandle &handle, uint32_t frame);

// What the worker of the frame before `frame` read after it, up to this
// frame's control: its libpng texts traced; false if that failed.
bool read_before(ApngHandle &handle, uint32_t frame);

// The frame as a worker decoded it, its libpng texts traced and its pixels
// in the handle's red and blue order; null if it failed.
const uint8_t *decoded_pixels(ApngHandle &handle, uint32_t frame, FrameRect rect);

}  // namespace zoetra
