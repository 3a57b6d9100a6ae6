/*
 * Saturating arithmetic on stream times, and a walk over the frame delays that finds the frame
 * shown at a given moment.
 */
#include "timeline.h"

GstClockTime zoetra_time_from_us(int64_t us) {
  if (us <= 0) return 0;
  return (guint64)us > ZOETRA_TIME_MAX / GST_USECOND ? ZOETRA_TIME_MAX
                                                     : (GstClockTime)us * GST_USECOND;
}

GstClockTime zoetra_time_add(GstClockTime a, GstClockTime b) {
  /* Compares a with the room that b leaves below the maximum, so a sum that would pass it is never
     formed. */
  return a >= ZOETRA_TIME_MAX - MIN(b, ZOETRA_TIME_MAX) ? ZOETRA_TIME_MAX : a + b;
}

GstClockTime zoetra_time_times(GstClockTime a, guint64 n) {
  if (a == 0 || n == 0) return 0;
  return a > ZOETRA_TIME_MAX / n ? ZOETRA_TIME_MAX : a * n;
}

GstClockTime zoetra_time_played(GstClockTime pass, gboolean loop, guint loop_count) {
  if (!loop || pass == 0) return pass;
  return loop_count == 0 ? GST_CLOCK_TIME_NONE : zoetra_time_times(pass, loop_count);
}

gint zoetra_frame_on_screen_at(const ApngHandle *handle, int64_t us) {
  /* As the library seeks: the first frame at the start. */
  if (us <= 0) return 0;
  int64_t end = 0;
  for (gint index = 0;; index++) {
    const int64_t delay = apiApngGetFrameDelay(handle, index);
    if (delay < 0 || delay > G_MAXINT64 - end) return index;
    end += delay;
    /* With delays of 100, 0 and 50, a time of 100 gives index 2: the first two frames both end at
       100, which is not past it. */
    if (end > us) return index;
  }
}
