/**
 * SECTION:element-zoetradec
 * @title: zoetradec
 * @short_description: plays animated PNG (APNG) files through Zoetra
 *
 * zoetradec takes a whole APNG file and plays it as raw video: each buffer
 * is the whole picture as it stands after one frame, its time stamp the sum
 * of the file's delays before it, its duration the frame's own delay.
 *
 * GstVideoDecoder fits codecs whose input buffers map to output frames and
 * leaves seeking to upstream. An APNG file is one input that yields a whole
 * time line, and seeking happens inside the decoded file, so this element
 * works like a demuxer instead: the library reads the file through
 * gst_pad_pull_range where upstream allows it (nothing is copied), or the
 * element collects the pushed bytes, checking them as they arrive, and the
 * library reads them in memory; a streaming task of its own pushes the
 * frames from a source pad it adds once the file is open; it answers
 * duration queries and handles seeks itself.
 *
 * Files that claim a huge canvas or frame count, or need more memory, are
 * refused at open by the library's limits: the #GstZoetraDec:max-pixels,
 * #GstZoetraDec:max-frames and #GstZoetraDec:max-bytes properties raise
 * them. A file cut short plays its complete frames, then fails with an
 * error that names the frame. The library's trace lines and libpng's texts
 * go to the zoetradec debug category, never to the application's output.
 *
 * ## Example launch lines
 * |[
 * gst-launch-1.0 filesrc location=anim.png ! zoetradec ! videoconvert ! autovideosink
 * gst-launch-1.0 filesrc location=anim.png ! zoetradec loop=true ! videoconvert ! autovideosink
 * cat big.png | gst-launch-1.0 fdsrc ! zoetradec max-pixels=0 max-bytes=0 ! fakesink
 * gst-launch-1.0 filesrc location=big.png ! zoetradec n-threads=0 ! videoconvert ! autovideosink
 * ]|
 */
#include "zoetradec.h"

#include <gst/video/video.h>
#include <zoetra.h>

#include "apng_typefind.h"
#include "collector.h"
#include "frame_buffers.h"
#include "picture.h"
#include "timeline.h"

GST_DEBUG_CATEGORY_STATIC(zoetradec_debug);
#define GST_CAT_DEFAULT zoetradec_debug

struct _GstZoetraDec {
  GstElement parent;
  GstPad *sinkpad;
  GstPad *srcpad;

  /* The file's bytes. In push mode `collector` gathers them and `file`
   * holds the whole file from the moment it is complete until the handle
   * is closed (the library reads the bytes in place). In pull mode the
   * library reads through the callbacks below from `pull_offset`. */
  gboolean pull_mode;
  ZoetraCollector collector;
  GBytes *file;
  gboolean file_complete;
  guint64 pull_offset;
  GstFlowReturn pull_flow; /* why the last pull failed */

  /* Streaming state, used by the task and under the sink pad's stream lock. */
  ApngHandle *handle;
  ZoetraPicture picture;
  gint declared_frames;
  GstVideoInfo info;
  GstBufferPool *pool;
  ZoetraFrameBuffers buffers;
  gboolean negotiated;
  gboolean renegotiated_frame; /* the next frame is delivered again after a refusal */
  int32_t pixels;              /* the handle's layout, the negotiated format's */
  gint next_frame;             /* the index of the frame the next read delivers */
  int64_t next_start;          /* a time (us) at which it is on screen: where to seek for it */
  guint64 frames_played;       /* frames pushed since the file was opened */
  guint64 pass;                /* passes played before the current one, when looping */
  GstSegment segment;
  gboolean seek_pending;
  gboolean need_segment;
  GstTagList *pending_tags;
  gboolean discont;
  guint32 segment_seqnum;
  gboolean error_posted;

  /* Under the object lock: read by queries and the properties. */
  gboolean loop;
  guint64 max_pixels;
  guint max_frames;
  guint64 max_bytes;
  guint n_threads;
  gboolean timeline_known;
  GstClockTime pass_duration;
  guint loop_count;
};

enum { PROP_0, PROP_LOOP, PROP_MAX_PIXELS, PROP_MAX_FRAMES, PROP_MAX_BYTES, PROP_N_THREADS };

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(ZOETRA_APNG_MEDIA_TYPE));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("video/x-raw, format = (string) { " ZOETRA_GST_FORMAT_RGBA16_NAME
                    ", RGBA, BGRA }, width = (int) [ 1, MAX ], height = (int) [ 1, MAX ], "
                    "framerate = (fraction) 0/1"));

#define gst_zoetra_dec_parent_class parent_class
G_DEFINE_TYPE(GstZoetraDec, gst_zoetra_dec, GST_TYPE_ELEMENT);
GST_ELEMENT_REGISTER_DEFINE(zoetradec, "zoetradec", GST_RANK_PRIMARY, GST_TYPE_ZOETRA_DEC);

static void gst_zoetra_dec_loop(gpointer user_data);

/* Every error the element posts goes through here, once. */
#define gst_zoetra_dec_post_error(self, domain, code, text, debug) \
  G_STMT_START {                                                   \
    GST_ELEMENT_ERROR((self), domain, code, text, debug);          \
    (self)->error_posted = TRUE;                                   \
  }                                                                \
  G_STMT_END

/* ---- limits -------------------------------------------------------------- */

typedef struct {
  guint64 pixels;
  guint frames;
  guint64 bytes;
  guint threads;
} ZoetraLimits;

static ZoetraLimits gst_zoetra_dec_limits(GstZoetraDec *self) {
  GST_OBJECT_LOCK(self);
  const ZoetraLimits limits = {self->max_pixels, self->max_frames, self->max_bytes,
                               self->n_threads};
  GST_OBJECT_UNLOCK(self);
  return limits;
}

/* The property that raises the limit a status refers to, for its message. */
static const gchar *gst_zoetra_dec_limit_property(int32_t status) {
  switch (status) {
    case ZOETRA_OPEN_OVER_PIXEL_LIMIT: return "max-pixels";
    case ZOETRA_OPEN_OVER_FRAME_LIMIT: return "max-frames";
    case ZOETRA_OPEN_OVER_BYTE_LIMIT:
    case ZOETRA_OPEN_STREAM_OVER_LIMIT: return "max-bytes";
    default: return NULL;
  }
}

/* ---- the file's bytes in push mode --------------------------------------- */

static void gst_zoetra_dec_file_complete(GstZoetraDec *self) {
  self->file = zoetra_collector_take(&self->collector);
  self->file_complete = TRUE;
  GST_DEBUG_OBJECT(self, "collected the whole file, %" G_GSIZE_FORMAT " bytes",
                   g_bytes_get_size(self->file));
  gst_pad_start_task(self->sinkpad, gst_zoetra_dec_loop, self, NULL);
}

static GstFlowReturn gst_zoetra_dec_sink_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer) {
  (void)pad;
  GstZoetraDec *self = GST_ZOETRA_DEC(parent);
  if (self->file_complete) {
    /* Bytes after IEND or EOS belong to no file. */
    gst_buffer_unref(buffer);
    return GST_FLOW_EOS;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    gst_buffer_unref(buffer);
    gst_zoetra_dec_post_error(self, RESOURCE, READ, (NULL), ("cannot map an input buffer"));
    return GST_FLOW_ERROR;
  }
  const guint64 limit = gst_zoetra_dec_limits(self).bytes;
  const ZoetraCollectResult result =
      zoetra_collector_add(&self->collector, map.data, map.size, limit);
  gst_buffer_unmap(buffer, &map);
  gst_buffer_unref(buffer);

  switch (result) {
    case ZOETRA_COLLECT_MORE: return GST_FLOW_OK;
    case ZOETRA_COLLECT_COMPLETE:
      /* Upstream may stop: the file ended with its IEND. */
      gst_zoetra_dec_file_complete(self);
      return GST_FLOW_EOS;
    case ZOETRA_COLLECT_NOT_APNG: {
      const int32_t status = zoetra_collector_refusal(&self->collector);
      gst_zoetra_dec_post_error(self, STREAM, WRONG_TYPE,
                                ("Zoetra cannot play this file: %s.", apiApngStatusText(status)),
                                ("refused from its first bytes, status %d", status));
      return GST_FLOW_ERROR;
    }
    case ZOETRA_COLLECT_OVER_LIMIT:
    default:
      gst_zoetra_dec_post_error(self, STREAM, FAILED,
                                ("The stream is larger than %" G_GUINT64_FORMAT
                                 " bytes, the most the decoder holds (its max-bytes property).",
                                 limit == 0 || limit > G_MAXUINT ? (guint64)G_MAXUINT : limit),
                                ("no IEND chunk within the limit"));
      return GST_FLOW_ERROR;
  }
}

static gboolean gst_zoetra_dec_sink_event(GstPad *pad, GstObject *parent, GstEvent *event) {
  (void)pad;
  GstZoetraDec *self = GST_ZOETRA_DEC(parent);
  /* Upstream's caps, segments and tags describe bytes; this element makes
   * its own stream of frames. Only the end of the bytes matters: a file
   * without IEND is what arrived, and the library tells what it holds. */
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !self->pull_mode && !self->file_complete &&
      !self->error_posted)
    gst_zoetra_dec_file_complete(self);
  gst_event_unref(event);
  return TRUE;
}

/* ---- the library's stream in pull mode ----------------------------------- */

static int32_t ZOETRA_CALL gst_zoetra_dec_pull_read(void *context, uint8_t *dest, int32_t bytes) {
  GstZoetraDec *self = context;
  GstBuffer *buffer = NULL;
  const GstFlowReturn ret =
      gst_pad_pull_range(self->sinkpad, self->pull_offset, (guint)bytes, &buffer);
  if (ret == GST_FLOW_EOS) return 0;
  if (ret != GST_FLOW_OK) {
    self->pull_flow = ret;
    return -1;
  }
  const gsize got = gst_buffer_extract(buffer, 0, dest, (gsize)bytes);
  gst_buffer_unref(buffer);
  self->pull_offset += got;
  return (int32_t)got;
}

static int32_t ZOETRA_CALL gst_zoetra_dec_pull_seek(void *context, int64_t offset) {
  GstZoetraDec *self = context;
  self->pull_offset = (guint64)offset;
  return 0;
}

static int64_t ZOETRA_CALL gst_zoetra_dec_pull_size(void *context) {
  GstZoetraDec *self = context;
  gint64 size = -1;
  return gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size) ? size : -1;
}

/* The whole file pulled into memory, for the library's worker threads, which
 * read memory or files but not a stream: in pieces, as far as the end or
 * `limit` bytes (0: none). */
static int32_t gst_zoetra_dec_pull_whole(GstZoetraDec *self, guint64 limit) {
  const guint piece = 1 << 20;
  GByteArray *bytes = g_byte_array_new();
  for (guint64 offset = 0;;) {
    GstBuffer *buffer = NULL;
    const GstFlowReturn ret = gst_pad_pull_range(self->sinkpad, offset, piece, &buffer);
    if (ret == GST_FLOW_EOS) break;
    if (ret != GST_FLOW_OK) {
      self->pull_flow = ret;
      g_byte_array_unref(bytes);
      return ZOETRA_OPEN_READ_FAILED;
    }
    GstMapInfo map;
    const gboolean mapped = gst_buffer_map(buffer, &map, GST_MAP_READ);
    if (mapped) {
      g_byte_array_append(bytes, map.data, (guint)map.size);
      offset += map.size;
      gst_buffer_unmap(buffer, &map);
    }
    const gboolean short_piece = !mapped || gst_buffer_get_size(buffer) < piece;
    gst_buffer_unref(buffer);
    if (!mapped) {
      g_byte_array_unref(bytes);
      return ZOETRA_OPEN_READ_FAILED;
    }
    if ((limit != 0 && offset > limit) || offset > G_MAXUINT - piece) {
      g_byte_array_unref(bytes);
      return ZOETRA_OPEN_OVER_BYTE_LIMIT;
    }
    if (short_piece) break;
  }
  GST_DEBUG_OBJECT(self, "pulled the whole file into memory for the decoding threads, %u bytes",
                   bytes->len);
  self->file = g_byte_array_free_to_bytes(bytes);
  return ZOETRA_OK;
}

static gboolean gst_zoetra_dec_sink_activate(GstPad *pad, GstObject *parent) {
  GstQuery *query = gst_query_new_scheduling();
  gboolean pull = FALSE;
  if (gst_pad_peer_query(pad, query))
    pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                    GST_SCHEDULING_FLAG_SEEKABLE);
  gst_query_unref(query);
  GST_ZOETRA_DEC(parent)->pull_mode = pull;
  return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

/* The streaming task runs on the sink pad: from activation in pull mode,
 * once the file is complete in push mode. The file is opened there, not
 * here: decodebin takes an element that fails to start for a missing
 * decoder and drops its message, where an error from the task reaches the
 * application with the library's reason. */
static gboolean gst_zoetra_dec_sink_activate_mode(GstPad *pad, GstObject *parent, GstPadMode mode,
                                                  gboolean active) {
  GstZoetraDec *self = GST_ZOETRA_DEC(parent);
  if (!active) return gst_pad_stop_task(pad);
  if (mode == GST_PAD_MODE_PULL) return gst_pad_start_task(pad, gst_zoetra_dec_loop, self, NULL);
  return mode == GST_PAD_MODE_PUSH;
}

/* ---- opening ------------------------------------------------------------- */

/* The library's trace lines (one a frame) and libpng's own texts. */
static void ZOETRA_CALL gst_zoetra_dec_trace(void *context, int32_t kind, const char *text) {
  GstZoetraDec *self = context;
  if (kind == ZOETRA_TRACE_PNG_WARNING || kind == ZOETRA_TRACE_PNG_ERROR)
    GST_WARNING_OBJECT(self, "libpng: %s", text);
  else
    GST_LOG_OBJECT(self, "%s", text);
}

static int32_t gst_zoetra_dec_open_handle(GstZoetraDec *self) {
  const ZoetraLimits limits = gst_zoetra_dec_limits(self);
  if (self->pull_mode && limits.threads != 1 && self->file == NULL) {
    const int32_t pulled = gst_zoetra_dec_pull_whole(self, limits.bytes);
    if (pulled != ZOETRA_OK) return pulled;
  }
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  if (self->file == NULL) {
    options.read = gst_zoetra_dec_pull_read;
    options.seek = gst_zoetra_dec_pull_seek;
    options.size = gst_zoetra_dec_pull_size;
    options.streamContext = self;
    self->pull_offset = 0;
    self->pull_flow = GST_FLOW_OK;
  } else {
    gsize size = 0;
    options.data = g_bytes_get_data(self->file, &size);
    options.dataSize = size;
  }
  options.trace = gst_zoetra_dec_trace;
  options.traceContext = self;
  options.threads = (int32_t)MIN(limits.threads, (guint)G_MAXINT32);
  options.maxPixels = (int64_t)MIN(limits.pixels, (guint64)G_MAXINT64);
  options.maxFrames = (int32_t)MIN(limits.frames, (guint)G_MAXINT32);
  options.maxBytes = (int64_t)MIN(limits.bytes, (guint64)G_MAXINT64);
  options.pixels = self->pixels;
  return apiApngOpen(&options, &self->handle);
}

static void gst_zoetra_dec_close_handle(GstZoetraDec *self) {
  if (self->handle != NULL) {
    apiApngClose(self->handle);
    self->handle = NULL;
  }
}

/* Where the next read starts: the first frame. */
static void gst_zoetra_dec_at_first_frame(GstZoetraDec *self) {
  self->next_frame = 0;
  self->next_start = 0;
}

static GstFlowReturn gst_zoetra_dec_open_file(GstZoetraDec *self) {
  /* Until negotiation chooses another, the format most downstreams take. */
  self->pixels = ZOETRA_PIXELS_RGBA;
  const int32_t status = gst_zoetra_dec_open_handle(self);
  if (status != ZOETRA_OK) {
    if (self->pull_flow == GST_FLOW_FLUSHING) return GST_FLOW_FLUSHING;
    const gchar *property = gst_zoetra_dec_limit_property(status);
    if (status == ZOETRA_OPEN_NOT_PNG || status == ZOETRA_OPEN_STILL_PNG)
      gst_zoetra_dec_post_error(self, STREAM, WRONG_TYPE,
                                ("Zoetra cannot play this file: %s.", apiApngStatusText(status)),
                                ("apiApngOpen returned %d", status));
    else if (property != NULL)
      gst_zoetra_dec_post_error(self, STREAM, DECODE,
                                ("Zoetra cannot play this file: %s (the element's %s property "
                                 "raises the limit).",
                                 apiApngStatusText(status), property),
                                ("apiApngOpen returned %d", status));
    else
      gst_zoetra_dec_post_error(self, STREAM, DECODE,
                                ("Zoetra cannot play this file: %s.", apiApngStatusText(status)),
                                ("apiApngOpen returned %d", status));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  const int32_t loops = apiApngGetLoopCount(self->handle);
  self->declared_frames = apiApngGetFrames(self->handle);
  if (!zoetra_picture_init(&self->picture, self->handle) || loops < 0 ||
      self->declared_frames <= 0) {
    gst_zoetra_dec_post_error(self, STREAM, DECODE, ("Zoetra reports no usable geometry."), (NULL));
    return GST_FLOW_ERROR;
  }
  gst_zoetra_dec_at_first_frame(self);
  self->frames_played = 0;
  /* The delays the library knows: a file cut short counts the frames it
   * holds. */
  const GstClockTime pass = zoetra_time_from_us(apiApngGetDuration(self->handle));
  GST_OBJECT_LOCK(self);
  self->timeline_known = TRUE;
  self->pass_duration = pass;
  self->loop_count = (guint)loops;
  GST_OBJECT_UNLOCK(self);
  GST_INFO_OBJECT(self,
                  "%dx%d, %d bits a sample, %d frames declared, %" GST_TIME_FORMAT
                  " a pass, loop count %d",
                  self->picture.width, self->picture.height, self->picture.wide ? 16 : 8,
                  self->declared_frames, GST_TIME_ARGS(pass), loops);

  self->pending_tags = gst_tag_list_new(GST_TAG_VIDEO_CODEC, "Animated PNG (APNG)",
                                        ZOETRA_TAG_LOOP_COUNT, (guint)loops, NULL);
  gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
  return GST_FLOW_OK;
}

/* The frame on screen at `us` becomes the next one read, as a seek puts it. */
static void gst_zoetra_dec_at_time(GstZoetraDec *self, int64_t us) {
  self->next_frame = zoetra_frame_on_screen_at(self->handle, us);
  self->next_start = us;
}

/* ---- negotiation --------------------------------------------------------- */

/* A fresh handle in the layout self->pixels, positioned at `us`, for
 * delivering frames again in another format. */
static GstFlowReturn gst_zoetra_dec_reopen_at(GstZoetraDec *self, int64_t us) {
  gst_zoetra_dec_close_handle(self);
  const int32_t status = gst_zoetra_dec_open_handle(self);
  if (status != ZOETRA_OK) {
    gst_zoetra_dec_post_error(self, STREAM, DECODE,
                              ("The file can no longer be opened: %s.", apiApngStatusText(status)),
                              ("apiApngOpen returned %d", status));
    return GST_FLOW_ERROR;
  }
  if (us <= 0) {
    gst_zoetra_dec_at_first_frame(self);
    return GST_FLOW_OK;
  }
  const int32_t result = apiApngSeekTime(self->handle, us, NULL, NULL);
  if (result != ZOETRA_OK) {
    gst_zoetra_dec_post_error(self, STREAM, DECODE,
                              ("The file is damaged before frame %d: %s.", self->next_frame + 1,
                               apiApngStatusText(result)),
                              ("apiApngSeekTime returned %d", result));
    return GST_FLOW_ERROR;
  }
  gst_zoetra_dec_at_time(self, us);
  return GST_FLOW_OK;
}

/* Buffers for `info` from downstream's pool where it offers one, as
 * GStreamer's video decoders take them, else from a video buffer pool of
 * the element's own: an active pool, or NULL if none takes the caps. */
static GstBufferPool *gst_zoetra_dec_decide_allocation(GstZoetraDec *self, GstCaps *caps,
                                                       const GstVideoInfo *info) {
  GstQuery *query = gst_query_new_allocation(caps, TRUE);
  if (!gst_pad_peer_query(self->srcpad, query))
    GST_DEBUG_OBJECT(self, "downstream answers no allocation query");

  GstBufferPool *pool = NULL;
  guint size = (guint)GST_VIDEO_INFO_SIZE(info), min = 0, max = 0;
  if (gst_query_get_n_allocation_pools(query) > 0) {
    guint offered_size = 0;
    gst_query_parse_nth_allocation_pool(query, 0, &pool, &offered_size, &min, &max);
    size = MAX(size, offered_size);
  }
  GstAllocator *allocator = NULL;
  GstAllocationParams params;
  gst_allocation_params_init(&params);
  if (gst_query_get_n_allocation_params(query) > 0)
    gst_query_parse_nth_allocation_param(query, 0, &allocator, &params);
  gst_query_unref(query);

  for (int attempt = 0; attempt < 2; attempt++) {
    if (pool == NULL) {
      /* Downstream's pool would not take these caps: one of the element's own. */
      pool = gst_video_buffer_pool_new();
      min = max = 0;
    }
    GstStructure *config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, size, min, max);
    gst_buffer_pool_config_set_allocator(config, allocator, &params);
    gboolean configured = gst_buffer_pool_set_config(pool, config);
    if (!configured) {
      /* The pool may have changed the parameters within what it can do. */
      config = gst_buffer_pool_get_config(pool);
      configured = gst_buffer_pool_config_validate_params(config, caps, size, min, max) &&
                   gst_buffer_pool_set_config(pool, config);
      if (!configured) gst_structure_free(config);
    }
    if (configured && gst_buffer_pool_set_active(pool, TRUE)) {
      GST_DEBUG_OBJECT(self, "buffers from %" GST_PTR_FORMAT ", %u bytes, %u to %u", pool, size,
                       min, max);
      break;
    }
    gst_clear_object(&pool);
  }
  if (allocator != NULL) gst_object_unref(allocator);
  return pool;
}

static void gst_zoetra_dec_drop_pool(GstZoetraDec *self) {
  zoetra_frame_buffers_clear(&self->buffers);
  if (self->pool != NULL) {
    gst_buffer_pool_set_active(self->pool, FALSE);
    gst_clear_object(&self->pool);
  }
}

/* Chooses the caps with downstream and the buffers for them. A seek or a
 * state change flushes the source pad and may cut it short at any step
 * (the caps event and the allocation query fail while the pad flushes):
 * that is a flush, not a refusal, and as GStreamer's video decoders do,
 * the task pauses quietly and the frame after the flush negotiates again.
 * Until a negotiation succeeds the pool and the video info stay those of
 * the last one. */
static GstFlowReturn gst_zoetra_dec_negotiate(GstZoetraDec *self) {
  self->negotiated = FALSE;
  /* Without a filter, so that downstream's answer keeps its own order. */
  GstCaps *peer = gst_pad_peer_query_caps(self->srcpad, NULL);
  GST_DEBUG_OBJECT(self, "downstream takes %" GST_PTR_FORMAT, peer);
  const GstVideoFormat format = zoetra_picture_choose(&self->picture, peer);
  GstCaps *caps = gst_caps_new_empty();
  if (format != GST_VIDEO_FORMAT_UNKNOWN) {
    GstCaps *chosen = zoetra_picture_format_caps(&self->picture, format);
    gst_caps_take(&caps, gst_caps_intersect_full(chosen, peer, GST_CAPS_INTERSECT_FIRST));
    gst_caps_unref(chosen);
  }
  gst_caps_unref(peer);
  /* An element that takes none of the formats refuses the link when the
   * pad appears, so an unlinked pad is the same refusal. */
  if (gst_caps_is_empty(caps) || !gst_pad_is_linked(self->srcpad)) {
    const gboolean flushing = GST_PAD_IS_FLUSHING(self->srcpad);
    if (!flushing) {
      GstCaps *ours = zoetra_picture_caps(&self->picture);
      gchar *offered = gst_caps_to_string(ours);
      gst_zoetra_dec_post_error(self, CORE, NEGOTIATION,
                                ("Downstream accepts none of the formats this file plays in."),
                                ("offered %s", offered));
      g_free(offered);
      gst_caps_unref(ours);
    }
    gst_caps_unref(caps);
    return flushing ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
  }
  caps = gst_caps_fixate(caps);
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps)) {
    gst_caps_unref(caps);
    return GST_FLOW_NOT_NEGOTIATED;
  }

  const int32_t pixels = zoetra_picture_layout(format);
  if (pixels != self->pixels) {
    /* The layout is the handle's, chosen at open: open the file again in
     * this one, at the frame that comes next. */
    self->pixels = pixels;
    const GstFlowReturn reopened = gst_zoetra_dec_reopen_at(self, self->next_start);
    if (reopened != GST_FLOW_OK) {
      gst_caps_unref(caps);
      return reopened;
    }
  }

  GST_DEBUG_OBJECT(self, "negotiating %" GST_PTR_FORMAT, caps);
  GstBufferPool *pool = NULL;
  if (gst_pad_set_caps(self->srcpad, caps)) {
    pool = gst_zoetra_dec_decide_allocation(self, caps, &info);
    if (pool == NULL && !GST_PAD_IS_FLUSHING(self->srcpad))
      gst_zoetra_dec_post_error(self, RESOURCE, SETTINGS, ("No buffers for the frames."),
                                ("no buffer pool takes %" GST_PTR_FORMAT, caps));
  }
  gst_caps_unref(caps);
  if (pool != NULL) {
    gst_zoetra_dec_drop_pool(self);
    self->pool = pool;
    self->info = info;
  }
  /* Downstream's answers during a flush may be those of elements being
   * flushed (no allocation query passes): ask again after it. */
  if (GST_PAD_IS_FLUSHING(self->srcpad)) {
    GST_DEBUG_OBJECT(self, "negotiation cut short by a flush; again after it");
    return GST_FLOW_FLUSHING;
  }
  if (pool == NULL) return GST_FLOW_NOT_NEGOTIATED;
  self->negotiated = TRUE;
  return GST_FLOW_OK;
}

/* ---- seeking ------------------------------------------------------------- */

static int32_t ZOETRA_CALL gst_zoetra_dec_seek_should_stop(void *context) {
  GstZoetraDec *self = context;
  /* A newer flushing seek or a state change flushes the source pad. */
  return GST_PAD_IS_FLUSHING(self->srcpad) ? 1 : 0;
}

/* Whether the file plays more than one pass. */
static gboolean gst_zoetra_dec_looping(GstZoetraDec *self) {
  GST_OBJECT_LOCK(self);
  const gboolean loop = self->loop && self->pass_duration > 0;
  GST_OBJECT_UNLOCK(self);
  return loop;
}

/* What the element plays, for queries: see zoetra_time_played. */
static gboolean gst_zoetra_dec_played_duration(GstZoetraDec *self, GstClockTime *duration) {
  GST_OBJECT_LOCK(self);
  const gboolean known = self->timeline_known;
  *duration = known ? zoetra_time_played(self->pass_duration, self->loop, self->loop_count)
                    : GST_CLOCK_TIME_NONE;
  GST_OBJECT_UNLOCK(self);
  return known;
}

/* Positions the handle at the frame on screen at the segment's position. */
static GstFlowReturn gst_zoetra_dec_apply_seek(GstZoetraDec *self) {
  const GstClockTime target = self->segment.position;
  guint64 pass = 0;
  GstClockTime into_pass = target;
  if (gst_zoetra_dec_looping(self)) {
    GST_OBJECT_LOCK(self);
    const GstClockTime pass_duration = self->pass_duration;
    const guint loop_count = self->loop_count;
    GST_OBJECT_UNLOCK(self);
    pass = target / pass_duration;
    into_pass = target % pass_duration;
    if (loop_count != 0 && pass >= loop_count) {
      pass = loop_count - 1;
      into_pass = pass_duration;
    }
  }
  const int64_t us = (int64_t)(into_pass / GST_USECOND);
  self->pull_flow = GST_FLOW_OK;
  const int32_t result = apiApngSeekTime(self->handle, us, self, gst_zoetra_dec_seek_should_stop);
  if (result == ZOETRA_STOPPED || (result != ZOETRA_OK && self->pull_flow == GST_FLOW_FLUSHING))
    return GST_FLOW_FLUSHING;
  if (result != ZOETRA_OK) {
    gst_zoetra_dec_post_error(
        self, STREAM, DECODE,
        ("The file is damaged before the seek position %" GST_TIME_FORMAT ": %s.",
         GST_TIME_ARGS(target), apiApngStatusText(result)),
        ("apiApngSeekTime returned %d", result));
    return GST_FLOW_ERROR;
  }
  self->pass = pass;
  gst_zoetra_dec_at_time(self, us);
  self->seek_pending = FALSE;
  GST_DEBUG_OBJECT(self, "seek to %" GST_TIME_FORMAT ": pass %" G_GUINT64_FORMAT ", frame %d",
                   GST_TIME_ARGS(target), pass, self->next_frame);
  return GST_FLOW_OK;
}

static gboolean gst_zoetra_dec_handle_seek(GstZoetraDec *self, GstEvent *event) {
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType start_type, stop_type;
  gint64 start, stop;
  gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != GST_FORMAT_TIME) {
    GST_DEBUG_OBJECT(self, "refusing a seek in %s format", gst_format_get_name(format));
    return FALSE;
  }
  if (rate <= 0.0) {
    GST_DEBUG_OBJECT(self, "refusing a seek with rate %f: frames only play forwards", rate);
    return FALSE;
  }
  const guint32 seqnum = gst_event_get_seqnum(event);
  const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
  if (flush) {
    GstEvent *flush_start = gst_event_new_flush_start();
    gst_event_set_seqnum(flush_start, seqnum);
    gst_pad_push_event(self->srcpad, flush_start);
  } else {
    gst_pad_pause_task(self->sinkpad);
  }

  GST_PAD_STREAM_LOCK(self->sinkpad);
  gst_segment_do_seek(&self->segment, rate, format, flags, start_type, (guint64)start, stop_type,
                      (guint64)stop, NULL);
  self->seek_pending = TRUE;
  self->need_segment = TRUE;
  self->discont = TRUE;
  self->segment_seqnum = seqnum;
  if (flush) {
    GstEvent *flush_stop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flush_stop, seqnum);
    gst_pad_push_event(self->srcpad, flush_stop);
  }
  /* In push mode before the file is complete, the task starts then. */
  if (self->pull_mode || self->file_complete)
    gst_pad_start_task(self->sinkpad, gst_zoetra_dec_loop, self, NULL);
  GST_PAD_STREAM_UNLOCK(self->sinkpad);
  return TRUE;
}

/* ---- frames -------------------------------------------------------------- */

/* Rewinds for the next pass when looping is on and passes remain. */
static gboolean gst_zoetra_dec_start_next_pass(GstZoetraDec *self) {
  if (!gst_zoetra_dec_looping(self)) return FALSE;
  if (self->loop_count != 0 && self->pass + 1 >= self->loop_count) return FALSE;
  if (apiApngSeekFrame(self->handle) != ZOETRA_OK) return FALSE;
  self->pass++;
  gst_zoetra_dec_at_first_frame(self);
  return TRUE;
}

/* A read that failed: the frame, how many were played before it, why. */
static GstFlowReturn gst_zoetra_dec_frame_failed(GstZoetraDec *self, int32_t result) {
  if (self->pull_flow == GST_FLOW_FLUSHING) return GST_FLOW_FLUSHING;
  const gchar *reason = apiApngStatusText(result);
  if (self->frames_played == 0)
    gst_zoetra_dec_post_error(self, STREAM, DECODE,
                              ("Frame %d of %d is damaged (%s); no frame was played.",
                               self->next_frame + 1, self->declared_frames, reason),
                              ("the library's read returned %d", result));
  else
    gst_zoetra_dec_post_error(
        self, STREAM, DECODE,
        ("Frame %d of %d is damaged (%s); %" G_GUINT64_FORMAT " %s played before it.",
         self->next_frame + 1, self->declared_frames, reason, self->frames_played,
         self->frames_played == 1 ? "frame was" : "frames were"),
        ("the library's read returned %d", result));
  return GST_FLOW_ERROR;
}

/* Decodes the next frame into a buffer, with only what changed since the
 * buffer's own frame copied. *start and *end: the frame's time on the
 * file's own timeline, in microseconds. */
static GstFlowReturn gst_zoetra_dec_decode_frame(GstZoetraDec *self, GstBuffer **out,
                                                 int64_t *start, int64_t *end) {
  const uint8_t *pixels = NULL;
  self->pull_flow = GST_FLOW_OK;
  int32_t result = apiApngReadNextFrameView(self->handle, &pixels, end, 0);
  if (result == ZOETRA_END && gst_zoetra_dec_start_next_pass(self))
    result = apiApngReadNextFrameView(self->handle, &pixels, end, 0);
  if (result == ZOETRA_END) return GST_FLOW_EOS;
  if (result != ZOETRA_OK) return gst_zoetra_dec_frame_failed(self, result);

  int32_t index = 0;
  ZoetraRect changed = zoetra_picture_whole(&self->picture);
  apiApngGetLastFrame(self->handle, &index, start);
  apiApngGetChangedRect(self->handle, &changed.x, &changed.y, &changed.width, &changed.height);
  self->next_frame = index;
  zoetra_frame_buffers_record(&self->buffers, changed);

  GstBuffer *buffer = NULL;
  ZoetraStale stale;
  const GstFlowReturn taken = zoetra_frame_buffers_take(
      &self->buffers, self->pool, zoetra_picture_whole(&self->picture), &buffer, &stale);
  if (taken != GST_FLOW_OK) {
    if (taken != GST_FLOW_FLUSHING)
      gst_zoetra_dec_post_error(self, RESOURCE, FAILED, ("No buffer for frame %d.", index + 1),
                                ("the pool returned %s", gst_flow_get_name(taken)));
    return taken;
  }
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &self->info, buffer, GST_MAP_WRITE)) {
    zoetra_frame_buffers_forget(&self->buffers, buffer);
    gst_zoetra_dec_post_error(self, RESOURCE, FAILED, ("Cannot write frame %d.", index + 1),
                              ("mapping the output buffer failed"));
    return GST_FLOW_ERROR;
  }
  for (guint i = 0; i < stale.count; i++)
    zoetra_picture_to_frame(&self->picture, pixels, &frame, stale.areas[i]);
  gst_video_frame_unmap(&frame);
  *out = gst_buffer_ref(buffer);
  return GST_FLOW_OK;
}

static GstFlowReturn gst_zoetra_dec_push_next_frame(GstZoetraDec *self) {
  GstBuffer *buffer = NULL;
  int64_t start = 0, end = 0;
  const GstFlowReturn decoded = gst_zoetra_dec_decode_frame(self, &buffer, &start, &end);
  if (decoded != GST_FLOW_OK) return decoded;
  const gint index = self->next_frame;

  GST_OBJECT_LOCK(self);
  const GstClockTime pass_offset = zoetra_time_times(self->pass_duration, self->pass);
  GST_OBJECT_UNLOCK(self);
  const GstClockTime pts = zoetra_time_add(pass_offset, zoetra_time_from_us(start));
  if (pts == ZOETRA_TIME_MAX) {
    /* No later time can be told: the stream ends where GStreamer's time does. */
    GST_INFO_OBJECT(self, "frame %d starts past the largest time; ending", index);
    gst_buffer_unref(buffer);
    return GST_FLOW_EOS;
  }
  if (GST_CLOCK_TIME_IS_VALID(self->segment.stop) && pts >= self->segment.stop) {
    gst_buffer_unref(buffer);
    return GST_FLOW_EOS;
  }
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = zoetra_time_add(pts, zoetra_time_from_us(end - start)) - pts;
  GST_BUFFER_OFFSET(buffer) = self->pass * (guint64)self->declared_frames + (guint64)index;
  GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET(buffer) + 1;
  if (self->discont) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    self->discont = FALSE;
  } else {
    GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);
  }
  self->segment.position = pts;
  self->next_frame = index + 1;
  self->next_start = end;
  const GstFlowReturn pushed = gst_pad_push(self->srcpad, buffer);
  if (pushed == GST_FLOW_NOT_NEGOTIATED && gst_pad_needs_reconfigure(self->srcpad) &&
      !self->renegotiated_frame) {
    /* Downstream was linked after the caps were chosen (as in decodebin)
     * and refuses them: negotiate again and deliver this frame again. */
    GST_DEBUG_OBJECT(self, "downstream refused the caps; negotiating again at frame %d", index);
    self->renegotiated_frame = TRUE;
    self->negotiated = FALSE;
    self->discont = TRUE;
    self->next_frame = index;
    return gst_zoetra_dec_reopen_at(self, start);
  }
  if (pushed == GST_FLOW_OK) self->frames_played++;
  self->renegotiated_frame = FALSE;
  return pushed;
}

static gboolean gst_zoetra_dec_src_query(GstPad *pad, GstObject *parent, GstQuery *query);
static gboolean gst_zoetra_dec_src_event(GstPad *pad, GstObject *parent, GstEvent *event);

/* The source pad appears once the file is open, as a demuxer's do: players
 * (decodebin) then link it before the first frame is pushed. */
static void gst_zoetra_dec_add_src_pad(GstZoetraDec *self) {
  GstPad *pad = gst_pad_new_from_static_template(&src_template, "src");
  gst_pad_set_query_function(pad, gst_zoetra_dec_src_query);
  gst_pad_set_event_function(pad, gst_zoetra_dec_src_event);
  gst_pad_set_active(pad, TRUE);
  gchar *stream_id = gst_pad_create_stream_id(pad, GST_ELEMENT(self), NULL);
  gst_pad_push_event(pad, gst_event_new_stream_start(stream_id));
  g_free(stream_id);
  self->srcpad = pad;
  gst_element_add_pad(GST_ELEMENT(self), pad);
  gst_element_no_more_pads(GST_ELEMENT(self));
}

static GstEvent *gst_zoetra_dec_with_seqnum(GstZoetraDec *self, GstEvent *event) {
  if (self->segment_seqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(event, self->segment_seqnum);
  return event;
}

static void gst_zoetra_dec_end_segment(GstZoetraDec *self) {
  if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
    const GstClockTime stop =
        GST_CLOCK_TIME_IS_VALID(self->segment.stop) ? self->segment.stop : self->segment.position;
    GstMessage *message =
        gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, (gint64)stop);
    if (self->segment_seqnum != GST_SEQNUM_INVALID)
      gst_message_set_seqnum(message, self->segment_seqnum);
    gst_element_post_message(GST_ELEMENT(self), message);
    gst_pad_push_event(self->srcpad,
                       gst_zoetra_dec_with_seqnum(
                           self, gst_event_new_segment_done(GST_FORMAT_TIME, (gint64)stop)));
  } else {
    gst_pad_push_event(self->srcpad, gst_zoetra_dec_with_seqnum(self, gst_event_new_eos()));
  }
}

/* decodebin and parsebin try an element with its state locked and drop the
 * errors it posts until they keep it, and in pull mode the task can start
 * in that moment: gst-discoverer-1.0 lost the refusal of a file about once
 * in 60 runs and waited for its timeout. So the open waits until the
 * element is kept; the parent unlocks it right after, and a host that
 * keeps it locked waits at most KEPT_WAIT_US. */
#define KEPT_WAIT_US (2 * G_USEC_PER_SEC)

static void gst_zoetra_dec_wait_until_kept(GstZoetraDec *self) {
  const gint64 deadline = g_get_monotonic_time() + KEPT_WAIT_US;
  while (gst_element_is_locked_state(GST_ELEMENT(self)) && !GST_PAD_IS_FLUSHING(self->sinkpad) &&
         g_get_monotonic_time() < deadline)
    g_usleep(1000);
}

static void gst_zoetra_dec_loop(gpointer user_data) {
  GstZoetraDec *self = GST_ZOETRA_DEC(user_data);
  GstFlowReturn ret = GST_FLOW_OK;

  if (self->handle == NULL) {
    gst_zoetra_dec_wait_until_kept(self);
    ret = gst_zoetra_dec_open_file(self);
    if (ret != GST_FLOW_OK) goto pause;
  }
  if (self->srcpad == NULL) gst_zoetra_dec_add_src_pad(self);
  if (self->seek_pending) {
    ret = gst_zoetra_dec_apply_seek(self);
    if (ret != GST_FLOW_OK) goto pause;
  }
  /* Linking the pad asks for a reconfiguration too: the first negotiation
   * answers it. */
  const gboolean reconfigure = gst_pad_check_reconfigure(self->srcpad);
  if (!self->negotiated || reconfigure) {
    ret = gst_zoetra_dec_negotiate(self);
    if (ret != GST_FLOW_OK) goto pause;
  }
  if (self->need_segment) {
    gst_pad_push_event(self->srcpad,
                       gst_zoetra_dec_with_seqnum(self, gst_event_new_segment(&self->segment)));
    self->need_segment = FALSE;
  }
  if (self->pending_tags != NULL) {
    gst_pad_push_event(self->srcpad, gst_event_new_tag(self->pending_tags));
    self->pending_tags = NULL;
  }
  ret = gst_zoetra_dec_push_next_frame(self);
  if (ret == GST_FLOW_OK) return;

pause:
  GST_DEBUG_OBJECT(self, "pausing the task: %s", gst_flow_get_name(ret));
  gst_pad_pause_task(self->sinkpad);
  if (self->srcpad == NULL) {
    if (!self->error_posted && ret != GST_FLOW_FLUSHING) GST_ELEMENT_FLOW_ERROR(self, ret);
  } else if (ret == GST_FLOW_EOS) {
    gst_zoetra_dec_end_segment(self);
  } else if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
    if (!self->error_posted) GST_ELEMENT_FLOW_ERROR(self, ret);
    gst_pad_push_event(self->srcpad, gst_zoetra_dec_with_seqnum(self, gst_event_new_eos()));
  }
}

/* ---- queries and events on the source pad -------------------------------- */

static gboolean gst_zoetra_dec_src_query(GstPad *pad, GstObject *parent, GstQuery *query) {
  GstZoetraDec *self = GST_ZOETRA_DEC(parent);
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
      GstFormat format;
      gst_query_parse_duration(query, &format, NULL);
      GstClockTime duration;
      if (format != GST_FORMAT_TIME || !gst_zoetra_dec_played_duration(self, &duration))
        return FALSE;
      gst_query_set_duration(query, GST_FORMAT_TIME, (gint64)duration);
      return TRUE;
    }
    case GST_QUERY_SEEKING: {
      GstFormat format;
      gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
      if (format != GST_FORMAT_TIME) return FALSE;
      GstClockTime duration;
      gst_zoetra_dec_played_duration(self, &duration);
      /* The library reaches any time of the file. */
      gst_query_set_seeking(query, GST_FORMAT_TIME, TRUE, 0, (gint64)duration);
      return TRUE;
    }
    case GST_QUERY_CAPS: {
      GstCaps *filter;
      gst_query_parse_caps(query, &filter);
      GST_OBJECT_LOCK(self);
      const gboolean known = self->timeline_known;
      GST_OBJECT_UNLOCK(self);
      /* The picture is set before the time line is known, and never changes after. */
      GstCaps *caps =
          known ? zoetra_picture_caps(&self->picture) : gst_pad_get_pad_template_caps(pad);
      if (filter != NULL) {
        GstCaps *filtered = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = filtered;
      }
      gst_query_set_caps_result(query, caps);
      gst_caps_unref(caps);
      return TRUE;
    }
    default: return gst_pad_query_default(pad, parent, query);
  }
}

static gboolean gst_zoetra_dec_src_event(GstPad *pad, GstObject *parent, GstEvent *event) {
  GstZoetraDec *self = GST_ZOETRA_DEC(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_SEEK: {
      const gboolean handled = gst_zoetra_dec_handle_seek(self, event);
      gst_event_unref(event);
      return handled;
    }
    case GST_EVENT_QOS:
    case GST_EVENT_NAVIGATION:
      /* Every frame is decoded anyway (each depends on the ones before). */
      gst_event_unref(event);
      return FALSE;
    default: return gst_pad_event_default(pad, parent, event);
  }
}

/* ---- element ------------------------------------------------------------- */

static void gst_zoetra_dec_reset(GstZoetraDec *self) {
  gst_zoetra_dec_close_handle(self);
  gst_zoetra_dec_drop_pool(self);
  g_clear_pointer(&self->file, g_bytes_unref);
  zoetra_collector_clear(&self->collector);
  zoetra_collector_init(&self->collector);
  g_clear_pointer(&self->pending_tags, gst_tag_list_unref);
  self->pull_flow = GST_FLOW_OK;
  self->file_complete = FALSE;
  self->negotiated = FALSE;
  self->renegotiated_frame = FALSE;
  self->declared_frames = 0;
  gst_zoetra_dec_at_first_frame(self);
  self->frames_played = 0;
  self->pass = 0;
  self->seek_pending = FALSE;
  self->need_segment = TRUE;
  self->discont = TRUE;
  self->segment_seqnum = GST_SEQNUM_INVALID;
  self->error_posted = FALSE;
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  GST_OBJECT_LOCK(self);
  self->timeline_known = FALSE;
  self->pass_duration = 0;
  self->loop_count = 0;
  GST_OBJECT_UNLOCK(self);
}

static GstStateChangeReturn gst_zoetra_dec_change_state(GstElement *element,
                                                        GstStateChange transition) {
  GstZoetraDec *self = GST_ZOETRA_DEC(element);
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) gst_zoetra_dec_reset(self);
  const GstStateChangeReturn ret =
      GST_ELEMENT_CLASS(parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    if (self->srcpad != NULL) {
      gst_element_remove_pad(element, self->srcpad);
      self->srcpad = NULL;
    }
    gst_zoetra_dec_reset(self);
    zoetra_collector_clear(&self->collector);
  }
  return ret;
}

static void gst_zoetra_dec_set_property(GObject *object, guint id, const GValue *value,
                                        GParamSpec *pspec) {
  GstZoetraDec *self = GST_ZOETRA_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_LOOP: self->loop = g_value_get_boolean(value); break;
    case PROP_MAX_PIXELS: self->max_pixels = g_value_get_uint64(value); break;
    case PROP_MAX_FRAMES: self->max_frames = g_value_get_uint(value); break;
    case PROP_MAX_BYTES: self->max_bytes = g_value_get_uint64(value); break;
    case PROP_N_THREADS: self->n_threads = g_value_get_uint(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

static void gst_zoetra_dec_get_property(GObject *object, guint id, GValue *value,
                                        GParamSpec *pspec) {
  GstZoetraDec *self = GST_ZOETRA_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_LOOP: g_value_set_boolean(value, self->loop); break;
    case PROP_MAX_PIXELS: g_value_set_uint64(value, self->max_pixels); break;
    case PROP_MAX_FRAMES: g_value_set_uint(value, self->max_frames); break;
    case PROP_MAX_BYTES: g_value_set_uint64(value, self->max_bytes); break;
    case PROP_N_THREADS: g_value_set_uint(value, self->n_threads); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

static void gst_zoetra_dec_finalize(GObject *object) {
  GstZoetraDec *self = GST_ZOETRA_DEC(object);
  gst_zoetra_dec_reset(self);
  zoetra_collector_clear(&self->collector);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void gst_zoetra_dec_class_init(GstZoetraDecClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
  object_class->set_property = gst_zoetra_dec_set_property;
  object_class->get_property = gst_zoetra_dec_get_property;
  object_class->finalize = gst_zoetra_dec_finalize;
  element_class->change_state = gst_zoetra_dec_change_state;

  g_object_class_install_property(
      object_class, PROP_LOOP,
      g_param_spec_boolean("loop", "Loop",
                           "Play the file's own loop count (0 = forever), rewinding with "
                           "continuous time stamps; off plays every frame once, as video files do",
                           FALSE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  /**
   * GstZoetraDec:max-pixels:
   *
   * Files whose canvas has more pixels are refused at open. Raise it (0 =
   * no limit) for files known to be larger; max-bytes bounds their memory.
   */
  g_object_class_install_property(
      object_class, PROP_MAX_PIXELS,
      g_param_spec_uint64("max-pixels", "Maximum pixels",
                          "The largest canvas, width x height, a file may have (0 = no limit)", 0,
                          G_MAXINT64, ZOETRA_DEFAULT_MAX_PIXELS,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  /**
   * GstZoetraDec:max-frames:
   *
   * Files whose animation control chunk declares more frames are refused at
   * open (0 = no limit). Nothing is allocated by the declared count.
   */
  g_object_class_install_property(
      object_class, PROP_MAX_FRAMES,
      g_param_spec_uint("max-frames", "Maximum frames",
                        "The most frames a file may declare (0 = no limit)", 0, G_MAXINT32,
                        ZOETRA_DEFAULT_MAX_FRAMES, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  /**
   * GstZoetraDec:max-bytes:
   *
   * The memory the library may hold for a file (pictures, buffers, its frame
   * index, libpng's), and the most bytes of a pushed file the element
   * collects (0 = no limit; pushed files stop at 4 GiB).
   */
  g_object_class_install_property(
      object_class, PROP_MAX_BYTES,
      g_param_spec_uint64("max-bytes", "Maximum bytes",
                          "The most memory the decoder's pictures and buffers may take, and the "
                          "most bytes of a pushed file it collects (0 = no limit)",
                          0, G_MAXINT64, ZOETRA_DEFAULT_MAX_BYTES,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

  /**
   * GstZoetraDec:n-threads:
   *
   * Threads decoding the frames. 1 decodes in the streaming thread alone; N
   * adds N - 1 threads that decode frames ahead while the streaming thread
   * composes them; 0 lets the library choose from the cores the process may
   * use and the frames' size. The frames are the same whatever the count.
   * The decoding threads read memory, not upstream: with a count other than
   * 1, a pulled file is read into memory first (at most max-bytes).
   */
  g_object_class_install_property(
      object_class, PROP_N_THREADS,
      g_param_spec_uint("n-threads", "Number of threads",
                        "Threads decoding the frames (0 = automatic, 1 = the streaming thread "
                        "alone)",
                        0, G_MAXINT32, 1, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
      element_class, "Zoetra APNG decoder", "Codec/Decoder/Video",
      "Plays animated PNG (APNG) files as raw video with the file's own frame delays",
      "Zoetra developers");
  GST_DEBUG_CATEGORY_INIT(zoetradec_debug, "zoetradec", 0, "Zoetra APNG decoder");
}

static void gst_zoetra_dec_init(GstZoetraDec *self) {
  self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
  gst_pad_set_activate_function(self->sinkpad, gst_zoetra_dec_sink_activate);
  gst_pad_set_activatemode_function(self->sinkpad, gst_zoetra_dec_sink_activate_mode);
  gst_pad_set_chain_function(self->sinkpad, gst_zoetra_dec_sink_chain);
  gst_pad_set_event_function(self->sinkpad, gst_zoetra_dec_sink_event);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

  zoetra_collector_init(&self->collector);
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  self->max_pixels = ZOETRA_DEFAULT_MAX_PIXELS;
  self->max_frames = ZOETRA_DEFAULT_MAX_FRAMES;
  self->max_bytes = ZOETRA_DEFAULT_MAX_BYTES;
  self->n_threads = 1;
}
