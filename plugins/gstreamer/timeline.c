#include "timeline.h"

gboolean zoetra_timeline_init(ZoetraTimeline *timeline, const ApngHandle *handle) {
  const int32_t frames = apiApngGetFrames(handle);
  const int32_t loops = apiApngGetLoopCount(handle);
  if (frames <= 0 || loops < 0) return FALSE;
  GstClockTime *starts = g_new(GstClockTime, (gsize)frames + 1);
  starts[0] = 0;
  for (int32_t i = 0; i < frames; i++) {
    const int64_t delay = apiApngGetFrameDelay(handle, i);
    if (delay < 0) {
      g_free(starts);
      return FALSE;
    }
    starts[i + 1] = starts[i] + (GstClockTime)delay * GST_USECOND;
  }
  timeline->frames = frames;
  timeline->starts = starts;
  timeline->loop_count = (guint)loops;
  return TRUE;
}

void zoetra_timeline_clear(ZoetraTimeline *timeline) {
  g_clear_pointer(&timeline->starts, g_free);
  timeline->frames = 0;
  timeline->loop_count = 0;
}

GstClockTime zoetra_timeline_pass_duration(const ZoetraTimeline *timeline) {
  return timeline->starts[timeline->frames];
}

gint zoetra_timeline_frame_at(const ZoetraTimeline *timeline, GstClockTime time) {
  if (time == 0) return 0;
  /* The first frame that ends after `time`; ends never decrease. */
  gint low = 0, high = timeline->frames;
  while (low < high) {
    const gint middle = low + (high - low) / 2;
    if (timeline->starts[middle + 1] > time)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}
