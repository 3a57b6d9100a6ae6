/*
 * Checks frame delays given as fractions of a second, and the time stamps built from them or from
 * a fixed duration.
 */
#include <gtest/gtest.h>

#include "timing.h"

namespace {

struct DelayCase {
  uint16_t num;
  uint16_t den;
  int64_t microseconds;
};

TEST(Timing, DelayInMicroseconds) {
  // A zero denominator counts as 100: 5/0 gives 5 * 1000000 / 100 = 50000. 65535/1 needs a result
  // wider than 32 bits.
  const DelayCase cases[] = {
      {1, 10, 100000}, {1, 3, 333333}, {0, 10, 0},          {5, 0, 50000},
      {65535, 65535, 1000000}, {65535, 1, 65535000000}, {1, 65535, 15},
  };
  for (const DelayCase &c : cases) {
    EXPECT_EQ(zoetra::delay_microseconds(c.num, c.den), c.microseconds) << c.num << "/" << c.den;
  }
}

TEST(Timing, FixedDurationOrDelaySum) {
  EXPECT_EQ(zoetra::frame_time_stamp(3, 40000, 777), 120000);
  EXPECT_EQ(zoetra::frame_time_stamp(3, 0, 777), 777);
  EXPECT_EQ(zoetra::frame_time_stamp(3, -5, 777), 777);
  // Twice INT64_MAX does not fit, so the product stops at the maximum instead of wrapping.
  EXPECT_EQ(zoetra::frame_time_stamp(2, INT64_MAX, 0), INT64_MAX);
}

}  // namespace
