// Frame time stamps, in microseconds.
#pragma once

#include <cstdint>

namespace zoetra {

// The duration the library gives frames when it times them itself.
constexpr int64_t kNominalFrameDuration = 88000;

// A frame delay of num/den seconds in microseconds, truncated; a denominator
// of 0 means hundredths of a second.
int64_t delay_microseconds(uint16_t num, uint16_t den);

// The time stamp of the frame that brought frames_read to its value: a fixed
// duration per frame when frame_duration > 0, otherwise the file's delays.
int64_t frame_time_stamp(int32_t frames_read, int64_t frame_duration, int64_t delay_sum);

}  // namespace zoetra
