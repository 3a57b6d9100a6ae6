#include "timing.h"

#include <cstdint>

namespace zoetra {

int64_t delay_microseconds(uint16_t num, uint16_t den) {
  const int64_t denominator = den == 0 ? 100 : den;
  return static_cast<int64_t>(num) * 1000000 / denominator;
}

int64_t frame_time_stamp(int32_t frames_read, int64_t frame_duration, int64_t delay_sum) {
  if (frame_duration <= 0) return delay_sum;
  // Saturates rather than overflows for durations no file could reach.
  if (frame_duration > INT64_MAX / (frames_read > 0 ? frames_read : 1)) return INT64_MAX;
  return frames_read * frame_duration;
}

}  // namespace zoetra
