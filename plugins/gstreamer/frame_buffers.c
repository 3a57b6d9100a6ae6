#include "frame_buffers.h"

void zoetra_frame_buffers_clear(ZoetraFrameBuffers *buffers) {
  for (gsize i = 0; i < ZOETRA_KEPT_BUFFERS; i++) gst_clear_buffer(&buffers->kept[i].buffer);
  memset(buffers, 0, sizeof *buffers);
}

void zoetra_frame_buffers_record(ZoetraFrameBuffers *buffers, ZoetraRect changed) {
  buffers->frames++;
  buffers->changes[buffers->frames % ZOETRA_CHANGE_HISTORY] = changed;
}

/* What changed after `frame` up to the last one recorded. */
static void changed_since(const ZoetraFrameBuffers *buffers, guint64 frame, ZoetraRect whole,
                          ZoetraStale *stale) {
  stale->count = 0;
  if (frame == 0 || buffers->frames - frame >= ZOETRA_CHANGE_HISTORY) {
    stale->areas[stale->count++] = whole;
    return;
  }
  for (guint64 n = frame + 1; n <= buffers->frames; n++)
    stale->areas[stale->count++] = buffers->changes[n % ZOETRA_CHANGE_HISTORY];
}

GstFlowReturn zoetra_frame_buffers_take(ZoetraFrameBuffers *buffers, GstBufferPool *pool,
                                        ZoetraRect whole, GstBuffer **buffer, ZoetraStale *stale) {
  /* The writable kept buffer whose frame is the latest needs the least. */
  ZoetraKeptBuffer *reuse = NULL;
  for (gsize i = 0; i < ZOETRA_KEPT_BUFFERS; i++) {
    ZoetraKeptBuffer *k = &buffers->kept[i];
    if (k->buffer != NULL && gst_buffer_is_writable(k->buffer) &&
        (reuse == NULL || k->frame > reuse->frame))
      reuse = k;
  }
  if (reuse != NULL) {
    changed_since(buffers, reuse->frame, whole, stale);
  } else {
    /* Every kept buffer is still downstream: a new one takes the place of
     * the oldest, or of an empty place. */
    reuse = &buffers->kept[0];
    for (gsize i = 1; i < ZOETRA_KEPT_BUFFERS; i++)
      if (buffers->kept[i].buffer == NULL ||
          (reuse->buffer != NULL && buffers->kept[i].frame < reuse->frame))
        reuse = &buffers->kept[i];
    GstBuffer *fresh = NULL;
    GstBufferPoolAcquireParams dont_wait = {.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT};
    GstFlowReturn ret = gst_buffer_pool_acquire_buffer(pool, &fresh, &dont_wait);
    if (ret == GST_FLOW_EOS) {
      /* The pool is empty and at its most: the buffers kept here may be all
       * it has. Let them go back to it once downstream is done, and wait. */
      for (gsize i = 0; i < ZOETRA_KEPT_BUFFERS; i++) gst_clear_buffer(&buffers->kept[i].buffer);
      ret = gst_buffer_pool_acquire_buffer(pool, &fresh, NULL);
    }
    if (ret != GST_FLOW_OK) return ret;
    gst_clear_buffer(&reuse->buffer);
    reuse->buffer = fresh;
    changed_since(buffers, 0, whole, stale);
  }
  reuse->frame = buffers->frames;
  *buffer = reuse->buffer;
  return GST_FLOW_OK;
}

void zoetra_frame_buffers_forget(ZoetraFrameBuffers *buffers, GstBuffer *buffer) {
  for (gsize i = 0; i < ZOETRA_KEPT_BUFFERS; i++)
    if (buffers->kept[i].buffer == buffer) buffers->kept[i].frame = 0;
}
