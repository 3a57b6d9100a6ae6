// The decoder handle: everything one open file needs, owned in one place.
// Each part lives in a header of its own, with the code that writes it.
#pragma once

#include <cstdint>
#include <new>

#include "chunk_walk.h"
#include "delivered.h"
#include "frame.h"
#include "frame_index.h"
#include "input.h"
#include "layout.h"
#include "memory.h"
#include "pictures.h"
#include "playhead.h"
#include "reader.h"
#include "trace.h"
#include "worker_stream.h"
#include "workers.h"
#include "zoetra.h"

// Members release in reverse order: the workers (stopped and joined
// first), libpng's reader, the pictures, the frame index, the input, and
// last the budget they were charged to.
struct ApngHandle {
  zoetra::MemoryBudget budget;         // every allocation for the handle is charged here first
  zoetra::Trace trace;                 // where trace lines and libpng's texts go (set at open)
  zoetra::IndexLimits limits;          // the pixels and frames the handle may take (set at open)
  zoetra::PictureLayout layout;        // the delivered picture (set at open)
  zoetra::Input input;                 // the file, the host's memory or the host's stream
  zoetra::FrameIndex index;            // every frame's record: walked at open and on a restart,
                                       // or grown by the stream index as libpng reads
  zoetra::Pictures pictures;           // the canvas and the assembly buffers (pictures.cpp)
  zoetra::Reading reading;             // libpng's reader (reader.cpp, restart.cpp)
  zoetra::RenderedFrame previous;      // the last frame rendered, for its dispose op (frame.cpp)
  zoetra::Playhead playhead;           // the next frame and the time stamps
  zoetra::DeliveredPicture delivered;  // what the host holds (delivered.cpp)
  // The canvas, and delivery, with red and blue exchanged: from open in a
  // B,G,R,A layout, or after apiApngSetBGRAFormat.
  bool bgraOutput = false;
  bool inHostCall = false;          // a call that changes the handle is running (HostCall)
  zoetra::WorkerPrologue prologue;  // what the workers' streams start with (threads.cpp)
  zoetra::WorkerHandle workers;     // frames decoded ahead on other threads, if any (threads.cpp)

  static void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept {
    return zoetra::allocate_zeroed(bytes);
  }
  static void operator delete(void *block) noexcept { zoetra::release(block); }
  static void operator delete(void *block, const std::nothrow_t &) noexcept {
    zoetra::release(block);
  }
};
