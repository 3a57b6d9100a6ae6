/* The output buffers the element reuses, and what each still holds.
 *
 * Each frame is the whole picture, and most frames change a small part of
 * it, so a buffer that held an earlier frame needs only what changed since.
 * The element keeps its own reference to the few buffers it reuses: while
 * it holds one, downstream never sees the buffer writable and copies before
 * writing into it, so its bytes stay what the element wrote. A kept buffer
 * is reused once it is writable again, that is once downstream is done
 * with it; until then another comes from the pool. */
#ifndef ZOETRA_GST_FRAME_BUFFERS_H
#define ZOETRA_GST_FRAME_BUFFERS_H

#include <gst/gst.h>

#include "picture.h"

G_BEGIN_DECLS

/* A sink keeps the frame on screen and a queue a few more: three cycle. */
#define ZOETRA_KEPT_BUFFERS 3
/* Frames whose changes are remembered; a buffer older than that is
 * written whole. */
#define ZOETRA_CHANGE_HISTORY 64

typedef struct {
  GstBuffer *buffer;
  guint64 frame; /* the frame it holds, counted from 1; 0 for none */
} ZoetraKeptBuffer;

/* What of a buffer must be written: the rectangles each frame since its
 * own changed (copying them one by one costs what they cover; a bounding
 * box of distant small changes would cover far more), or the whole canvas. */
typedef struct {
  ZoetraRect areas[ZOETRA_CHANGE_HISTORY];
  guint count;
} ZoetraStale;

typedef struct {
  ZoetraKeptBuffer kept[ZOETRA_KEPT_BUFFERS];
  ZoetraRect changes[ZOETRA_CHANGE_HISTORY]; /* frame n's at n % ZOETRA_CHANGE_HISTORY */
  guint64 frames;                            /* frames recorded */
} ZoetraFrameBuffers;

/* Drops the kept buffers (to their pool once downstream is done too) and
 * forgets every frame. */
void zoetra_frame_buffers_clear(ZoetraFrameBuffers *buffers);

/* A new frame, which changed `changed` of the picture before it. */
void zoetra_frame_buffers_record(ZoetraFrameBuffers *buffers, ZoetraRect changed);

/* A writable buffer for the frame recorded last, kept by `buffers`, and at
 * *stale what of it must be written: what changed since the buffer's own
 * frame, or the whole canvas. The caller writes it, then pushes a
 * reference of its own. */
GstFlowReturn zoetra_frame_buffers_take(ZoetraFrameBuffers *buffers, GstBufferPool *pool,
                                        ZoetraRect whole, GstBuffer **buffer, ZoetraStale *stale);

/* The buffer taken last could not be written: it holds no known frame. */
void zoetra_frame_buffers_forget(ZoetraFrameBuffers *buffers, GstBuffer *buffer);

G_END_DECLS

#endif
