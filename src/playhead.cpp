/*
 * Stamps the frame just decoded, so advance must come before stamp.
 */
#include "playhead.h"

#include "timing.h"

namespace zoetra {

int64_t Playhead::stamp(int64_t frame_duration) const {
  return frame_time_stamp(next_, frame_duration, delays_);
}

}  // namespace zoetra
