/* The file's time line in GStreamer's terms: nanoseconds that saturate at
 * the largest time GStreamer carries instead of wrapping, passes of a
 * looping file, and the frame on screen at a time. Nothing here is sized
 * by the file: the frames' delays are asked of the library as needed. */
#ifndef ZOETRA_GST_TIMELINE_H
#define ZOETRA_GST_TIMELINE_H

#include <gst/gst.h>
#include <zoetra.h>

G_BEGIN_DECLS

/* Queries and seeks carry times as gint64: a time beyond this one cannot
 * be told to anyone. */
#define ZOETRA_TIME_MAX ((GstClockTime)G_MAXINT64)

/* The library's microseconds in nanoseconds, saturated. */
GstClockTime zoetra_time_from_us(int64_t us);
GstClockTime zoetra_time_add(GstClockTime a, GstClockTime b);
GstClockTime zoetra_time_times(GstClockTime a, guint64 n);

/* What the element plays of a file whose one pass lasts `pass`: one pass,
 * or with looping on the file's loop count of passes, GST_CLOCK_TIME_NONE
 * for a file that loops forever. */
GstClockTime zoetra_time_played(GstClockTime pass, gboolean loop, guint loop_count);

/* The index of the frame on screen at `us` into a pass (a frame with no
 * delay never is): 0 from the start, else the first whose end lies past
 * `us`, from the delays the library knows; the count of those frames when
 * `us` lies past them all. */
gint zoetra_frame_on_screen_at(const ApngHandle *handle, int64_t us);

G_END_DECLS

#endif
