// Frames decoded ahead on worker threads. Each worker takes the next frame
// not yet taken, in file order, and decodes its rectangle on a libpng
// reader of its own (worker_stream.h). Having decoded it, the worker reads
// on to the next frame's control, as the handle's own reader does before
// that frame, and keeps what that showed: the frame after may be damaged
// there. The host's thread comes to the frames in order, composes each
// decoded rectangle, and passes libpng's texts on where its own reader
// would have written them.
#pragma once

#include <png.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "frame_index.h"
#include "frame_inflater.h"
#include "input.h"
#include "memory.h"
#include "png_reader.h"
#include "text_log.h"
#include "trace.h"
#include "worker_stream.h"

namespace zoetra {

// A frame in flight, from the worker that takes it to the host that
// composes it.
struct DecodedFrame {
  enum class State : uint8_t { Free, Taken, Decoded, Failed };
  // What libpng read after the frame, up to the next frame's control.
  enum class After : uint8_t { Pending, Read, Failed };
  State state = State::Free;
  After after = After::Pending;
  uint32_t frame = 0;
  bool bgr = false;            // red and blue exchanged in `pixels`
  uint8_t *pixels = nullptr;   // the frame's rectangle, its rows packed (in the workers' block)
  TextLog texts;               // libpng's, reading the frame's control and decoding its image
  std::size_t imageTexts = 0;  // where those of decoding the image start
  TextLog afterTexts;          // libpng's, reading on to the next frame's control
};

class FrameWorkers {
 public:
  static constexpr uint32_t kMostWorkers = 16;
  // Frames decoded ahead, for each worker: enough that the others go on
  // while one decodes a frame that costs many times the rest.
  static constexpr uint32_t kFramesPerWorker = 4;

  // `workers` threads to come; this object's own memory is charged to
  // `budget` by the one who makes it.
  FrameWorkers(uint32_t workers, MemoryBudget &budget);
  FrameWorkers(const FrameWorkers &) = delete;
  FrameWorkers &operator=(const FrameWorkers &) = delete;
  ~FrameWorkers();

  // Starts the threads over what `source` reads (workers open it again),
  // for `frames` frames in the layout `pixels` (as ApngOpenOptions::pixels)
  // of `pixelBytes` bytes a pixel, red and blue exchanged with `bgr`. False,
  // with nothing left running, if memory runs out or a thread cannot start.
  // No frame is taken before restart_at().
  bool start(const Input &source, const FrameIndex &index, const WorkerPrologue &prologue,
             uint32_t frames, int32_t pixels, uint32_t pixelBytes, bool bgr);

  // The workers decode from `first` on, whatever was taken before dropped.
  // The handle's own reader reads the frames before `first`, and the
  // control of `first` itself.
  void restart_at(uint32_t first);
  // Nothing is taken until the next restart_at(), and no worker reads the
  // index meanwhile: it may change.
  void pause();
  // Streams started from now on deliver red and blue exchanged.
  void exchange_red_blue();

  bool decodes(uint32_t frame) const { return frame >= first_; }
  uint32_t first() const { return first_; }

  // What libpng read after `frame`, up to the next frame's control: its
  // texts passed on to `trace`; false if that failed. The host is done
  // with `frame`.
  bool read_after(uint32_t frame, const Trace &trace);
  // `frame` decoded, its texts passed on to `trace` (of the workers' first
  // frame only those of decoding the image: its control is the handle's
  // reader's); null if it failed. The host may change its pixels.
  DecodedFrame *decoded(uint32_t frame, const Trace &trace);

  static void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept {
    return allocate_zeroed(bytes);
  }
  static void operator delete(void *block) noexcept { zoetra::release(block); }
  static void operator delete(void *block, const std::nothrow_t &) noexcept {
    zoetra::release(block);
  }

 private:
  // What one worker thread owns.
  struct Worker {
    FrameWorkers *owner = nullptr;
    Input input;
    PngReader png;
    WorkerStream stream;
    FrameInflater inflater;  // between its libpng and its stream
    TextLog *log = nullptr;  // where libpng's texts go now; none while null
    Trace trace;             // into `log`
    Buffer<png_bytep> rows;
    uint32_t generation = 0;  // of the frames it decodes now
    bool bgr = false;         // its reader's rows
    uint32_t frame = 0;       // the frame it decodes now
    bool asked = false;       // its stream came to the next frame's control
    uint32_t next = 0;        // the frame it took there
    std::thread thread;
  };

  void run(Worker &worker);
  void decode_from(Worker &worker, uint32_t frame);
  bool start_stream(Worker &worker, DecodedFrame &place);
  static bool read_frame_head(Worker &worker);
  bool agrees(const Worker &worker, uint32_t frame) const;
  bool publish(const Worker &worker, bool decoded);
  void publish_after(const Worker &worker, DecodedFrame::After after);
  static uint32_t next_for(void *worker, uint32_t reached);
  bool can_take() const;
  bool done(uint32_t frame) const;
  bool host_may_go() const;
  uint32_t takeable() const;
  uint32_t take();
  void stop();
  DecodedFrame &place_of(uint32_t frame) { return places_[frame % placeCount_]; }

  const FrameIndex *index_ = nullptr;
  const WorkerPrologue *prologue_ = nullptr;
  MemoryBudget *budget_ = nullptr;
  uint32_t workerCount_ = 0;  // threads running
  uint32_t wanted_ = 0;       // threads to start
  uint32_t placeCount_ = 0;   // frames in flight at most
  // Waiting workers are woken when this many frames can be taken, so that
  // each wakes for several frames rather than one.
  uint32_t refill_ = 0;
  uint32_t frames_ = 0;  // the animation's frames
  int32_t pixels_ = 0;   // the layout libpng delivers, as ApngOpenOptions::pixels
  std::size_t pixelBytes_ = 0;
  Worker workers_[kMostWorkers];
  Buffer<uint8_t> pictures_;  // every place's pixels: room for the largest frame after the first
  DecodedFrame places_[kMostWorkers * kFramesPerWorker];

  std::mutex mutex_;
  std::condition_variable workWaiting_;  // a frame can be taken, or the work changed
  std::condition_variable frameDone_;    // a frame, or what came after one, is ready
  std::condition_variable idle_;         // no worker is decoding
  // Bumped by every restart and pause: a worker's reader, and a frame taken,
  // belong to one generation; streams of an older one fail their next read.
  std::atomic<uint32_t> generation_{0};
  bool stopping_ = false;
  bool paused_ = true;
  bool bgr_ = false;
  uint32_t first_ = UINT32_MAX;  // the first frame of the current work
  uint32_t end_ = 0;             // no frame from here on is needed
  uint32_t nextToTake_ = 0;
  uint32_t base_ = 0;  // the oldest frame the host still holds
  uint32_t busy_ = 0;  // workers between taking a frame and ending their stream
  // What the host waits for, if it waits: a frame's result, then those up
  // to `last` as well; or what came after a frame. Workers wake it only
  // when that is there.
  struct HostWait {
    enum class Kind : uint8_t { None, Decoded, After };
    Kind kind = Kind::None;
    uint32_t frame = 0;
    uint32_t last = 0;
  };
  HostWait hostWait_;
};

// The workers a handle may have, stopped and joined with it.
struct WorkersDelete {
  void operator()(FrameWorkers *workers) const noexcept { delete workers; }
};
using WorkerHandle = std::unique_ptr<FrameWorkers, WorkersDelete>;

}  // namespace zoetra
