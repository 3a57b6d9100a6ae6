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
  // The time stamp of the last frame decoded, which the end reports again.
  int64_t last_stamp() const { return lastStamp_; }

  // A frame of `delay` was decoded.
  void advance(int64_t delay) {
    ++next_;
    delays_ += delay;
  }
  // The time stamp of the frame just decoded: a fixed duration per frame when
  // frame_duration > 0, otherwise the file's delays.
  int64_t stamp(int64_t frame_duration);
  // Before `frame`, with the delays before it, as if those frames were decoded.
  void place(int32_t frame, int64_t delays_before) {
    next_ = frame;
    delays_ = delays_before;
    lastStamp_ = delays_before;
  }
  // After a seek the end reports the file's own timeline, whatever timing
  // the reads before it used.
  void keep_file_time() { lastStamp_ = delays_; }

 private:
  int32_t next_ = 0;
  int64_t delays_ = 0;
  int64_t lastStamp_ = 0;
};

}  // namespace zoetra
