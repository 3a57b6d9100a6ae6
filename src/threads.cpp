#include "threads.h"

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cstring>
#include <thread>

#include "handle.h"

namespace zoetra {
namespace {

// The automatic choice: at most this many threads, and only for frames
// that take far longer to decode than handing them between threads.
constexpr uint32_t kMostAutomaticThreads = 8;
// 65,536 pixels, as in a 256 x 256 frame; the largest frame after the first is held against it.
constexpr uint64_t kLeastPixelsForWorkers = 64 * 1024;

// The cores this process may run on (a taskset or a container's share),
// not only those the machine has.
uint32_t usable_cores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<uint32_t>(count);
  }
#elif defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    uint32_t count = 0;
    // Each step clears the lowest set bit, so a mask of binary 1011 counts 3 cores.
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

uint32_t workers_for(const ApngHandle &handle, int32_t threads) {
  const FrameIndex &index = handle.index;
  if (threads == 1 || !handle.input.can_share() || index.count < 2) return 0;
  // The host's thread counts as one, so 4 threads means 3 workers. An explicit number skips the
  // tests of frame size and cores below.
  if (threads > 1) return static_cast<uint32_t>(threads - 1);
  uint64_t largest = 0;
  // Starts at 1 because the handle decodes the first frame itself.
  for (uint32_t i = 1; i < index.count; ++i) {
    const uint64_t pixels = uint64_t{index.frames[i].rect.width} * index.frames[i].rect.height;
    if (pixels > largest) largest = pixels;
  }
  const uint32_t cores = usable_cores();
  const uint32_t wanted = cores < kMostAutomaticThreads ? cores : kMostAutomaticThreads;
  // With large enough frames, 4 cores give 3 workers, 16 cores give 7, and a single core none.
  return largest >= kLeastPixelsForWorkers && wanted > 1 ? wanted - 1 : 0;
}

// The workers' object, charged to the handle's budget (its destructor
// refunds it); false without memory for it.
bool make_workers(ApngHandle &handle, uint32_t workers) {
  if (!handle.budget.charge(sizeof(FrameWorkers))) return false;
  handle.workers.reset(new (std::nothrow) FrameWorkers(workers, handle.budget));
  if (!handle.workers) handle.budget.refund(sizeof(FrameWorkers));
  return handle.workers != nullptr;
}

}  // namespace

void start_workers(ApngHandle &handle, int32_t threads) {
  const uint32_t workers = workers_for(handle, threads);
  if (workers == 0) return;
  // Nothing of the workers' is charged before everything one thread needs
  // is held, so that a limit one thread opens under opens with workers or
  // without. The handle's reader stands part-way through the input: the
  // prologue is read through an input of its own.
  Input header;
  const bool started =
      header.open_like(handle.input, handle.budget) == ZOETRA_OK &&
      make_worker_prologue(header, handle.index, handle.budget, handle.prologue) &&
      make_workers(handle, workers) &&
      handle.workers->start(handle.input, handle.index, handle.prologue,
                            static_cast<uint32_t>(handle.layout.frameCount), handle.layout.pixels,
                            static_cast<uint32_t>(handle.layout.pixelBytes), handle.bgraOutput);
  if (!started) {
    handle.workers.reset();
    handle.prologue = WorkerPrologue{};
    // Decoding on one thread instead is no failure of the handle's.
    handle.budget.forget_refusal();
    return;
  }
  place_workers(handle, 0);
}

void place_workers(ApngHandle &handle, uint32_t frame) {
  if (!handle.workers) return;
  // With 10 frames, a handle before frame 8 sends the workers to 9; before frame 9 nothing is left
  // for them.
  if (frame + 1 < static_cast<uint32_t>(handle.layout.frameCount)) {
    handle.workers->restart_at(frame + 1);
  } else {
    handle.workers->pause();
  }
}

void pause_workers(ApngHandle &handle) {
  if (handle.workers) handle.workers->pause();
}

void check_workers_after_indexing(ApngHandle &handle) {
  if (!handle.workers) return;
  WorkerPrologue now;
  const WorkerPrologue &before = handle.prologue;
  // The lengths are compared before the bytes, so memcmp never runs past the shorter header.
  const bool same = make_worker_prologue(handle.input, handle.index, handle.budget, now) &&
                    now.width == before.width && now.height == before.height &&
                    now.headerBytes == before.headerBytes &&
                    std::memcmp(now.header.get(), before.header.get(), now.headerBytes) == 0;
  if (!same) {
    handle.workers.reset();
    handle.prologue = WorkerPrologue{};
    handle.budget.forget_refusal();
  }
}

void exchange_red_blue_in_workers(ApngHandle &handle) {
  if (handle.workers) handle.workers->exchange_red_blue();
}

bool decoded_ahead(const ApngHandle &handle, uint32_t frame) {
  return handle.workers && handle.workers->decodes(frame);
}

bool control_read_by_handle(const ApngHandle &handle, uint32_t frame) {
  // No worker decoded the frame before the workers' first, so none has read up to its control.
  // first() is reached only when decoded_ahead() has found workers.
  return !decoded_ahead(handle, frame) || frame == handle.workers->first();
}

bool read_before(ApngHandle &handle, uint32_t frame) {
  // Needs a frame above 0, or the subtraction wraps round.
  return handle.workers->read_after(frame - 1, handle.trace);
}

const uint8_t *decoded_pixels(ApngHandle &handle, uint32_t frame, FrameRect rect) {
  DecodedFrame *decoded = handle.workers->decoded(frame, handle.trace);
  if (decoded == nullptr) return nullptr;
  if (decoded->bgr != handle.bgraOutput) {
    const auto pixelBytes = static_cast<uint32_t>(handle.layout.pixelBytes);
    swap_red_blue(decoded->pixels, std::size_t{rect.width} * rect.height * pixelBytes, pixelBytes);
    decoded->bgr = handle.bgraOutput;
  }
  return decoded->pixels;
}

}  // namespace zoetra
