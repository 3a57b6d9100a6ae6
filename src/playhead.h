// Where a handle stands among the file's frames, and the time stamps so far.
#pragma once

#include <cstdint>

namespace zoetra {

class Playhead {
 public:
  // The frame the next read decodes: the frames decoded since open or
  // rewind (or a resume point's seek, which counts those before it).
  int32_t next() const { return next_; }
  // The file's delays of the frames before next(), microseconds.
  int64_t delays() const { return delays_; }

  // A frame of `delay` was decoded.
  void advance(int64_t delay) {
    ++next_;
    delays_ += delay;
  }
  // The time stamp of the frame just decoded, where its time ends: a fixed
  // duration per frame when frame_duration > 0, otherwise the file's delays.
  int64_t stamp(int64_t frame_duration) const;
  // Before `frame`, with the delays before it, as if those frames were decoded.
  void place(int32_t frame, int64_t delays_before) {
    next_ = frame;
    delays_ = delays_before;
  }

 private:
  int32_t next_ = 0;
  int64_t delays_ = 0;
};

}  // namespace zoetra
