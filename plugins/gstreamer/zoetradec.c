/*
 * zoetradec takes a whole APNG file and plays it as raw video.
 *
 * GstVideoDecoder fits codecs whose input buffers map to output frames and
 * leaves seeking to upstream. An APNG file is one input that yields a whole
 * time line, and seeking happens inside the decoded file, so this element
 * works like a demuxer instead: the library reads the file through
 * gst_pad_pull_range where upstream allows it (nothing is copied), or the
 * element collects the pushed bytes until EOS and the library reads them
 * in memory; a streaming task of its own pushes the frames from a source
 * pad it adds once the file is open; it answers duration queries and
 * handles seeks itself. The library's trace lines and libpng's texts go to
 * the debug category, never to the application's output.
 */
#include "zoetradec.h"

#include <gst/video/video.h>
#include <zoetra.h>

#include "apng_typefind.h"
#include "picture.h"
#include "png_kind.h"
#include "timeline.h"

GST_DEBUG_CATEGORY_STATIC(zoetradec_debug);
#define GST_CAT_DEFAULT zoetradec_debug

struct _GstZoetraDec {
  GstElement parent;
  GstPad *sinkpad;
  GstPad *srcpad;

  /* The file's bytes. In push mode `input` collects them and `file` holds
   * the whole file from the moment it is complete until the handle is
   * closed (the library reads the bytes in place). In pull mode the library
   * reads through the callbacks below from `pull_offset`. */
  gboolean pull_mode;
  GByteArray *input;
  GBytes *file;
  gboolean file_complete;
  guint64 pull_offset;
  GstFlowReturn pull_flow; /* why the last pull failed */

  /* Streaming state, used by the task and under the sink pad's stream lock. */
  ApngHandle *handle;
  ZoetraPicture picture;
  ZoetraTimeline timeline;
  GstVideoInfo info;
  gboolean negotiated;
  gboolean renegotiated_frame; /* the next frame is delivered again after a refusal */
  gboolean bgr_delivery;       /* apiApngSetBGRAFormat was called on the handle */
  gint next_frame;
  guint64 pass; /* passes played before the current one, when looping */
  GstSegment segment;
  gboolean seek_pending;
  gboolean need_segment;
  GstTagList *pending_tags;
  gboolean discont;
  guint32 segment_seqnum;
  gboolean error_posted;

  /* Under the object lock: read by queries and the properties. */
  gboolean loop;
  guint64 max_bytes;
  gboolean timeline_known;
  GstClockTime pass_duration;
  guint loop_count;
};

enum { PROP_0, PROP_LOOP, PROP_MAX_BYTES };

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(ZOETRA_APNG_MEDIA_TYPE));

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_SOMETIMES,
                            GST_STATIC_CAPS("video/x-raw, format = (string) { RGBA, BGRA, RGB, "
                                            "BGR, GRAY8 }, width = (int) [ 1, MAX ], height = "
                                            "(int) [ 1, MAX ], framerate = (fraction) 0/1"));

#define gst_zoetra_dec_parent_class parent_class
G_DEFINE_TYPE(GstZoetraDec, gst_zoetra_dec, GST_TYPE_ELEMENT);
GST_ELEMENT_REGISTER_DEFINE(zoetradec, "zoetradec", GST_RANK_PRIMARY, GST_TYPE_ZOETRA_DEC);

static void zoetra_dec_loop(gpointer user_data);

/* ---- the file's bytes ---------------------------------------------------- */

static void finish_input(GstZoetraDec *self) {
  self->file = g_byte_array_free_to_bytes(self->input);
  self->input = NULL;
  self->file_complete = TRUE;
}

static guint64 max_bytes(GstZoetraDec *self) {
  GST_OBJECT_LOCK(self);
  const guint64 limit = self->max_bytes;
  GST_OBJECT_UNLOCK(self);
  return limit;
}

/* Appends the buffer's bytes and drops the buffer; more than max-bytes
 * in all is refused rather than held. FALSE with the error posted. */
static gboolean append_buffer(GstZoetraDec *self, GstBuffer *buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(self, RESOURCE, READ, (NULL), ("cannot map an input buffer"));
    self->error_posted = TRUE;
    return FALSE;
  }
  /* GByteArray counts in guint. */
  guint64 limit = max_bytes(self);
  if (limit == 0 || limit > G_MAXUINT) limit = G_MAXUINT;
  const gboolean fits = map.size <= limit - MIN(limit, self->input->len);
  if (fits) {
    g_byte_array_append(self->input, map.data, (guint)map.size);
  } else {
    GST_ELEMENT_ERROR(self, STREAM, FAILED,
                      ("The stream is larger than %" G_GUINT64_FORMAT
                       " bytes, the most the decoder holds (its max-bytes property).",
                       limit),
                      ("%u bytes so far, %" G_GSIZE_FORMAT " more", self->input->len, map.size));
    self->error_posted = TRUE;
  }
  gst_buffer_unmap(buffer, &map);
  gst_buffer_unref(buffer);
  return fits;
}

static GstFlowReturn sink_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer) {
  (void)pad;
  GstZoetraDec *self = GST_ZOETRA_DEC(parent);
  if (self->input == NULL) {
    /* More bytes after EOS belong to no file. */
    gst_buffer_unref(buffer);
    return GST_FLOW_EOS;
  }
  return append_buffer(self, buffer) ? GST_FLOW_OK : GST_FLOW_ERROR;
}

static gboolean sink_event(GstPad *pad, GstObject *parent, GstEvent *event) {
  (void)pad;
  GstZoetraDec *self = GST_ZOETRA_DEC(parent);
  /* Upstream's caps, segments and tags describe bytes; this element makes
   * its own stream of frames. Only the end of the bytes matters. */
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && self->input != NULL) {
    GST_DEBUG_OBJECT(self, "collected the whole file, %u bytes", self->input->len);
    finish_input(self);
    gst_pad_start_task(self->sinkpad, zoetra_dec_loop, self, NULL);
  }
  gst_event_unref(event);
  return TRUE;
}

/* ---- the library's stream in pull mode ----------------------------------- */

static int32_t ZOETRA_CALL pull_read(void *context, uint8_t *dest, int32_t bytes) {
  GstZoetraDec *self = context;
  GstBuffer *buffer = NULL;
  const GstFlowReturn ret = gst_pad_pull_range(self->sinkpad, self->pull_offset, (guint)bytes, &buffer);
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

static int32_t ZOETRA_CALL pull_seek(void *context, int64_t offset) {
  GstZoetraDec *self = context;
  self->pull_offset = (guint64)offset;
  return 0;
}

static int64_t ZOETRA_CALL pull_size(void *context) {
  GstZoetraDec *self = context;
  gint64 size = -1;
  return gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size) ? size : -1;
}

static gboolean sink_activate(GstPad *pad, GstObject *parent) {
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
 * from EOS in push mode. */
static gboolean sink_activate_mode(GstPad *pad, GstObject *parent, GstPadMode mode,
                                   gboolean active) {
  GstZoetraDec *self = GST_ZOETRA_DEC(parent);
  if (!active) return gst_pad_stop_task(pad);
  if (mode == GST_PAD_MODE_PULL) return gst_pad_start_task(pad, zoetra_dec_loop, self, NULL);
  return mode == GST_PAD_MODE_PUSH;
}

/* ---- opening ------------------------------------------------------------- */

/* The library's trace lines (one a frame) and libpng's own texts. */
static void ZOETRA_CALL trace_to_debug_log(void *context, int32_t kind, const char *text) {
  GstZoetraDec *self = context;
  if (kind == ZOETRA_TRACE_PNG_WARNING || kind == ZOETRA_TRACE_PNG_ERROR)
    GST_WARNING_OBJECT(self, "libpng: %s", text);
  else
    GST_LOG_OBJECT(self, "%s", text);
}

static int32_t open_handle(GstZoetraDec *self, gboolean bgr) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  if (self->pull_mode) {
    options.read = pull_read;
    options.seek = pull_seek;
    options.size = pull_size;
    options.streamContext = self;
    self->pull_offset = 0;
    self->pull_flow = GST_FLOW_OK;
  } else {
    gsize size = 0;
    options.data = g_bytes_get_data(self->file, &size);
    options.dataSize = size;
  }
  options.trace = trace_to_debug_log;
  options.traceContext = self;
  options.maxBytes = (int64_t)MIN(max_bytes(self), (guint64)G_MAXINT64);
  const int32_t status = apiApngOpen(&options, &self->handle);
  if (status != ZOETRA_OK) return status;
  self->bgr_delivery = bgr;
  if (bgr) apiApngSetBGRAFormat(self->handle);
  return ZOETRA_OK;
}

/* The file's first bytes, as far as IHDR: what the picture needs besides
 * the library's answers. */
static gboolean read_header(GstZoetraDec *self, guint8 *header, gsize size) {
  if (!self->pull_mode) {
    gsize available = 0;
    const guint8 *data = g_bytes_get_data(self->file, &available);
    if (available < size) return FALSE;
    memcpy(header, data, size);
    return TRUE;
  }
  GstBuffer *buffer = NULL;
  if (gst_pad_pull_range(self->sinkpad, 0, (guint)size, &buffer) != GST_FLOW_OK) return FALSE;
  const gboolean complete = gst_buffer_extract(buffer, 0, header, size) == size;
  gst_buffer_unref(buffer);
  return complete;
}

static void close_handle(GstZoetraDec *self) {
  if (self->handle != NULL) {
    apiApngClose(self->handle);
    self->handle = NULL;
  }
}

static GstFlowReturn open_file(GstZoetraDec *self) {
  const int32_t status = open_handle(self, FALSE);
  if (status != ZOETRA_OK) {
    if (self->pull_flow == GST_FLOW_FLUSHING) return GST_FLOW_FLUSHING;
    const gboolean wrong_type = status == ZOETRA_OPEN_NOT_PNG || status == ZOETRA_OPEN_STILL_PNG;
    if (wrong_type)
      GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE,
                        ("Zoetra cannot play this file: %s.", apiApngStatusText(status)),
                        ("apiApngOpen returned %d", status));
    else
      GST_ELEMENT_ERROR(self, STREAM, DECODE,
                        ("Zoetra cannot play this file: %s.", apiApngStatusText(status)),
                        ("apiApngOpen returned %d", status));
    self->error_posted = TRUE;
    return GST_FLOW_NOT_NEGOTIATED;
  }
  guint8 header[ZOETRA_PICTURE_HEADER_BYTES];
  if (!read_header(self, header, sizeof header) ||
      !zoetra_picture_init(&self->picture, self->handle, header, sizeof header) ||
      !zoetra_timeline_init(&self->timeline, self->handle)) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Zoetra reports no usable geometry or frames."),
                      (NULL));
    self->error_posted = TRUE;
    return GST_FLOW_ERROR;
  }
  GST_OBJECT_LOCK(self);
  self->timeline_known = TRUE;
  self->pass_duration = zoetra_timeline_pass_duration(&self->timeline);
  self->loop_count = self->timeline.loop_count;
  GST_OBJECT_UNLOCK(self);
  GST_INFO_OBJECT(self, "%dx%d, %d channels, %d frames, %" GST_TIME_FORMAT " a pass, loop count %u",
                  self->picture.width, self->picture.height, self->picture.channels,
                  self->timeline.frames, GST_TIME_ARGS(self->pass_duration),
                  self->timeline.loop_count);

  self->pending_tags = gst_tag_list_new(GST_TAG_VIDEO_CODEC, "Animated PNG (APNG)",
                                        ZOETRA_TAG_LOOP_COUNT, self->timeline.loop_count, NULL);
  gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
  return GST_FLOW_OK;
}

/* ---- negotiation --------------------------------------------------------- */

/* A fresh handle (no red and blue exchange) positioned at the next frame's
 * time, for delivering frames again in another format. */
static GstFlowReturn reopen_at_next_frame(GstZoetraDec *self) {
  close_handle(self);
  if (open_handle(self, FALSE) != ZOETRA_OK) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The file can no longer be opened."), (NULL));
    self->error_posted = TRUE;
    return GST_FLOW_ERROR;
  }
  if (self->next_frame > 0 && self->next_frame < self->timeline.frames) {
    const GstClockTime at = self->timeline.starts[self->next_frame];
    if (apiApngSeekTime(self->handle, (int64_t)(at / GST_USECOND), NULL, NULL) != ZOETRA_OK) {
      GST_ELEMENT_ERROR(self, STREAM, DECODE,
                        ("The file is damaged before frame %d.", self->next_frame + 1), (NULL));
      self->error_posted = TRUE;
      return GST_FLOW_ERROR;
    }
    self->next_frame = zoetra_timeline_frame_at(&self->timeline, at);
  }
  return GST_FLOW_OK;
}

static GstFlowReturn negotiate(GstZoetraDec *self) {
  GstCaps *ours = zoetra_picture_caps(&self->picture);
  GstCaps *peer = gst_pad_peer_query_caps(self->srcpad, NULL);
  GstCaps *caps = gst_caps_intersect_full(ours, peer, GST_CAPS_INTERSECT_FIRST);
  gst_caps_unref(peer);
  /* An element that takes none of the formats refuses the link when the
   * pad appears, so an unlinked pad is the same refusal. */
  if (gst_caps_is_empty(caps) || !gst_pad_is_linked(self->srcpad)) {
    gchar *offered = gst_caps_to_string(ours);
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                      ("Downstream accepts none of the formats this file plays in."),
                      ("offered %s", offered));
    g_free(offered);
    gst_caps_unref(ours);
    gst_caps_unref(caps);
    self->error_posted = TRUE;
    return GST_FLOW_NOT_NEGOTIATED;
  }
  gst_caps_unref(ours);
  caps = gst_caps_fixate(caps);
  if (!gst_video_info_from_caps(&self->info, caps)) {
    gst_caps_unref(caps);
    return GST_FLOW_NOT_NEGOTIATED;
  }

  const gboolean bgr = zoetra_picture_wants_bgr(&self->picture, GST_VIDEO_INFO_FORMAT(&self->info));
  if (bgr && !self->bgr_delivery) {
    /* From the next frame on. */
    apiApngSetBGRAFormat(self->handle);
    self->bgr_delivery = TRUE;
  } else if (!bgr && self->bgr_delivery) {
    /* Exchanging red and blue cannot be undone: open the file again. */
    const GstFlowReturn reopened = reopen_at_next_frame(self);
    if (reopened != GST_FLOW_OK) {
      gst_caps_unref(caps);
      return reopened;
    }
  }

  GST_DEBUG_OBJECT(self, "negotiated %" GST_PTR_FORMAT, caps);
  const gboolean set = gst_pad_set_caps(self->srcpad, caps);
  gst_caps_unref(caps);
  if (!set) return GST_FLOW_NOT_NEGOTIATED;
  self->negotiated = TRUE;
  return GST_FLOW_OK;
}

/* ---- seeking ------------------------------------------------------------- */

static int32_t ZOETRA_CALL seek_should_stop(void *context) {
  GstZoetraDec *self = context;
  /* A newer flushing seek or a state change flushes the source pad. */
  return GST_PAD_IS_FLUSHING(self->srcpad) ? 1 : 0;
}

static gboolean looping(GstZoetraDec *self) {
  GST_OBJECT_LOCK(self);
  const gboolean loop = self->loop;
  GST_OBJECT_UNLOCK(self);
  return loop && zoetra_timeline_pass_duration(&self->timeline) > 0;
}

/* Positions the handle at the frame on screen at the segment's position. */
static GstFlowReturn apply_seek(GstZoetraDec *self) {
  const GstClockTime target = self->segment.position;
  const GstClockTime pass_duration = zoetra_timeline_pass_duration(&self->timeline);
  guint64 pass = 0;
  GstClockTime into_pass = target;
  if (looping(self)) {
    pass = target / pass_duration;
    into_pass = target % pass_duration;
    if (self->timeline.loop_count != 0 && pass >= self->timeline.loop_count) {
      pass = self->timeline.loop_count - 1;
      into_pass = pass_duration;
    }
  }
  self->pull_flow = GST_FLOW_OK;
  const int32_t result =
      apiApngSeekTime(self->handle, (int64_t)(into_pass / GST_USECOND), self, seek_should_stop);
  if (result == ZOETRA_STOPPED ||
      (result != ZOETRA_OK && self->pull_flow == GST_FLOW_FLUSHING))
    return GST_FLOW_FLUSHING;
  if (result != ZOETRA_OK) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE,
                      ("The file is damaged before the seek position %" GST_TIME_FORMAT ".",
                       GST_TIME_ARGS(target)),
                      ("apiApngSeekTime returned %d", result));
    self->error_posted = TRUE;
    return GST_FLOW_ERROR;
  }
  self->pass = pass;
  self->next_frame = zoetra_timeline_frame_at(&self->timeline, into_pass);
  self->seek_pending = FALSE;
  GST_DEBUG_OBJECT(self, "seek to %" GST_TIME_FORMAT ": pass %" G_GUINT64_FORMAT ", frame %d",
                   GST_TIME_ARGS(target), pass, self->next_frame);
  return GST_FLOW_OK;
}

static gboolean handle_seek(GstZoetraDec *self, GstEvent *event) {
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
  /* In push mode before EOS, the task starts once the file is complete. */
  if (self->pull_mode || self->file_complete)
    gst_pad_start_task(self->sinkpad, zoetra_dec_loop, self, NULL);
  GST_PAD_STREAM_UNLOCK(self->sinkpad);
  return TRUE;
}

/* ---- frames -------------------------------------------------------------- */

static GstFlowReturn decode_frame(GstZoetraDec *self, GstBuffer *buffer) {
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &self->info, buffer, GST_MAP_WRITE)) return GST_FLOW_ERROR;
  int64_t library_pts = 0;
  int32_t result = ZOETRA_OK;
  self->pull_flow = GST_FLOW_OK;
  if (zoetra_picture_is_output_layout(&self->picture, &self->info)) {
    int32_t size = self->picture.pitch * self->picture.height;
    result = apiApngReadNextFrame(self->handle, GST_VIDEO_FRAME_PLANE_DATA(&frame, 0), &size,
                                  &library_pts, 0);
  } else {
    /* Converted from the library's own picture: no copy on the way. */
    const uint8_t *pixels = NULL;
    result = apiApngReadNextFrameView(self->handle, &pixels, &library_pts, 0);
    if (result == ZOETRA_OK) zoetra_picture_to_frame(&self->picture, pixels, &frame);
  }
  gst_video_frame_unmap(&frame);

  if (result == ZOETRA_END) {
    GST_WARNING_OBJECT(self, "the library ran out of frames before frame %d", self->next_frame);
    return GST_FLOW_EOS;
  }
  if (result != ZOETRA_OK && self->pull_flow == GST_FLOW_FLUSHING) return GST_FLOW_FLUSHING;
  if (result != ZOETRA_OK) {
    GST_ELEMENT_ERROR(
        self, STREAM, DECODE,
        ("Frame %d of %d is damaged; the frames before it were played.", self->next_frame + 1,
         self->timeline.frames),
        ("the library's read returned %d at frame index %d", result, self->next_frame));
    self->error_posted = TRUE;
    return GST_FLOW_ERROR;
  }
  if ((GstClockTime)library_pts * GST_USECOND != self->timeline.starts[self->next_frame + 1])
    GST_WARNING_OBJECT(self,
                       "frame %d: the library's time stamp %" G_GINT64_FORMAT
                       " us differs from the frame's end",
                       self->next_frame, library_pts);
  return GST_FLOW_OK;
}

/* Rewinds for the next pass when looping is on and passes remain. */
static gboolean start_next_pass(GstZoetraDec *self) {
  if (!looping(self)) return FALSE;
  if (self->timeline.loop_count != 0 && self->pass + 1 >= self->timeline.loop_count) return FALSE;
  if (apiApngSeekFrame(self->handle) != ZOETRA_OK) return FALSE;
  self->pass++;
  self->next_frame = 0;
  return TRUE;
}

static GstFlowReturn push_next_frame(GstZoetraDec *self) {
  if (self->next_frame >= self->timeline.frames && !start_next_pass(self)) return GST_FLOW_EOS;

  const gint index = self->next_frame;
  const GstClockTime pts =
      self->pass * zoetra_timeline_pass_duration(&self->timeline) + self->timeline.starts[index];
  if (GST_CLOCK_TIME_IS_VALID(self->segment.stop) && pts >= self->segment.stop) return GST_FLOW_EOS;

  GstBuffer *buffer = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&self->info), NULL);
  if (buffer == NULL) {
    GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Not enough memory for a frame."), (NULL));
    self->error_posted = TRUE;
    return GST_FLOW_ERROR;
  }
  const GstFlowReturn decoded = decode_frame(self, buffer);
  if (decoded != GST_FLOW_OK) {
    gst_buffer_unref(buffer);
    return decoded;
  }
  self->next_frame++;

  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DURATION(buffer) = self->timeline.starts[index + 1] - self->timeline.starts[index];
  GST_BUFFER_OFFSET(buffer) = self->pass * (guint64)self->timeline.frames + (guint64)index;
  GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET(buffer) + 1;
  if (self->discont) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    self->discont = FALSE;
  }
  self->segment.position = pts;
  const GstFlowReturn pushed = gst_pad_push(self->srcpad, buffer);
  if (pushed == GST_FLOW_NOT_NEGOTIATED && gst_pad_needs_reconfigure(self->srcpad) &&
      !self->renegotiated_frame) {
    /* Downstream was linked after the caps were chosen (as in decodebin)
     * and refuses them: negotiate again and deliver this frame again. */
    GST_DEBUG_OBJECT(self, "downstream refused the caps; negotiating again at frame %d", index);
    self->renegotiated_frame = TRUE;
    self->negotiated = FALSE;
    self->next_frame = index;
    self->discont = TRUE;
    return reopen_at_next_frame(self);
  }
  self->renegotiated_frame = FALSE;
  return pushed;
}

static gboolean src_query(GstPad *pad, GstObject *parent, GstQuery *query);
static gboolean src_event(GstPad *pad, GstObject *parent, GstEvent *event);

/* The source pad appears once the file is open, as a demuxer's do: players
 * (decodebin) then link it before the first frame is pushed. */
static void add_src_pad(GstZoetraDec *self) {
  GstPad *pad = gst_pad_new_from_static_template(&src_template, "src");
  gst_pad_set_query_function(pad, src_query);
  gst_pad_set_event_function(pad, src_event);
  gst_pad_set_active(pad, TRUE);
  gchar *stream_id = gst_pad_create_stream_id(pad, GST_ELEMENT(self), NULL);
  gst_pad_push_event(pad, gst_event_new_stream_start(stream_id));
  g_free(stream_id);
  self->srcpad = pad;
  gst_element_add_pad(GST_ELEMENT(self), pad);
  gst_element_no_more_pads(GST_ELEMENT(self));
}

static GstEvent *with_segment_seqnum(GstZoetraDec *self, GstEvent *event) {
  if (self->segment_seqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(event, self->segment_seqnum);
  return event;
}

static void end_segment(GstZoetraDec *self) {
  if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
    const GstClockTime stop =
        GST_CLOCK_TIME_IS_VALID(self->segment.stop) ? self->segment.stop : self->segment.position;
    GstMessage *message =
        gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, (gint64)stop);
    if (self->segment_seqnum != GST_SEQNUM_INVALID)
      gst_message_set_seqnum(message, self->segment_seqnum);
    gst_element_post_message(GST_ELEMENT(self), message);
    gst_pad_push_event(self->srcpad, with_segment_seqnum(self, gst_event_new_segment_done(
                                                                   GST_FORMAT_TIME, (gint64)stop)));
  } else {
    gst_pad_push_event(self->srcpad, with_segment_seqnum(self, gst_event_new_eos()));
  }
}

static void zoetra_dec_loop(gpointer user_data) {
  GstZoetraDec *self = GST_ZOETRA_DEC(user_data);
  GstFlowReturn ret = GST_FLOW_OK;

  if (self->handle == NULL) {
    ret = open_file(self);
    if (ret != GST_FLOW_OK) goto pause;
    if (self->srcpad == NULL) add_src_pad(self);
  }
  if (self->seek_pending) {
    ret = apply_seek(self);
    if (ret != GST_FLOW_OK) goto pause;
  }
  if (!self->negotiated || gst_pad_check_reconfigure(self->srcpad)) {
    ret = negotiate(self);
    if (ret != GST_FLOW_OK) goto pause;
  }
  if (self->need_segment) {
    gst_pad_push_event(self->srcpad,
                       with_segment_seqnum(self, gst_event_new_segment(&self->segment)));
    self->need_segment = FALSE;
  }
  if (self->pending_tags != NULL) {
    gst_pad_push_event(self->srcpad, gst_event_new_tag(self->pending_tags));
    self->pending_tags = NULL;
  }
  ret = push_next_frame(self);
  if (ret == GST_FLOW_OK) return;

pause:
  GST_DEBUG_OBJECT(self, "pausing the task: %s", gst_flow_get_name(ret));
  gst_pad_pause_task(self->sinkpad);
  if (self->srcpad == NULL) {
    if (!self->error_posted && ret != GST_FLOW_FLUSHING) GST_ELEMENT_FLOW_ERROR(self, ret);
  } else if (ret == GST_FLOW_EOS) {
    end_segment(self);
  } else if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
    if (!self->error_posted) GST_ELEMENT_FLOW_ERROR(self, ret);
    gst_pad_push_event(self->srcpad, with_segment_seqnum(self, gst_event_new_eos()));
  }
}

/* ---- queries and events on the source pad -------------------------------- */

static gboolean src_query(GstPad *pad, GstObject *parent, GstQuery *query) {
  GstZoetraDec *self = GST_ZOETRA_DEC(parent);
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
      GstFormat format;
      gst_query_parse_duration(query, &format, NULL);
      if (format != GST_FORMAT_TIME) return FALSE;
      GST_OBJECT_LOCK(self);
      const gboolean known = self->timeline_known;
      GstClockTime duration = self->pass_duration;
      if (self->loop && duration > 0)
        duration = self->loop_count == 0 ? GST_CLOCK_TIME_NONE : duration * self->loop_count;
      GST_OBJECT_UNLOCK(self);
      if (!known) return FALSE;
      gst_query_set_duration(query, GST_FORMAT_TIME, (gint64)duration);
      return TRUE;
    }
    case GST_QUERY_SEEKING: {
      GstFormat format;
      gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
      if (format != GST_FORMAT_TIME) return FALSE;
      GST_OBJECT_LOCK(self);
      GstClockTime duration = self->timeline_known ? self->pass_duration : GST_CLOCK_TIME_NONE;
      if (self->timeline_known && self->loop && duration > 0)
        duration = self->loop_count == 0 ? GST_CLOCK_TIME_NONE : duration * self->loop_count;
      GST_OBJECT_UNLOCK(self);
      /* The whole file is in memory: any time can be reached. */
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

static gboolean src_event(GstPad *pad, GstObject *parent, GstEvent *event) {
  GstZoetraDec *self = GST_ZOETRA_DEC(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_SEEK: {
      const gboolean handled = handle_seek(self, event);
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

static void reset(GstZoetraDec *self) {
  close_handle(self);
  zoetra_timeline_clear(&self->timeline);
  g_clear_pointer(&self->file, g_bytes_unref);
  g_clear_pointer(&self->input, g_byte_array_unref);
  g_clear_pointer(&self->pending_tags, gst_tag_list_unref);
  self->pull_flow = GST_FLOW_OK;
  self->input = g_byte_array_new();
  self->file_complete = FALSE;
  self->negotiated = FALSE;
  self->renegotiated_frame = FALSE;
  self->next_frame = 0;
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

static GstStateChangeReturn change_state(GstElement *element, GstStateChange transition) {
  GstZoetraDec *self = GST_ZOETRA_DEC(element);
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) reset(self);
  const GstStateChangeReturn ret =
      GST_ELEMENT_CLASS(parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    if (self->srcpad != NULL) {
      gst_element_remove_pad(element, self->srcpad);
      self->srcpad = NULL;
    }
    reset(self);
    g_clear_pointer(&self->input, g_byte_array_unref);
  }
  return ret;
}

static void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  GstZoetraDec *self = GST_ZOETRA_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_LOOP: self->loop = g_value_get_boolean(value); break;
    case PROP_MAX_BYTES: self->max_bytes = g_value_get_uint64(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

static void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  GstZoetraDec *self = GST_ZOETRA_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_LOOP: g_value_set_boolean(value, self->loop); break;
    case PROP_MAX_BYTES: g_value_set_uint64(value, self->max_bytes); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

static void finalize(GObject *object) {
  GstZoetraDec *self = GST_ZOETRA_DEC(object);
  reset(self);
  g_clear_pointer(&self->input, g_byte_array_unref);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void gst_zoetra_dec_class_init(GstZoetraDecClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  element_class->change_state = change_state;

  g_object_class_install_property(
      object_class, PROP_LOOP,
      g_param_spec_boolean("loop", "Loop",
                           "Play the file's own loop count (0 = forever), rewinding with "
                           "continuous time stamps; off plays every frame once, as video files do",
                           FALSE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property(
      object_class, PROP_MAX_BYTES,
      g_param_spec_uint64("max-bytes", "Maximum bytes",
                          "The most memory the decoder's pictures and buffers may take, and the "
                          "most bytes of a pushed file it collects (0 = no limit)",
                          0, G_MAXUINT64, ZOETRA_DEFAULT_MAX_BYTES,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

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
  gst_pad_set_activate_function(self->sinkpad, sink_activate);
  gst_pad_set_activatemode_function(self->sinkpad, sink_activate_mode);
  gst_pad_set_chain_function(self->sinkpad, sink_chain);
  gst_pad_set_event_function(self->sinkpad, sink_event);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  self->max_bytes = ZOETRA_DEFAULT_MAX_BYTES;
}
