// An APNG file opened through the library, its frames delivered into one
// picture. Every library call of the tool goes through here.
#ifndef ZOETRA_TOOL_ANIMATION_H
#define ZOETRA_TOOL_ANIMATION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zoetra.h"

namespace zoetra_tool {

struct HandleClose {
  void operator()(ApngHandle *h) const noexcept { apiApngClose(h); }
};
using Handle = std::unique_ptr<ApngHandle, HandleClose>;

class Animation {
 public:
  // Fails with the exit code and the library's reason when the file is
  // refused. `threads` is the open's thread count; `nominalStartTime` its
  // start time: 88,000 us a frame. With `trace`, the library's trace lines
  // go to standard output.
  Animation(const std::string &path, int32_t threads, int64_t nominalStartTime, bool trace);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  int32_t channels() const { return pitch_ / width_; }
  int32_t frames() const { return frames_; }
  // Frames left after those skipped to reach the start time.
  int32_t remaining() const { return frames_ - skipped_; }
  const uint8_t *picture() const { return picture_.get(); }
  void deliver_bgra();
  // The file's own timeline: the sum of its delays, its play count (0:
  // forever).
  int64_t duration() const { return apiApngGetDuration(handle_.get()); }
  int32_t loop_count() const { return apiApngGetLoopCount(handle_.get()); }
  // Positions the animation on the file's timeline at `time` (more than 0):
  // the next frame is the one on screen then. Fails past the last frame.
  void seek(int64_t time);

  // The next frame into picture(); false once every frame was delivered.
  bool next(int64_t frameDuration, int64_t &pts);
  // The next frame decoded, not copied out (the library's own picture);
  // false once every frame was delivered.
  bool decode_next();

 private:
  // A read's result: true for a frame, false at the end; fails on damage.
  bool delivered(int32_t result);

  std::string path_;
  bool trace_;
  Handle handle_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t pitch_ = 0;
  int32_t frames_ = 0;
  int32_t skipped_ = 0;
  int32_t delivered_ = 0;
  std::size_t pictureBytes_ = 0;
  std::unique_ptr<uint8_t[]> picture_;
};

}  // namespace zoetra_tool

#endif
