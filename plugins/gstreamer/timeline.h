/* A file's frames on the time line: when each frame goes on screen, how long
 * one pass lasts, how many passes the file asks for. Times in nanoseconds. */
#ifndef ZOETRA_GST_TIMELINE_H
#define ZOETRA_GST_TIMELINE_H

#include <gst/gst.h>
#include <zoetra.h>

G_BEGIN_DECLS

typedef struct {
  gint frames;
  /* frames + 1 entries: frame i is on screen from starts[i] up to
   * starts[i + 1]; starts[frames] is one pass's duration. */
  GstClockTime *starts;
  guint loop_count; /* 0 = forever */
} ZoetraTimeline;

/* From the handle's frame delays; FALSE if the handle reports none. */
gboolean zoetra_timeline_init(ZoetraTimeline *timeline, const ApngHandle *handle);
void zoetra_timeline_clear(ZoetraTimeline *timeline);

GstClockTime zoetra_timeline_pass_duration(const ZoetraTimeline *timeline);

/* The frame on screen at `time` into a pass (frames with no delay are never
 * on screen); 0 for time 0, `frames` from the pass's end on. */
gint zoetra_timeline_frame_at(const ZoetraTimeline *timeline, GstClockTime time);

G_END_DECLS

#endif
