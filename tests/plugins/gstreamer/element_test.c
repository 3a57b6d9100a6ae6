/*
 * zoetradec through the GStreamer API, as applications use it: every frame
 * and time stamp in each format, the format chosen with downstream, pulled
 * and pushed input, playbin picking the
 * element for animated files only, seeks, segments, looping, the loop count
 * tag, damaged and refused files. Run it under GST_TRACERS=leaks with
 * G_DEBUG=fatal-warnings so that a leaked object fails it.
 *
 * Usage: element_test FIXTURE_DIR (written by make_gst_fixtures)
 */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <stdio.h>
#include <string.h>

/* Runs zoetradec inside real pipelines and compares each delivered sample's pixels, time stamp and
   duration with values read from the fixture directory. The manifest must be loaded before any
   test, because the tests find their files in one shared table. A test usually builds a Run from a
   launch description, pulls samples from its appsink in order, looks at the bus for errors or
   other messages, and then stops the Run. A failed check is only counted, so the tests go on and
   the count decides the exit status, while a missing fixture file ends the process at once. */
static int failures;

/* The do/while makes the macro one statement. The condition's text is printed through %s, so a
   percent sign in it is not read as a format. The message's arguments are evaluated only on
   failure, after the condition, so a call repeated there runs a second time. Execution goes on
   after a failure, which is why callers test a pointer again before using it. */
#define CHECK(cond, ...)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      failures++;                                                              \
      fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond); \
      fprintf(stderr, __VA_ARGS__);                                            \
      fputc('\n', stderr);                                                     \
    }                                                                          \
  } while (0)

/* The upper limit for one wait, not for a whole test. A pull that times out returns NULL just as
   one at the end of the stream does, so tests that need to know the difference also ask
   gst_app_sink_is_eos. */
#define WAIT (5 * GST_SECOND)

/* ---- fixtures --------------------------------------------------------- */

typedef struct {
  char name[64];
  int frames;      /* 0: refused */
  int good_frames; /* delivered before the damage, if any */
  guint loops;
  int format_count;
  char formats[3][12];
  GstClockTime *pts; /* frames entries */
  GstClockTime *duration;
  GstClockTime pass; /* sum of the delays */
} Fixture;

static const char *fixture_dir;
/* Static storage starts zeroed, and load_fixtures relies on that: format_count counts up from 0,
   and the time arrays of a refused file stay NULL. There is room for 32 manifest lines, so a
   longer manifest needs a larger table. */
static Fixture fixtures[32];
static int fixture_count;

/* Returns a new string that the caller must g_free. The suffix brings its own dot, and is empty
   for the manifest. */
static char *fixture_path(const char *name, const char *suffix) {
  return g_strdup_printf("%s/%s%s", fixture_dir, name, suffix);
}

static void load_fixtures(void) {
  char *path = fixture_path("manifest", "");
  char *text = NULL;
  if (!g_file_get_contents(path, &text, NULL, NULL)) g_error("cannot read %s", path);
  g_free(path);
  char **lines = g_strsplit(text, "\n", -1);
  g_free(text);
  for (char **line = lines; *line != NULL && **line != '\0'; line++) {
    Fixture *f = &fixtures[fixture_count++];
    char formats[3][12] = {"", "", ""};
    sscanf(*line, "%63s %d %d %u %11s %11s %11s", f->name, &f->frames, &f->good_frames, &f->loops,
           formats[0], formats[1], formats[2]);
    for (int i = 0; i < 3; i++) {
      if (formats[i][0] != '\0') strcpy(f->formats[f->format_count++], formats[i]);
    }
    if (f->frames == 0) continue;
    char *times_path = fixture_path(f->name, ".times");
    char *times = NULL;
    if (!g_file_get_contents(times_path, &times, NULL, NULL)) g_error("cannot read %s", times_path);
    g_free(times_path);
    f->pts = g_new0(GstClockTime, f->frames);
    f->duration = g_new0(GstClockTime, f->frames);
    char *cursor = times;
    for (int i = 0; i < f->frames; i++) {
      f->pts[i] = g_ascii_strtoull(cursor, &cursor, 10);
      f->duration[i] = g_ascii_strtoull(cursor, &cursor, 10);
    }
    f->pass = f->pts[f->frames - 1] + f->duration[f->frames - 1];
    g_free(times);
  }
  g_strfreev(lines);
}

static void free_fixtures(void) {
  /* Refused files still have NULL here, which g_free accepts. */
  for (int i = 0; i < fixture_count; i++) {
    g_free(fixtures[i].pts);
    g_free(fixtures[i].duration);
  }
}

static const Fixture *find_fixture(const char *name) {
  for (int i = 0; i < fixture_count; i++)
    if (strcmp(fixtures[i].name, name) == 0) return &fixtures[i];
  return NULL;
}

static const Fixture *fixture(const char *name) {
  const Fixture *f = find_fixture(name);
  if (f == NULL) g_error("no fixture %s", name);
  return f;
}

/* The library's frames in `format`, one after the other. */
typedef struct {
  /* Owned by the struct's holder, who releases it with g_bytes_unref once the comparisons are
     done. */
  GBytes *bytes;
  gsize frame_size;
} Expected;

static Expected expected_frames(const Fixture *f, const char *format) {
  char *suffix = g_strdup_printf(".%s.raw", format);
  char *path = fixture_path(f->name, suffix);
  gchar *data = NULL;
  gsize size = 0;
  if (!g_file_get_contents(path, &data, &size, NULL)) g_error("cannot read %s", path);
  g_free(suffix);
  g_free(path);
  /* The raw file holds only the good frames, so the division is by good_frames and not by frames.
     Three good frames of 6x4 RGBA make 288 bytes, hence 96 a frame. A fixture with no good frame
     must not be passed here, as this would divide by zero. */
  Expected e = {g_bytes_new_take(data, size), size / (gsize)f->good_frames};
  return e;
}

static gboolean frame_is(const Expected *e, int index, GstSample *sample) {
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  /* Comparing the sizes first makes the comparison below cover the whole buffer, so a buffer with
     extra bytes does not pass. The index must be below good_frames, which the callers see to, as
     the expected data ends there. */
  if (gst_buffer_get_size(buffer) != e->frame_size) return FALSE;
  const guint8 *all = g_bytes_get_data(e->bytes, NULL);
  return gst_buffer_memcmp(buffer, 0, all + (gsize)index * e->frame_size, e->frame_size) == 0;
}

/* ---- pipelines ------------------------------------------------------- */

typedef struct {
  /* A Run holds one reference to the pipeline and a separate one to the sink; stop gives back
     both. */
  GstElement *pipeline;
  GstAppSink *sink;
} Run;

static Run start(const char *description, GstState state) {
  GError *error = NULL;
  Run run = {gst_parse_launch(description, &error), NULL};
  if (run.pipeline == NULL) g_error("%s: %s", description, error->message);
  /* The description must name its appsink "sink". The lookup returns a new reference, which stop
     releases. */
  run.sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(run.pipeline), "sink"));
  gst_element_set_state(run.pipeline, state);
  /* State changes finish asynchronously; for PAUSED this waits until the sink has its first frame.
     The result is ignored on purpose, since damaged and refused files are started here too and
     their tests read the error from the bus. */
  gst_element_get_state(run.pipeline, NULL, NULL, WAIT);
  return run;
}

/* zoetradec on `threads` decoding threads (its n-threads). */
static Run start_decoder_threads(const Fixture *f, const char *format, gboolean push, gboolean loop,
                                 guint threads, GstState state) {
  char *path = fixture_path(f->name, ".png");
  /* A queue after filesrc cannot be pulled from, so it forces the decoder to take its input as
     pushed buffers; without it the decoder can pull from the file. With sync=false the sink hands
     frames over without waiting for the clock, so a test need not last as long as its animation. */
  char *description = g_strdup_printf(
      "filesrc location=\"%s\" %s ! zoetradec name=dec loop=%s n-threads=%u ! "
      "video/x-raw,format=%s ! appsink name=sink sync=false",
      path, push ? "! queue" : "", loop ? "true" : "false", threads, format);
  Run run = start(description, state);
  g_free(description);
  g_free(path);
  return run;
}

static Run start_decoder(const Fixture *f, const char *format, gboolean push, gboolean loop,
                         GstState state) {
  return start_decoder_threads(f, format, push, loop, 1, state);
}

static void stop(Run *run) {
  /* Elements must be back in the NULL state before their last reference goes. This also stops the
     streaming threads, so nothing uses the pipeline while it is released. */
  gst_element_set_state(run->pipeline, GST_STATE_NULL);
  gst_object_unref(run->sink);
  gst_object_unref(run->pipeline);
}

/* The first error message on the bus within `timeout`, if any. */
static GstMessage *error_message(Run *run, GstClockTime timeout) {
  GstBus *bus = gst_element_get_bus(run->pipeline);
  /* Messages of other types that come before the error are dropped from the bus, so tags or
     segment-done messages must be read before this call. A timeout of 0 looks only at what is
     already posted. The caller unrefs the result. */
  GstMessage *message = gst_bus_timed_pop_filtered(bus, timeout, GST_MESSAGE_ERROR);
  gst_object_unref(bus);
  return message;
}

static gboolean error_matches(GstMessage *message, GQuark domain, gint code, const char *words) {
  GError *error = NULL;
  gst_message_parse_error(message, &error, NULL);
  /* The words need only be a part of the message. On a mismatch the full text is printed, since
     the caller's check shows just what was expected. */
  const gboolean matches = g_error_matches(error, domain, code) && strstr(error->message, words);
  if (!matches) fprintf(stderr, "error message: %s\n", error->message);
  g_error_free(error);
  return matches;
}

/* Pulls samples until EOS, checking each against frame `first` on and the
 * time line `pass_offset` later; returns how many came. */
static int expect_frames(Run *run, const Fixture *f, const Expected *e, int first, int limit) {
  int count = 0;
  for (; count < limit; count++) {
    GstSample *sample = gst_app_sink_try_pull_sample(run->sink, WAIT);
    if (sample == NULL) break;
    /* Counts frames across passes. With 3 frames in a pass, sequence 7 is index 1 of the third
       pass, so its time stamp must be two pass lengths later than the file's own. */
    const int sequence = first + count;
    const int index = sequence % f->frames;
    const GstClockTime offset = (GstClockTime)(sequence / f->frames) * f->pass;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    /* The index is tested first because the expected data has no entry for frames from the damage
       on; a frame delivered there fails the check without being compared. */
    CHECK(index < f->good_frames && frame_is(e, index, sample), "%s: frame %d's pixels", f->name,
          sequence);
    CHECK(GST_BUFFER_PTS(buffer) == offset + f->pts[index],
          "%s: frame %d at %" GST_TIME_FORMAT ", expected %" GST_TIME_FORMAT, f->name, sequence,
          GST_TIME_ARGS(GST_BUFFER_PTS(buffer)), GST_TIME_ARGS(offset + f->pts[index]));
    CHECK(GST_BUFFER_DURATION(buffer) == f->duration[index], "%s: frame %d's duration", f->name,
          sequence);
    gst_sample_unref(sample);
  }
  return count;
}

static gint64 duration_of(Run *run) {
  /* Tells two outcomes apart: -2 when the query fails, and -1 when it succeeds but the duration is
     unknown, which is the answer expected for endless looping. */
  gint64 duration = -1;
  if (!gst_element_query_duration(run->pipeline, GST_FORMAT_TIME, &duration)) return -2;
  return duration;
}

/* ---- every frame in every format --------------------------------------- */

static void check_caps(Run *run, const Fixture *f, const char *format, GstSample *sample) {
  GstCaps *caps = gst_sample_get_caps(sample);
  GstStructure *s = gst_caps_get_structure(caps, 0);
  gint num = -1, den = -1;
  gst_structure_get_fraction(s, "framerate", &num, &den);
  CHECK(strcmp(gst_structure_get_string(s, "format"), format) == 0 && num == 0 && den == 1,
        "%s: caps %s", f->name, gst_structure_to_string(s));
  /* Every file with alpha: the canvas is transparent where the format says
   * so, in a file without alpha too. */
  GstVideoInfo info;
  CHECK(gst_video_info_from_caps(&info, caps) && GST_VIDEO_INFO_HAS_ALPHA(&info),
        "%s: caps without alpha", f->name);
  (void)run;
}

static void test_every_frame(void) {
  for (int i = 0; i < fixture_count; i++) {
    const Fixture *f = &fixtures[i];
    /* Only whole animations are played here; refused and damaged files would fail the frame count
       and the check for no error. */
    if (f->frames == 0 || f->good_frames != f->frames) continue;
    for (int k = 0; k < f->format_count; k++) {
      Expected e = expected_frames(f, f->formats[k]);
      for (int push = 0; push <= 1; push++) {
        Run run = start_decoder(f, f->formats[k], push, FALSE, GST_STATE_PLAYING);
        /* Looking at the preroll sample does not use it up: the appsink returns it again as the
           first pulled sample, so the count below still starts at frame 0. */
        GstSample *preroll = gst_app_sink_try_pull_preroll(run.sink, WAIT);
        CHECK(preroll != NULL, "%s %s: no frame", f->name, f->formats[k]);
        if (preroll != NULL) {
          check_caps(&run, f, f->formats[k], preroll);
          gst_sample_unref(preroll);
        }
        /* The limit is one more than the file has, so that a surplus frame is counted and fails
           the check instead of staying unseen in the sink. */
        const int count = expect_frames(&run, f, &e, 0, f->frames + 1);
        CHECK(count == f->frames, "%s %s %s: %d frames", f->name, f->formats[k],
              push ? "pushed" : "pulled", count);
        CHECK(gst_app_sink_is_eos(run.sink), "%s: no EOS", f->name);
        CHECK(duration_of(&run) == (gint64)f->pass, "%s: duration %" G_GINT64_FORMAT, f->name,
              duration_of(&run));
        GstMessage *error = error_message(&run, 0);
        CHECK(error == NULL, "%s: an error", f->name);
        if (error != NULL) gst_message_unref(error);
        stop(&run);
      }
      g_bytes_unref(e.bytes);
    }
  }
}

/* ---- playbin ------------------------------------------------------------ */

static void note_element(GstBin *bin, GstBin *sub_bin, GstElement *element, gpointer user_data) {
  (void)bin;
  (void)sub_bin;
  GstElementFactory *factory = gst_element_get_factory(element);
  if (factory != NULL) {
    GString *names = user_data;
    /* The spaces on both sides let the tests search for " pngdec " as a whole name, without
       matching an element whose name merely contains it. */
    g_string_append_printf(names, " %s ", gst_plugin_feature_get_name(factory));
  }
}

/* playbin with appsink, raw video as the decoder delivers it (native-video:
 * no converter in between). Returns the frames that came. */
static int play_with_playbin(const char *name, const char *format, GString *elements,
                             const Fixture *f, const Expected *e) {
  char *path = fixture_path(name, ".png");
  char *uri = gst_filename_to_uri(path, NULL);
  GstElement *playbin = gst_element_factory_make("playbin", NULL);
  GstElement *sink = gst_element_factory_make("appsink", NULL);
  GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, NULL);
  g_object_set(sink, "caps", caps, "sync", FALSE, NULL);
  gst_caps_unref(caps);
  /* video | native-video */
  g_object_set(playbin, "uri", uri, "video-sink", sink, "flags", 0x1 | 0x40, NULL);
  /* Connected before the state change, because playbin creates its decoding elements while
     starting and a later handler would miss them. The signal also reports elements inside nested
     bins, where the decoder sits. */
  g_signal_connect(playbin, "deep-element-added", G_CALLBACK(note_element), elements);
  gst_element_set_state(playbin, GST_STATE_PLAYING);

  /* playbin owns the sink it was given. The extra reference lets stop treat this Run like one from
     start, which holds a reference of its own. */
  Run run = {playbin, GST_APP_SINK(gst_object_ref(sink))};
  int count = 0;
  /* Without a fixture only the number of frames is counted, and the expected data is not touched;
     the still picture takes this way. */
  if (f != NULL) {
    count = expect_frames(&run, f, e, 0, f->frames + 1);
  } else {
    GstSample *sample;
    while ((sample = gst_app_sink_try_pull_sample(run.sink, WAIT)) != NULL) {
      count++;
      gst_sample_unref(sample);
    }
  }
  stop(&run);
  g_free(uri);
  g_free(path);
  return count;
}

static void test_playbin(void) {
  static const char *const names[] = {"rgba8",       "rgba16", "rgb8",
                                      "grey_alpha8", "grey8",  "timeline"};
  for (gsize i = 0; i < G_N_ELEMENTS(names); i++) {
    const Fixture *f = fixture(names[i]);
    for (int k = 0; k < f->format_count; k++) {
      Expected e = expected_frames(f, f->formats[k]);
      GString *elements = g_string_new("");
      const int count = play_with_playbin(names[i], f->formats[k], elements, f, &e);
      CHECK(count == f->frames, "playbin %s %s: %d frames", names[i], f->formats[k], count);
      CHECK(strstr(elements->str, " zoetradec ") != NULL, "playbin %s: elements%s", names[i],
            elements->str);
      g_string_free(elements, TRUE);
      g_bytes_unref(e.bytes);
    }
  }
  /* A still PNG stays with GStreamer's PNG decoder. */
  GString *elements = g_string_new("");
  const int count = play_with_playbin("still", "RGBA", elements, NULL, NULL);
  CHECK(count == 1, "playbin still: %d frames", count);
  CHECK(strstr(elements->str, " zoetradec ") == NULL && strstr(elements->str, " pngdec ") != NULL,
        "playbin still: elements%s", elements->str);
  g_string_free(elements, TRUE);
}

/* ---- seeking ------------------------------------------------------------ */

/* The frame on screen at `t`: the first whose end is later (0 at time 0);
 * frames when every frame has ended. */
static int frame_on_screen(const Fixture *f, GstClockTime t) {
  /* Time 0 is a case of its own so that a first frame without delay is still found. Otherwise such
     frames are passed over: with starts 0, 100, 100 ms and durations 100, 0, 50 ms, a seek to 100
     ms gives frame 2, since frame 1 has already ended, and a seek to 150 ms gives 3, meaning the
     end. */
  if (t == 0) return 0;
  for (int i = 0; i < f->frames; i++)
    if (f->pts[i] + f->duration[i] > t) return i;
  return f->frames;
}

static void seek_and_expect(Run *run, const Fixture *f, const Expected *e, GstClockTime t) {
  const int expected = frame_on_screen(f, t);
  CHECK(gst_element_seek_simple(run->pipeline, GST_FORMAT_TIME,
                                GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, (gint64)t),
        "seek to %" GST_TIME_FORMAT, GST_TIME_ARGS(t));
  /* A flushing seek makes the paused sink preroll again. Waiting for that keeps the next lines
     from looking at the sink too early. */
  gst_element_get_state(run->pipeline, NULL, NULL, WAIT);
  GstSample *sample = gst_app_sink_try_pull_preroll(run->sink, WAIT);
  if (expected == f->frames) {
    CHECK(sample == NULL && gst_app_sink_is_eos(run->sink),
          "seek to %" GST_TIME_FORMAT ": a frame after the end", GST_TIME_ARGS(t));
  } else {
    CHECK(sample != NULL, "seek to %" GST_TIME_FORMAT ": no frame", GST_TIME_ARGS(t));
    if (sample != NULL) {
      GstBuffer *buffer = gst_sample_get_buffer(sample);
      /* The time stamp is compared with the first pass only, so this helper suits seeks in a
         pipeline that does not loop. */
      CHECK(GST_BUFFER_PTS(buffer) == f->pts[expected] && frame_is(e, expected, sample),
            "seek to %" GST_TIME_FORMAT ": got the frame at %" GST_TIME_FORMAT
            ", expected frame %d at %" GST_TIME_FORMAT,
            GST_TIME_ARGS(t), GST_TIME_ARGS(GST_BUFFER_PTS(buffer)), expected,
            GST_TIME_ARGS(f->pts[expected]));
    }
  }
  if (sample != NULL) gst_sample_unref(sample);
}

static void test_seeks(void) {
  const Fixture *f = fixture("timeline");
  Expected e = expected_frames(f, "RGBA");
  /* Every frame boundary, a microsecond either side, and the middle of
   * every frame; forwards, then backwards. */
  GArray *times = g_array_new(FALSE, FALSE, sizeof(GstClockTime));
  /* Runs one step past the last frame so that the end of the pass is tested as a boundary too;
     there, and a microsecond later, no frame may come. */
  for (int i = 0; i <= f->frames; i++) {
    const GstClockTime boundary = i < f->frames ? f->pts[i] : f->pass;
    /* Times are unsigned, so subtracting from a boundary at 0 would wrap to a huge value; it is
       held at 0 instead. */
    const GstClockTime around[] = {boundary > GST_USECOND ? boundary - GST_USECOND : 0, boundary,
                                   boundary + GST_USECOND};
    g_array_append_vals(times, around, G_N_ELEMENTS(around));
    if (i < f->frames) {
      const GstClockTime middle = f->pts[i] + f->duration[i] / 2;
      g_array_append_val(times, middle);
    }
  }
  /* The first round seeks forwards with pulled input, the second backwards with pushed input. Each
     round keeps one pipeline for its whole list, so a seek starts from the state that the one
     before it left. */
  for (int direction = 0; direction < 2; direction++) {
    Run run = start_decoder(f, "RGBA", direction == 1, FALSE, GST_STATE_PAUSED);
    for (guint k = 0; k < times->len; k++) {
      const guint at = direction == 0 ? k : times->len - 1 - k;
      seek_and_expect(&run, f, &e, g_array_index(times, GstClockTime, at));
    }
    stop(&run);
  }
  g_array_free(times, TRUE);

  /* Playing on from a seek into the middle of frame 1: that frame, then
   * every later one. */
  Run run = start_decoder(f, "RGBA", FALSE, FALSE, GST_STATE_PAUSED);
  seek_and_expect(&run, f, &e, f->pts[1] + f->duration[1] / 2);
  gst_element_set_state(run.pipeline, GST_STATE_PLAYING);
  /* The frame just looked at is still the sink's first sample, so counting starts at frame 1
     again. The limit leaves room for one frame too many. */
  int count = expect_frames(&run, f, &e, 1, f->frames);
  CHECK(count == f->frames - 1, "play after a seek: %d frames", count);
  stop(&run);

  /* A segment with a stop: the frames that start before it, then a
   * segment-done message for a segment seek. */
  run = start_decoder(f, "RGBA", FALSE, FALSE, GST_STATE_PAUSED);
  CHECK(gst_element_seek(run.pipeline, 1.0, GST_FORMAT_TIME,
                         GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT, GST_SEEK_TYPE_SET,
                         (gint64)(f->pts[1] + 1), GST_SEEK_TYPE_SET, (gint64)f->pts[4]),
        "segment seek");
  gst_element_set_state(run.pipeline, GST_STATE_PLAYING);
  /* Frames 1, 2 (no delay) and 3 start before frame 4. */
  count = expect_frames(&run, f, &e, 1, 3);
  CHECK(count == 3, "segment: %d frames", count);
  /* Kept for both rounds of the segment test, since each round ends with its own segment-done
     message on this bus. */
  GstBus *bus = gst_element_get_bus(run.pipeline);
  GstMessage *done = gst_bus_timed_pop_filtered(bus, WAIT, GST_MESSAGE_SEGMENT_DONE);
  CHECK(done != NULL, "no segment-done message");
  if (done != NULL) gst_message_unref(done);
  GstSample *extra = gst_app_sink_try_pull_sample(run.sink, GST_SECOND / 10);
  CHECK(extra == NULL, "a frame after the segment's stop");
  if (extra != NULL) gst_sample_unref(extra);
  /* A seamless loop, as players do it: a segment seek without flushing
   * from segment-done plays the same frames again. */
  CHECK(
      gst_element_seek(run.pipeline, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_SEGMENT, GST_SEEK_TYPE_SET,
                       (gint64)(f->pts[1] + 1), GST_SEEK_TYPE_SET, (gint64)f->pts[4]),
      "non-flushing segment seek");
  count = expect_frames(&run, f, &e, 1, 3);
  CHECK(count == 3, "non-flushing segment: %d frames", count);
  done = gst_bus_timed_pop_filtered(bus, WAIT, GST_MESSAGE_SEGMENT_DONE);
  CHECK(done != NULL, "no second segment-done message");
  if (done != NULL) gst_message_unref(done);
  gst_object_unref(bus);
  stop(&run);

  /* Seeks in other formats or backwards in rate are refused. */
  run = start_decoder(f, "RGBA", FALSE, FALSE, GST_STATE_PAUSED);
  /* A refused seek must show up as a FALSE return, so the result alone is checked and no frames
     are pulled. */
  CHECK(!gst_element_seek(run.pipeline, -1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                          GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET, (gint64)f->pass),
        "a reverse seek was accepted");
  CHECK(!gst_element_seek_simple(run.pipeline, GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH, 10),
        "a seek in bytes was accepted");
  stop(&run);
  g_bytes_unref(e.bytes);
}

/* ---- players seeking at any moment ---------------------------------------- */

/* playbin with its default flags, as players run it: its converters and
 * deinterlacer between the element and the sink make the element negotiate
 * again after the first frame. The sink takes `format` through a capsfilter
 * named "filter", and holds one frame at a time, so that the element is
 * still playing when a case seeks. */
static Run start_player(const Fixture *f, const char *format) {
  char *path = fixture_path(f->name, ".png");
  char *uri = gst_filename_to_uri(path, NULL);
  char *description = g_strdup_printf(
      "capsfilter name=filter caps=video/x-raw,format=%s ! "
      "appsink name=sink sync=false max-buffers=1",
      format);
  GError *error = NULL;
  GstElement *sink_bin = gst_parse_bin_from_description(description, TRUE, &error);
  if (sink_bin == NULL) g_error("%s: %s", description, error->message);
  GstElement *playbin = gst_element_factory_make("playbin", NULL);
  g_object_set(playbin, "uri", uri, "video-sink", sink_bin, "audio-sink",
               gst_element_factory_make("fakesink", NULL), NULL);
  Run run = {playbin, GST_APP_SINK(gst_bin_get_by_name(GST_BIN(sink_bin), "sink"))};
  g_free(description);
  g_free(uri);
  g_free(path);
  return run;
}

static gboolean seek_to(Run *run, GstClockTime t) {
  return gst_element_seek_simple(run->pipeline, GST_FORMAT_TIME,
                                 GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, (gint64)t);
}

typedef enum {
  SEEK_AFTER_PREROLL,  /* as gst-play-1.0 -s does */
  SEEK_BEFORE_PREROLL, /* the first frame on its way to the sink */
  SEEK_THREE_IN_A_ROW, /* none waited for */
  SEEK_NEW_FORMAT,     /* while the sink's format changes: the element negotiates again */
  SEEK_WHILE_PLAYING,
} SeekMoment;

/* The first frame held at the sink's pad, so that the pipeline cannot
 * preroll until a flush lets it go; the frames after it pass. (A seek
 * while playbin still builds its sink chains meets playsink's own races:
 * GStreamer's avidemux and jpegdec then lose the stream too.) */
typedef struct {
  GMutex lock;
  GCond cond;
  gboolean arrived;
} FirstFrameHold;

static GstPadProbeReturn hold_first_frame(GstPad *pad, GstPadProbeInfo *info, gpointer user_data) {
  (void)pad;
  (void)info;
  FirstFrameHold *hold = user_data;
  g_mutex_lock(&hold->lock);
  const gboolean first = !hold->arrived;
  hold->arrived = TRUE;
  g_cond_signal(&hold->cond);
  g_mutex_unlock(&hold->lock);
  return first ? GST_PAD_PROBE_OK : GST_PAD_PROBE_REMOVE;
}

/* One run of a case: the seeks to `times` (the last is where it lands),
 * then the frame on screen there and every later one, the library's, in
 * the format the sink takes by then, and no error. Returns whether all
 * held. */
static gboolean play_seeking(const Fixture *f, SeekMoment moment, const GstClockTime *times,
                             int seeks, const char *label, int attempt) {
  const int before = failures;
  const char *format = f->formats[0];
  Run run = start_player(f, format);
  FirstFrameHold hold = {.arrived = FALSE};
  g_mutex_init(&hold.lock);
  g_cond_init(&hold.cond);
  if (moment == SEEK_BEFORE_PREROLL) {
    GstPad *pad = gst_element_get_static_pad(GST_ELEMENT(run.sink), "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER, hold_first_frame,
                      &hold, NULL);
    gst_object_unref(pad);
  }
  gst_element_set_state(run.pipeline, GST_STATE_PAUSED);
  if (moment != SEEK_BEFORE_PREROLL) gst_element_get_state(run.pipeline, NULL, NULL, WAIT);
  if (moment == SEEK_NEW_FORMAT) {
    format = f->formats[1];
    GstElement *filter = gst_bin_get_by_name(GST_BIN(run.pipeline), "filter");
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, NULL);
    g_object_set(filter, "caps", caps, NULL);
    gst_caps_unref(caps);
    gst_object_unref(filter);
  }
  if (moment == SEEK_WHILE_PLAYING) {
    gst_element_set_state(run.pipeline, GST_STATE_PLAYING);
    GstSample *playing = gst_app_sink_try_pull_sample(run.sink, WAIT);
    CHECK(playing != NULL, "%s %s, run %d: no frame before the seek", f->name, label, attempt);
    if (playing != NULL) gst_sample_unref(playing);
  }
  if (moment == SEEK_BEFORE_PREROLL) {
    g_mutex_lock(&hold.lock);
    const gint64 deadline = g_get_monotonic_time() + WAIT / GST_USECOND;
    while (!hold.arrived && g_cond_wait_until(&hold.cond, &hold.lock, deadline)) {
    }
    CHECK(hold.arrived, "%s %s, run %d: no first frame", f->name, label, attempt);
    g_mutex_unlock(&hold.lock);
    CHECK(gst_element_get_state(run.pipeline, NULL, NULL, 0) == GST_STATE_CHANGE_ASYNC,
          "%s %s, run %d: prerolled", f->name, label, attempt);
  }
  for (int i = 0; i < seeks; i++)
    CHECK(seek_to(&run, times[i]), "%s %s, run %d: seek to %" GST_TIME_FORMAT " refused", f->name,
          label, attempt, GST_TIME_ARGS(times[i]));
  gst_element_set_state(run.pipeline, GST_STATE_PLAYING);

  const int landed = frame_on_screen(f, times[seeks - 1]);
  Expected e = expected_frames(f, format);
  const int count = expect_frames(&run, f, &e, landed, f->frames);
  CHECK(count == f->frames - landed && gst_app_sink_is_eos(run.sink),
        "%s %s, run %d: %d frames from frame %d in %s", f->name, label, attempt, count, landed,
        format);
  GstMessage *message = error_message(&run, 0);
  if (message != NULL) {
    GError *error = NULL;
    gst_message_parse_error(message, &error, NULL);
    CHECK(FALSE, "%s %s, run %d: error '%s'", f->name, label, attempt, error->message);
    g_error_free(error);
    gst_message_unref(message);
  }
  g_bytes_unref(e.bytes);
  stop(&run);
  g_mutex_clear(&hold.lock);
  g_cond_clear(&hold.cond);
  return failures == before;
}

static void test_player_seeks(void) {
  static const struct {
    SeekMoment moment;
    const char *label;
    int seeks;
  } cases[] = {
      {SEEK_AFTER_PREROLL, "seek right after preroll", 1},
      {SEEK_BEFORE_PREROLL, "seek before preroll", 1},
      {SEEK_THREE_IN_A_ROW, "three seeks in a row", 3},
      {SEEK_NEW_FORMAT, "seek as the sink's format changes", 1},
      {SEEK_WHILE_PLAYING, "seek while playing", 1},
  };
  static const char *const names[] = {"clip", "sample"};
  for (gsize n = 0; n < G_N_ELEMENTS(names); n++) {
    const Fixture *f = find_fixture(names[n]);
    if (f == NULL) continue;
    /* Into the last third, to the start of the middle, then into frame 1 + half. */
    const GstClockTime times[] = {f->pass * 2 / 3, f->pass / 2, f->pts[1] + f->duration[1] / 2};
    for (gsize i = 0; i < G_N_ELEMENTS(cases); i++) {
      const GstClockTime *landing = cases[i].seeks == 1 ? &times[1] : times;
      int right = 0;
      for (int attempt = 1; attempt <= 20; attempt++)
        right += play_seeking(f, cases[i].moment, landing, cases[i].seeks, cases[i].label, attempt);
      printf("playbin, %s, %s: %d of 20 runs right\n", f->name, cases[i].label, right);
    }
  }
}

/* ---- the format chosen with downstream ---------------------------------- */

/* The format on zoetradec's source pad in `pipeline`, or "" (g_free it). */
static char *negotiated_format(GstElement *pipeline) {
  GstIterator *found = gst_bin_iterate_all_by_element_factory_name(GST_BIN(pipeline), "zoetradec");
  GValue item = G_VALUE_INIT;
  char *format = g_strdup("");
  if (gst_iterator_next(found, &item) == GST_ITERATOR_OK) {
    GstPad *pad = gst_element_get_static_pad(g_value_get_object(&item), "src");
    GstCaps *caps = pad != NULL ? gst_pad_get_current_caps(pad) : NULL;
    if (caps != NULL) {
      g_free(format);
      format = g_strdup(gst_structure_get_string(gst_caps_get_structure(caps, 0), "format"));
      gst_caps_unref(caps);
    }
    if (pad != NULL) gst_object_unref(pad);
    g_value_unset(&item);
  }
  gst_iterator_free(found);
  return format;
}

static void test_negotiation(void) {
  /* A 16-bit file goes out in 16 bits where downstream lists them before 8
   * (a converter passes them to a sink that takes them), and in 8 where it
   * lists 8 first or takes any format alike (a converter to an 8-bit sink,
   * ANY); an 8-bit file never in 16. */
  static const struct {
    const char *name;
    const char *downstream;
    const char *format;
  } cases[] = {
      {"rgba16", "appsink name=sink caps=video/x-raw,format=RGBA64_LE", "RGBA64_LE"},
      {"rgba16", "appsink name=sink caps=\"video/x-raw,format={RGBA64_LE,BGRA}\"", "RGBA64_LE"},
      {"rgba16", "appsink name=sink caps=\"video/x-raw,format={BGRA,RGBA64_LE}\"", "BGRA"},
      {"rgba16", "videoconvert ! video/x-raw,format=RGBA64_LE ! appsink name=sink", "RGBA64_LE"},
      {"rgba16", "videoconvert ! video/x-raw,format=BGRx ! appsink name=sink", "RGBA"},
      {"rgba16", "appsink name=sink", "RGBA"},
      {"rgb16", "videoconvert ! video/x-raw,format=RGBA64_LE ! appsink name=sink", "RGBA64_LE"},
      {"rgba8", "videoconvert ! video/x-raw,format=RGBA64_LE ! appsink name=sink", "RGBA"},
  };
  for (gsize i = 0; i < G_N_ELEMENTS(cases); i++) {
    char *path = fixture_path(cases[i].name, ".png");
    char *description =
        g_strdup_printf("filesrc location=\"%s\" ! zoetradec ! %s", path, cases[i].downstream);
    Run run = start(description, GST_STATE_PAUSED);
    char *format = negotiated_format(run.pipeline);
    CHECK(strcmp(format, cases[i].format) == 0, "%s into %s: %s, expected %s", cases[i].name,
          cases[i].downstream, format, cases[i].format);
    g_free(format);
    stop(&run);
    g_free(description);
    g_free(path);
  }

  /* A player (playbin's converters) to a sink of 8 bits: 8 bits. */
  const Fixture *f = fixture("rgba16");
  Run run = start_player(f, "BGRx");
  gst_element_set_state(run.pipeline, GST_STATE_PAUSED);
  gst_element_get_state(run.pipeline, NULL, NULL, WAIT);
  char *format = negotiated_format(run.pipeline);
  CHECK(strcmp(format, "RGBA") == 0, "playbin to BGRx: %s", format);
  g_free(format);
  stop(&run);
}

/* ---- looping and the loop count tag ------------------------------------- */

static guint loop_count_tag(Run *run) {
  GstBus *bus = gst_element_get_bus(run->pipeline);
  /* Stands for "no tag found yet". A tag list without a loop count leaves it unchanged, so the
     loop goes on to the next message. Messages are used up as they are read, so a later call sees
     only those behind them. */
  guint loops = G_MAXUINT;
  GstMessage *message;
  while (loops == G_MAXUINT &&
         (message = gst_bus_timed_pop_filtered(bus, 0, GST_MESSAGE_TAG)) != NULL) {
    GstTagList *tags = NULL;
    gst_message_parse_tag(message, &tags);
    gst_tag_list_get_uint(tags, "loop-count", &loops);
    gst_tag_list_unref(tags);
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  return loops;
}

static void test_looping(void) {
  const Fixture *f = fixture("timeline");
  Expected e = expected_frames(f, "RGBA");

  /* Off by default: one pass. */
  Run run = start_decoder(f, "RGBA", FALSE, FALSE, GST_STATE_PLAYING);
  CHECK(expect_frames(&run, f, &e, 0, 100) == f->frames, "one pass without looping");
  CHECK(loop_count_tag(&run) == f->loops, "loop count tag %u", loop_count_tag(&run));
  stop(&run);

  /* On: the file's three passes with continuous time stamps. */
  run = start_decoder(f, "RGBA", FALSE, TRUE, GST_STATE_PLAYING);
  CHECK(duration_of(&run) == (gint64)(f->loops * f->pass), "looping duration %" G_GINT64_FORMAT,
        duration_of(&run));
  const int count = expect_frames(&run, f, &e, 0, 100);
  CHECK(count == (int)f->loops * f->frames, "%d frames in %u passes", count, f->loops);
  stop(&run);

  /* A seek into the second pass plays on to the end of the third. */
  run = start_decoder(f, "RGBA", FALSE, TRUE, GST_STATE_PAUSED);
  /* The middle of frame 3 in the second pass. Counting then starts at sequence frames + 3, which
     leaves 3 * frames - (frames + 3) = 2 * frames - 3; a file of 6 frames would give 9. */
  const GstClockTime into_second = f->pass + f->pts[3] + f->duration[3] / 2;
  CHECK(gst_element_seek_simple(run.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                                (gint64)into_second),
        "seek in a loop");
  gst_element_get_state(run.pipeline, NULL, NULL, WAIT);
  gst_element_set_state(run.pipeline, GST_STATE_PLAYING);
  const int rest = expect_frames(&run, f, &e, f->frames + 3, 100);
  CHECK(rest == 2 * f->frames - 3, "after a seek into the second pass: %d frames", rest);
  stop(&run);

  /* Loop count 0 plays forever: no fixed duration. */
  const Fixture *forever = fixture("rgba8");
  Expected forever_frames = expected_frames(forever, "RGBA");
  run = start_decoder(forever, "RGBA", FALSE, TRUE, GST_STATE_PLAYING);
  CHECK(forever->loops == 0 && duration_of(&run) == -1, "endless duration %" G_GINT64_FORMAT,
        duration_of(&run));
  /* This stream has no end, so the limit of four passes is what finishes the pull, and the
     pipeline is stopped in the middle of playing. */
  CHECK(
      expect_frames(&run, forever, &forever_frames, 0, 4 * forever->frames) == 4 * forever->frames,
      "endless looping stopped");
  stop(&run);
  g_bytes_unref(forever_frames.bytes);
  g_bytes_unref(e.bytes);
}

/* ---- reused output buffers ---------------------------------------------- */

/* An element that writes into the buffers it gets, as in-place filters do:
 * every byte inverted on the way in and back on the way out. */
static GstPadProbeReturn invert_bytes(GstPad *pad, GstPadProbeInfo *info, gpointer unused) {
  (void)pad;
  (void)unused;
  /* Takes over the probe's reference and may return a copy if the buffer is shared, so the probe's
     data must be set to the result before anything else happens. */
  GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  GstMapInfo map;
  if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
    /* Inverting twice restores a byte: 0x12 becomes 0xED and then 0x12 again. The appsink
       therefore sees the decoder's picture, although the memory was written to on the way. */
    for (gsize i = 0; i < map.size; i++) map.data[i] ^= 0xFF;
    gst_buffer_unmap(buffer, &map);
  }
  return GST_PAD_PROBE_OK;
}

static void test_reused_buffers(void) {
  /* The element reuses its output buffers and writes only what changed
   * since a buffer's own frame. Downstream writing into every buffer, and
   * holding on to the last two frames so that buffers come back out of
   * order, must see each frame whole: frames with sub-rectangles and
   * PREVIOUS over three passes, an interlaced file, and 16 bits a sample. */
  static const struct {
    const char *name;
    const char *format;
  } cases[] = {{"timeline", "BGRA"}, {"interlaced", "RGBA"}, {"rgba16", "RGBA64_LE"}};
  for (gsize i = 0; i < G_N_ELEMENTS(cases); i++) {
    const Fixture *f = fixture(cases[i].name);
    Expected e = expected_frames(f, cases[i].format);
    char *path = fixture_path(f->name, ".png");
    char *description = g_strdup_printf(
        "filesrc location=\"%s\" ! zoetradec loop=true ! video/x-raw,format=%s ! "
        "identity name=writer ! appsink name=sink sync=false",
        path, cases[i].format);
    GError *error = NULL;
    Run run = {gst_parse_launch(description, &error), NULL};
    g_free(description);
    g_free(path);
    run.sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(run.pipeline), "sink"));
    GstElement *writer = gst_bin_get_by_name(GST_BIN(run.pipeline), "writer");
    GstPad *in = gst_element_get_static_pad(writer, "sink");
    GstPad *out = gst_element_get_static_pad(writer, "src");
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, invert_bytes, NULL, NULL);
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, invert_bytes, NULL, NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(writer);
    gst_element_set_state(run.pipeline, GST_STATE_PLAYING);

    const int passes = f->loops == 0 ? 2 : (int)f->loops;
    GstSample *held[2] = {NULL, NULL};
    int count = 0;
    for (; count < passes * f->frames; count++) {
      GstSample *sample = gst_app_sink_try_pull_sample(run.sink, WAIT);
      if (sample == NULL) break;
      CHECK(frame_is(&e, count % f->frames, sample), "%s: frame %d after reuse", f->name, count);
      if (held[count % 2] != NULL) gst_sample_unref(held[count % 2]);
      held[count % 2] = sample;
    }
    CHECK(count == passes * f->frames, "%s: %d frames", f->name, count);
    for (int k = 0; k < 2; k++)
      if (held[k] != NULL) gst_sample_unref(held[k]);
    stop(&run);
    g_bytes_unref(e.bytes);
  }
}

/* Downstream's pool, as a video sink offers one: two buffers at most. */
static GstPadProbeReturn offer_pool(GstPad *pad, GstPadProbeInfo *info, gpointer user_data) {
  (void)pad;
  GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
  /* Other queries go on to the sink as usual; only the allocation query is answered here. */
  if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
  GstCaps *caps = NULL;
  gst_query_parse_allocation(query, &caps, NULL);
  GstVideoInfo video;
  if (caps == NULL || !gst_video_info_from_caps(&video, caps)) return GST_PAD_PROBE_OK;
  GstBufferPool *pool = user_data;
  /* get_config returns a copy that may be changed, and set_config takes it over, so it must not be
     freed here. */
  GstStructure *config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, (guint)GST_VIDEO_INFO_SIZE(&video), 2, 2);
  gst_buffer_pool_set_config(pool, config);
  gst_query_add_allocation_pool(query, pool, (guint)GST_VIDEO_INFO_SIZE(&video), 2, 2);
  /* Marks the query as answered, so the decoder gets this offer and the appsink never sees the
     query. */
  return GST_PAD_PROBE_HANDLED;
}

static void test_downstream_pool(void) {
  /* The frames come in the buffers of the pool downstream offers, even
   * when it has only two and downstream keeps the frame on screen. */
  const Fixture *f = fixture("timeline");
  Expected e = expected_frames(f, "RGBA");
  char *path = fixture_path(f->name, ".png");
  char *description = g_strdup_printf(
      "filesrc location=\"%s\" ! zoetradec loop=true ! video/x-raw,format=RGBA ! "
      "appsink name=sink sync=false",
      path);
  GError *error = NULL;
  Run run = {gst_parse_launch(description, &error), NULL};
  g_free(description);
  g_free(path);
  run.sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(run.pipeline), "sink"));
  GstBufferPool *pool = gst_video_buffer_pool_new();
  GstPad *sink_pad = gst_element_get_static_pad(GST_ELEMENT(run.sink), "sink");
  gst_pad_add_probe(sink_pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, offer_pool, pool, NULL);
  gst_object_unref(sink_pad);
  gst_element_set_state(run.pipeline, GST_STATE_PLAYING);

  GstSample *on_screen = NULL;
  int count = 0, from_pool = 0;
  for (; count < (int)f->loops * f->frames; count++) {
    /* The previous sample is still held while this one is pulled, so one of the two buffers is in
       use and the decoder has to manage with the other. */
    GstSample *sample = gst_app_sink_try_pull_sample(run.sink, WAIT);
    if (sample == NULL) break;
    CHECK(frame_is(&e, count % f->frames, sample), "frame %d from downstream's pool", count);
    /* A buffer remembers the pool it came from. Right pixels alone would not show that the offered
       pool was used, so these are counted and must equal the number of frames. */
    if (gst_sample_get_buffer(sample)->pool == pool) from_pool++;
    if (on_screen != NULL) gst_sample_unref(on_screen);
    on_screen = sample;
  }
  if (on_screen != NULL) gst_sample_unref(on_screen);
  CHECK(count == (int)f->loops * f->frames && from_pool == count,
        "%d frames, %d of them from downstream's pool", count, from_pool);
  stop(&run);
  /* The probe got the pool without a reference of its own, so it may be released only after the
     pipeline has stopped. */
  gst_object_unref(pool);
  g_bytes_unref(e.bytes);
}

/* ---- damaged and refused files ------------------------------------------ */

static void expect_error(Run *run, GQuark domain, gint code, const char *words, const char *what) {
  GstMessage *error = error_message(run, WAIT);
  CHECK(error != NULL && error_matches(error, domain, code, words), "%s: no message '%s'", what,
        words);
  if (error != NULL) gst_message_unref(error);
}

static void test_damaged(void) {
  /* Damaged in the last frame (cut off), and in the middle (a CRC): the
   * good frames play, then a message names the damaged frame. A seek into
   * the last frame of the second reports the damage on the way there. */
  static const struct {
    const char *name;
    const char *seek_message;
  } cases[] = {
      {"damaged", "Frame 3 of 3 is damaged"},
      {"damaged_middle", "damaged before the seek position"},
  };
  for (gsize i = 0; i < G_N_ELEMENTS(cases); i++) {
    const Fixture *f = fixture(cases[i].name);
    Expected e = expected_frames(f, "RGBA");
    /* Messages count frames from 1, so the number of good frames plus one names the damaged one: 2
       good frames of 3 give "Frame 3 of 3 is damaged". */
    char *words = g_strdup_printf("Frame %d of %d is damaged", f->good_frames + 1, f->frames);
    for (int push = 0; push <= 1; push++) {
      Run run = start_decoder(f, "RGBA", push, FALSE, GST_STATE_PLAYING);
      const int count = expect_frames(&run, f, &e, 0, f->frames);
      CHECK(count == f->good_frames, "%s: %d good frames", f->name, count);
      expect_error(&run, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, words, f->name);
      stop(&run);
    }
    g_free(words);

    Run run = start_decoder(f, "RGBA", FALSE, FALSE, GST_STATE_PAUSED);
    /* One nanosecond into the last frame. The seek's result is not checked, because the damage may
       be met while it is carried out; what counts is the message on the bus. */
    gst_element_seek_simple(run.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                            (gint64)f->pts[f->frames - 1] + 1);
    gst_element_get_state(run.pipeline, NULL, NULL, WAIT);
    expect_error(&run, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, cases[i].seek_message, f->name);
    stop(&run);
    g_bytes_unref(e.bytes);
  }
}

/* ---- decoding threads ---------------------------------------------------- */

/* With n-threads other than 1, pulled or pushed: every frame as on one
 * thread, seeks, and damage named at the same frame. */
static void test_threads(void) {
  for (int i = 0; i < fixture_count; i++) {
    const Fixture *f = &fixtures[i];
    if (f->frames == 0) continue;
    Expected e = expected_frames(f, f->formats[0]);
    for (int push = 0; push <= 1; push++) {
      /* The step of 3 gives just the values 0 and 3; one thread is what the other tests use. */
      for (guint threads = 0; threads <= 3; threads += 3) {
        Run run = start_decoder_threads(f, f->formats[0], push, FALSE, threads, GST_STATE_PLAYING);
        const int count = expect_frames(&run, f, &e, 0, f->frames + 1);
        /* For a whole file good_frames equals frames, so one check serves both kinds; what must
           follow, an error or EOS, is told apart below. */
        CHECK(count == f->good_frames, "%s %s, n-threads=%u: %d frames", f->name,
              push ? "pushed" : "pulled", threads, count);
        if (f->good_frames < f->frames) {
          char *words = g_strdup_printf("Frame %d of %d is damaged", f->good_frames + 1, f->frames);
          expect_error(&run, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, words, f->name);
          g_free(words);
        } else {
          CHECK(gst_app_sink_is_eos(run.sink), "%s, n-threads=%u: no EOS", f->name, threads);
        }
        stop(&run);
      }
    }
    g_bytes_unref(e.bytes);
  }
  const Fixture *f = fixture("timeline");
  Expected e = expected_frames(f, "RGBA");
  Run run = start_decoder_threads(f, "RGBA", FALSE, FALSE, 3, GST_STATE_PAUSED);
  /* Going from the last frame to the first makes each seek go back in the file. One nanosecond
     past a start is inside that frame, unless it has no delay; then the following frame is
     expected. */
  for (int i = f->frames - 1; i >= 0; i--) seek_and_expect(&run, f, &e, f->pts[i] + 1);
  seek_and_expect(&run, f, &e, f->pts[1] + f->duration[1] / 2);
  gst_element_set_state(run.pipeline, GST_STATE_PLAYING);
  const int count = expect_frames(&run, f, &e, 1, f->frames);
  CHECK(count == f->frames - 1, "n-threads=3, play after a seek: %d frames", count);
  stop(&run);
  g_bytes_unref(e.bytes);
}

static void test_refused(void) {
  static const struct {
    const char *name;
    const char *words;
  } cases[] = {
      {"still", "still PNG"},
      {"not_png", "not a PNG file"},
  };
  for (gsize i = 0; i < G_N_ELEMENTS(cases); i++) {
    for (int push = 0; push <= 1; push++) {
      Run run = start_decoder(fixture(cases[i].name), "RGBA", push, FALSE, GST_STATE_PLAYING);
      expect_error(&run, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, cases[i].words,
                   cases[i].name);
      /* No wait is needed, since the error has already been seen and no frame should have come
         before it. */
      GstSample *sample = gst_app_sink_try_pull_sample(run.sink, 0);
      CHECK(sample == NULL, "%s: a frame", cases[i].name);
      if (sample != NULL) gst_sample_unref(sample);
      stop(&run);
    }
  }
  /* decodebin tries the element with its state locked and drops what it
   * posts until it keeps it: pulled, a refusal waits for the unlock. */
  char *refused = fixture_path("not_png", ".png");
  char *tried =
      g_strdup_printf("filesrc location=\"%s\" ! zoetradec name=dec ! appsink name=sink", refused);
  Run locked = start(tried, GST_STATE_READY);
  GstElement *dec = gst_bin_get_by_name(GST_BIN(locked.pipeline), "dec");
  /* A locked element does not follow its parent's state changes, so the pipeline goes to PAUSED
     without it and the decoder is started by hand, as decodebin does while trying an element. */
  gst_element_set_locked_state(dec, TRUE);
  gst_element_set_state(locked.pipeline, GST_STATE_PAUSED);
  gst_element_set_state(dec, GST_STATE_PAUSED);
  /* That nothing is posted can only be shown by waiting, so this takes the full 300 ms when the
     check holds. */
  GstMessage *early = error_message(&locked, 300 * GST_MSECOND);
  CHECK(early == NULL, "an error while the parent still tries the element");
  if (early != NULL) gst_message_unref(early);
  /* After this the held-back error must appear on the bus, and that is what the next line waits
     for. */
  gst_element_set_locked_state(dec, FALSE);
  expect_error(&locked, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "not a PNG file",
               "kept after a locked try");
  gst_object_unref(dec);
  stop(&locked);
  g_free(tried);
  g_free(refused);

  /* Downstream that takes none of the file's formats. */
  char *path = fixture_path("rgba8", ".png");
  char *description = g_strdup_printf(
      "filesrc location=\"%s\" ! zoetradec ! appsink name=sink caps=video/x-raw,format=GRAY8",
      path);
  Run run = start(description, GST_STATE_PLAYING);
  g_free(description);
  g_free(path);
  expect_error(&run, GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION, "none of the formats", "GRAY8");
  stop(&run);
}

int main(int argc, char **argv) {
  gst_init(&argc, &argv);
  if (argc != 2) {
    fprintf(stderr, "usage: %s FIXTURE_DIR\n", argv[0]);
    return 2;
  }
  fixture_dir = argv[1];
  load_fixtures();
  test_every_frame();
  test_playbin();
  test_seeks();
  test_player_seeks();
  test_negotiation();
  test_looping();
  test_reused_buffers();
  test_downstream_pool();
  test_damaged();
  test_threads();
  test_refused();
  free_fixtures();
  gst_deinit();
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
