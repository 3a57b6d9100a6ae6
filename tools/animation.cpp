/*
 * Wraps one opened APNG: status codes from the library go in, and frames or failures with an exit
 * code come out. The constructor opens the file, takes its geometry and allocates the picture, and
 * seek can then move the position before the first read. Both read methods end in delivered, which
 * alone counts frames and tells the end from damage. skipped_ and delivered_ together give the
 * number of the frame named in an error.
 */
#include "animation.h"

#include <cstdio>
#include <new>

#include "progress.h"
#include "tool.h"

namespace zoetra_tool {

namespace {

// The exit code that tells a refusal's kind; the library's text tells the
// rest.
int exit_code_for(int32_t status) {
  switch (status) {
    case ZOETRA_OPEN_FILE_MISSING:
    case ZOETRA_OPEN_FILE_UNREADABLE: return kExitMissing;
    case ZOETRA_OPEN_NOT_PNG: return kExitNotPng;
    case ZOETRA_OPEN_STILL_PNG: return kExitStill;
    case ZOETRA_OPEN_START_PAST_END: return kExitPastEnd;
    case ZOETRA_OPEN_OUT_OF_MEMORY: return kExitMemory;
    case ZOETRA_OPEN_OVER_PIXEL_LIMIT:
    case ZOETRA_OPEN_OVER_FRAME_LIMIT:
    case ZOETRA_OPEN_OVER_BYTE_LIMIT: return kExitLimit;
    // Any status not listed, a new one of the library's included, is reported as a damaged file.
    default: return kExitDamaged;
  }
}

struct SkipState {
  Progress *progress;
  int32_t skipped;
};

// Takes each poll as one more skipped frame. It returns 0 every time, so it counts and shows
// progress but does not ask to stop.
int32_t ZOETRA_CALL poll_progress(void *context) {
  auto *state = static_cast<SkipState *>(context);
  state->skipped += 1;
  state->progress->before_frame();
  // Other callers pass a total here; 0 stands in because the number of frames to skip is not known
  // in advance.
  state->progress->show(state->skipped, 0);
  return 0;
}

// --trace: the library's lines on standard output, as apiApngLoad prints
// them; libpng's own texts on standard error.
void ZOETRA_CALL print_trace(void *, int32_t kind, const char *text) {
  if (kind == ZOETRA_TRACE_PNG_WARNING || kind == ZOETRA_TRACE_PNG_ERROR) {
    std::fprintf(stderr, "libpng %s: %s\n", kind == ZOETRA_TRACE_PNG_ERROR ? "error" : "warning",
                 text);
  } else {
    std::printf("%s\n", text);
  }
}

}  // namespace

Animation::Animation(const std::string &path, int32_t threads, int64_t nominalStartTime, bool trace)
    : path_(path), trace_(trace) {
  Progress progress("skipping to the start time, frame", trace);
  SkipState state{&progress, 0};
  ApngOpenOptions options;
  // Has to run before the fields are set, since it fills in the whole structure.
  apiApngInitOptions(&options, sizeof options);
  options.path = path.c_str();
  options.threads = threads;
  options.startTime = nominalStartTime;
  options.stopCallback = poll_progress;
  options.stopContext = &state;
  if (trace) options.trace = print_trace;
  ApngHandle *opened = nullptr;
  const int32_t status = apiApngOpen(&options, &opened);
  progress.clear();
  if (status != ZOETRA_OK) fail(exit_code_for(status), path + ": " + apiApngStatusText(status));
  // From here on the handle has an owner, so a failure further down the constructor still closes
  // it.
  handle_.reset(opened);
  skipped_ = state.skipped;
  width_ = apiApngGetWidth(handle_.get());
  height_ = apiApngGetHeight(handle_.get());
  pitch_ = apiApngGetPitch(handle_.get());
  frames_ = apiApngGetFrames(handle_.get());
  // Left uninitialised: a file may claim a large picture, and only the pages
  // the frames write should cost memory.
  pictureBytes_ = static_cast<std::size_t>(pitch_) * static_cast<std::size_t>(height_);
  // The nothrow form gives null instead of throwing, so that running out of memory ends in the
  // tool's own message and exit code.
  picture_.reset(new (std::nothrow) uint8_t[pictureBytes_]);
  if (!picture_) {
    fail(kExitMemory, path + ": not enough memory for its " + std::to_string(width_) + " x " +
                          std::to_string(height_) + " picture");
  }
}

void Animation::deliver_bgra() { apiApngSetBGRAFormat(handle_.get()); }

void Animation::seek(int64_t time) {
  // A file cut short knows the delays of the frames before the cut only;
  // decoding towards its end finds the damage.
  const int64_t end = duration();
  // A negative delay for the last frame means the timeline is not known to its end, so duration()
  // cannot be used to refuse a time.
  const bool wholeTimeline = apiApngGetFrameDelay(handle_.get(), frames_ - 1) >= 0;
  // The end itself is refused too: with delays adding up to 1,000,000 us, 999,999 is accepted and
  // 1,000,000 is not.
  if (wholeTimeline && time >= end) {
    fail(kExitPastEnd, path_ + ": the start time " + std::to_string(time) +
                           " us lies at or beyond the end of its last frame (" +
                           std::to_string(end) + " us by the file's delays)");
  }
  Progress progress("seeking to the start time, frame", trace_);
  SkipState state{&progress, 0};
  const int32_t result = apiApngSeekTime(handle_.get(), time, &state, poll_progress);
  progress.clear();
  if (result != ZOETRA_OK) {
    fail(kExitDamaged, path_ + ": damaged animation: frame " + std::to_string(state.skipped) +
                           " before the start time cannot be decoded");
  }
  // Replaces the count from the open. delivered_ is not reset, so seek belongs before the first
  // read, or later error messages would name the wrong frame.
  skipped_ = state.skipped;
}

bool Animation::next(int64_t frameDuration, int64_t &pts) {
  auto size = static_cast<int32_t>(pictureBytes_);
  return delivered(apiApngReadNextFrame(handle_.get(), picture_.get(), &size, &pts, frameDuration));
}

// Drops the pixel pointer and the time stamp and leaves picture() untouched; only the count moves
// on.
bool Animation::decode_next() {
  const uint8_t *pixels = nullptr;
  int64_t pts = 0;
  return delivered(apiApngReadNextFrameView(handle_.get(), &pixels, &pts, 0));
}

bool Animation::delivered(int32_t result) {
  if (result == ZOETRA_OK) {
    ++delivered_;
    return true;
  }
  if (result == ZOETRA_END) return false;
  // Frames are numbered from 1 in the whole file: with 3 skipped and 2 delivered, the one that
  // fails is frame 6.
  fail(kExitDamaged, path_ + ": damaged animation: frame " +
                         std::to_string(skipped_ + delivered_ + 1) + " of " +
                         std::to_string(frames_) + " cannot be decoded (" +
                         std::to_string(delivered_) + " delivered before it)");
}

}  // namespace zoetra_tool
