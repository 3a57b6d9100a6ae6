#include "animation.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "library_trace.h"
#include "progress.h"
#include "tool.h"

namespace zoetra_tool {

namespace {

// Telling files apart, as a host does: the library only says "null".

struct FileClose {
  void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

uint32_t be32(const unsigned char *b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// Fails with the matching exit code unless the file is a PNG whose
// animation control chunk comes before its image data.
void check_is_apng(const std::string &path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (errno == ENOENT) fail(kExitMissing, path + ": no such file");
    fail(kExitMissing, path + ": cannot open: " + std::strerror(errno));
  }
  unsigned char signature[8];
  const std::size_t got = std::fread(signature, 1, sizeof signature, file.get());
  if (std::ferror(file.get()) != 0)
    fail(kExitMissing, path + ": cannot read: " + std::strerror(errno));
  if (got == 0) fail(kExitNotPng, path + ": empty file, not a PNG file");
  if (got < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    fail(kExitNotPng, path + ": not a PNG file");
  }
  for (;;) {
    unsigned char head[8];
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head) break;
    const uint32_t length = be32(head);
    if (std::memcmp(head + 4, "acTL", 4) == 0) return;
    if (std::memcmp(head + 4, "IDAT", 4) == 0) {
      fail(kExitStill,
           path + ": a still PNG, not an animation (no acTL chunk before its image data)");
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0 || length > 0x7FFFFFFFU ||
        std::fseek(file.get(), static_cast<long>(length) + 4, SEEK_CUR) != 0) {
      break;
    }
  }
  fail(kExitDamaged, path + ": damaged PNG: it ends before any image data");
}

struct SkipState {
  Progress *progress;
  int32_t skipped;
};

int32_t ZOETRA_CALL poll_progress(void *context) {
  auto *state = static_cast<SkipState *>(context);
  state->skipped += 1;
  state->progress->before_frame();
  state->progress->show(state->skipped, 0);
  return 0;
}

}  // namespace

Animation::Animation(const std::string &path, int64_t nominalStartTime, bool trace)
    : path_(path), trace_(trace) {
  check_is_apng(path);
  {
    Progress progress("skipping to the start time, frame", trace);
    SkipState state{&progress, 0};
    {
      const LibraryTraceGate gate(trace_);
      handle_.reset(apiApngLoad(path.c_str(), nominalStartTime, &state, poll_progress));
    }
    progress.clear();
    if (!handle_) refused(nominalStartTime);
    skipped_ = state.skipped;
  }
  width_ = apiApngGetWidth(handle_.get());
  height_ = apiApngGetHeight(handle_.get());
  pitch_ = apiApngGetPitch(handle_.get());
  frames_ = apiApngGetFrames(handle_.get());
  // Left uninitialised: a file may claim a picture of up to 2 GB, and only
  // the pages the frames write should cost memory.
  pictureBytes_ = static_cast<std::size_t>(pitch_) * static_cast<std::size_t>(height_);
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
  const bool wholeTimeline = apiApngGetFrameDelay(handle_.get(), frames_ - 1) >= 0;
  if (wholeTimeline && time >= end) {
    fail(kExitPastEnd, path_ + ": the start time " + std::to_string(time) +
                           " us lies at or beyond the end of its last frame (" +
                           std::to_string(end) + " us by the file's delays)");
  }
  Progress progress("seeking to the start time, frame", trace_);
  SkipState state{&progress, 0};
  int32_t result = 0;
  {
    const LibraryTraceGate gate(trace_);
    result = apiApngSeekTime(handle_.get(), time, &state, poll_progress);
  }
  progress.clear();
  if (result != ZOETRA_OK) {
    fail(kExitDamaged, path_ + ": damaged animation: frame " + std::to_string(state.skipped) +
                           " before the start time cannot be decoded");
  }
  skipped_ = state.skipped;
}

int64_t Animation::total_time() const {
  const LibraryTraceGate gate(trace_);
  return apiApngGetTotalTime(path_.c_str());
}

bool Animation::next(int64_t frameDuration, int64_t &pts) {
  auto size = static_cast<int32_t>(pictureBytes_);
  int32_t result = 0;
  {
    const LibraryTraceGate gate(trace_);
    result = apiApngReadNextFrame(handle_.get(), picture_.get(), &size, &pts, frameDuration);
  }
  if (result == ZOETRA_OK) {
    ++delivered_;
    return true;
  }
  if (result == ZOETRA_END) return false;
  fail(kExitDamaged, path_ + ": damaged animation: frame " +
                         std::to_string(skipped_ + delivered_ + 1) + " of " +
                         std::to_string(frames_) + " cannot be decoded (" +
                         std::to_string(delivered_) + " delivered before it)");
}

// Why apiApngLoad returned null for a file that looks like an APNG.
void Animation::refused(int64_t startTime) const {
  if (startTime > 0) {
    int64_t frames = -1;
    {
      const LibraryTraceGate gate(trace_);
      const Handle plain(apiApngLoad(path_.c_str(), 0, nullptr, nullptr));
      if (plain) frames = apiApngGetFrames(plain.get());
    }
    if (frames >= 0) {
      if (frames * kNominalFrameDuration < startTime) {
        fail(kExitPastEnd, path_ + ": the start time " + std::to_string(startTime) +
                               " us lies beyond its last frame (" + std::to_string(frames) +
                               " frames at 88000 us)");
      }
      fail(kExitDamaged,
           path_ + ": damaged animation: a frame before the start time cannot be decoded");
    }
  }
  fail(kExitDamaged, path_ +
                         ": damaged or unsupported APNG: the decoder refused it at open (a damaged "
                         "header, or animation chunks that break the APNG layout)");
}

}  // namespace zoetra_tool
