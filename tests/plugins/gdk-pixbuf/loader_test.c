/*
 * The gdk-pixbuf loader through gdk-pixbuf's API, as GTK applications use
 * it: files opened by content and by name (.png and .apng), whole and
 * incrementally in small pieces, by sniffing and by the type an
 * application names; every frame and delay against the library's, driven
 * as eog and GtkImage drive an iterator; the file's play count and the end
 * of the last play; still PNGs left to gdk-pixbuf's own loader; damaged and
 * refused files; nothing written to standard output or error.
 *
 * Usage: loader_test FIXTURE_DIR     (written by make_pixbuf_fixtures)
 *        loader_test --report FILE [STEPS]
 * The second form loads one file whole and incrementally and prints what
 * each gives: the error, or each frame an iterator shows (up to STEPS, 100
 * by default) with its delay and a checksum of its pixels.
 *
 * Run with GDK_PIXBUF_MODULE_FILE naming a cache that lists the loader and
 * XDG_DATA_DIRS leading to a MIME database that holds image/apng.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int failures;
/* What the run compared, for its closing line. */
static int frames_compared, delays_compared, plays, whole_loads, incremental_loads;

#define CHECK(cond, ...)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      failures++;                                                              \
      fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond); \
      fprintf(stderr, __VA_ARGS__);                                            \
      fputc('\n', stderr);                                                     \
    }                                                                          \
  } while (0)

/* The loader shows no frame for less than this (a delay of 0 included). */
#define SHORTEST_DELAY_US 20000

/* ---- fixtures --------------------------------------------------------- */

/* BEYOND_SNIFF: an animation whose acTL lies beyond what gdk-pixbuf sniffs. */
typedef enum { ANIMATED, BEYOND_SNIFF, STILL, REFUSED, TABLE } Kind;

typedef struct {
  char name[64];
  Kind kind;
  int frames;      /* in the file */
  int good_frames; /* before the damage, if any */
  int plays;       /* 0: forever */
  int width, height, channels;
  int error_code;  /* REFUSED and TABLE */
  gboolean as_png; /* TABLE: loads as gdk-pixbuf's own PNG loader loads it */
  char text[128];  /* TABLE: the library's reason, in the error's message */
  gint64 *delays;  /* microseconds, as the file gives them */
  guint8 *pixels;  /* good_frames pictures, rows unpadded */
} Fixture;

static const char *fixture_dir;
static Fixture fixtures[128];
static int fixture_count;

static char *fixture_path(const char *name, const char *suffix) {
  return g_strdup_printf("%s/%s%s", fixture_dir, name, suffix);
}

static gchar *read_or_die(const char *name, const char *suffix, gsize *size) {
  char *path = fixture_path(name, suffix);
  gchar *text = NULL;
  if (!g_file_get_contents(path, &text, size, NULL)) g_error("cannot read %s", path);
  g_free(path);
  return text;
}

static void load_fixtures(void) {
  gchar *text = read_or_die("manifest", "", NULL);
  char **lines = g_strsplit(text, "\n", -1);
  g_free(text);
  for (char **line = lines; *line != NULL && **line != '\0'; line++) {
    g_assert(fixture_count < (int)G_N_ELEMENTS(fixtures));
    Fixture *f = &fixtures[fixture_count++];
    char kind[16] = "";
    sscanf(*line, "%63s %15s", f->name, kind);
    const char *rest = *line + strlen(f->name) + 1 + strlen(kind);
    if (strcmp(kind, "animated") == 0 || strcmp(kind, "beyond_sniff") == 0) {
      f->kind = strcmp(kind, "animated") == 0 ? ANIMATED : BEYOND_SNIFF;
      sscanf(rest, "%d %d %d %d %d %d", &f->frames, &f->good_frames, &f->plays, &f->width,
             &f->height, &f->channels);
      gchar *delays = read_or_die(f->name, ".delays", NULL);
      f->delays = g_new0(gint64, f->frames);
      char *cursor = delays;
      for (int i = 0; i < f->frames; i++) f->delays[i] = g_ascii_strtoll(cursor, &cursor, 10);
      g_free(delays);
    } else if (strcmp(kind, "still") == 0) {
      f->kind = STILL;
      f->frames = f->good_frames = 1;
      sscanf(rest, "%d %d %d", &f->width, &f->height, &f->channels);
    } else if (strcmp(kind, "table") == 0) {
      f->kind = TABLE;
      f->as_png = strcmp(rest, " as_png") == 0;
      int text_at = 0;
      if (!f->as_png && sscanf(rest, "%d %n", &f->error_code, &text_at) == 1)
        g_strlcpy(f->text, rest + text_at, sizeof f->text);
      continue;
    } else {
      f->kind = REFUSED;
      sscanf(rest, "%d", &f->error_code);
      continue;
    }
    gsize size = 0;
    f->pixels = (guint8 *)read_or_die(f->name, ".frames", &size);
    g_assert(size == (gsize)f->good_frames * f->width * f->height * f->channels);
  }
  g_strfreev(lines);
}

static void free_fixtures(void) {
  for (int i = 0; i < fixture_count; i++) {
    g_free(fixtures[i].delays);
    g_free(fixtures[i].pixels);
  }
}

static const Fixture *fixture(const char *name) {
  for (int i = 0; i < fixture_count; i++)
    if (strcmp(fixtures[i].name, name) == 0) return &fixtures[i];
  g_error("no fixture %s", name);
}

/* ---- frames and time -------------------------------------------------- */

static gboolean pixbuf_is_frame(GdkPixbuf *pixbuf, const Fixture *f, int index) {
  frames_compared++;
  if (pixbuf == NULL || gdk_pixbuf_get_width(pixbuf) != f->width ||
      gdk_pixbuf_get_height(pixbuf) != f->height ||
      gdk_pixbuf_get_n_channels(pixbuf) != f->channels ||
      gdk_pixbuf_get_has_alpha(pixbuf) != (f->channels == 4) ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return FALSE;
  const gsize row = (gsize)f->width * f->channels;
  const guint8 *expected = f->pixels + (gsize)index * row * f->height;
  const guint8 *pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < f->height; y++) {
    if (memcmp(pixels + (gsize)y * gdk_pixbuf_get_rowstride(pixbuf), expected + y * row, row) != 0)
      return FALSE;
  }
  return TRUE;
}

static gboolean pixbufs_equal(GdkPixbuf *a, GdkPixbuf *b) {
  const int width = gdk_pixbuf_get_width(a), height = gdk_pixbuf_get_height(a);
  if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b) ||
      gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b) ||
      gdk_pixbuf_get_has_alpha(a) != gdk_pixbuf_get_has_alpha(b))
    return FALSE;
  const gsize row = (gsize)width * gdk_pixbuf_get_n_channels(a);
  for (int y = 0; y < height; y++) {
    if (memcmp(gdk_pixbuf_read_pixels(a) + (gsize)y * gdk_pixbuf_get_rowstride(a),
               gdk_pixbuf_read_pixels(b) + (gsize)y * gdk_pixbuf_get_rowstride(b), row) != 0)
      return FALSE;
  }
  return TRUE;
}

/* The first frame of `f` as the loader gives it. */
static GdkPixbuf *first_frame(const Fixture *f) {
  return gdk_pixbuf_new_from_data(f->pixels, GDK_COLORSPACE_RGB, f->channels == 4, 8, f->width,
                                  f->height, f->width * f->channels, NULL, NULL);
}

/* What the loader logs at info level: what it says of a damaged file. */
static GString *info_lines;
static void catch_info(const gchar *domain, GLogLevelFlags level, const gchar *message,
                       gpointer unused) {
  (void)domain, (void)level, (void)unused;
  g_string_append_printf(info_lines, "%s\n", message);
}

/* Whether the loader logged the damage of `f` since the last call. */
static gboolean damage_logged(const Fixture *f) {
  gchar *words = g_strdup_printf("Frame %d of %d of the animated PNG is damaged",
                                 f->good_frames + 1, f->frames);
  const gboolean logged = strstr(info_lines->str, words) != NULL;
  g_free(words);
  g_string_truncate(info_lines, 0);
  return logged;
}

static gint64 microseconds(const GTimeVal *t) {
  return (gint64)t->tv_sec * G_USEC_PER_SEC + t->tv_usec;
}

static GTimeVal time_val(gint64 us) {
  GTimeVal t = {(glong)(us / G_USEC_PER_SEC), (glong)(us % G_USEC_PER_SEC)};
  return t;
}

static gboolean advance_to(GdkPixbufAnimationIter *iter, gint64 us) {
  const GTimeVal t = time_val(us);
  return gdk_pixbuf_animation_iter_advance(iter, &t);
}

/* Where each of the first `frames` frames starts in a play, as the loader
 * shows them (the file's delays, none shorter than the shortest). */
static gint64 *frame_starts(const Fixture *f, int frames) {
  gint64 *starts = g_new0(gint64, frames + 1);
  for (int i = 0; i < frames; i++) starts[i + 1] = starts[i] + MAX(f->delays[i], SHORTEST_DELAY_US);
  return starts;
}

static int rounded_up_ms(gint64 us) { return (int)((us + 999) / 1000); }

/*
 * Plays the animation as eog does: wait the iterator's delay, advance, and
 * expect a change each time; also advance halfway through every frame and
 * expect none. Every frame must come in order with its picture and delay,
 * play after play (two for an animation that plays forever); after the
 * last play the last frame stays with delay -1 and nothing changes again.
 */
static void play_and_check(GdkPixbufAnimation *animation, const Fixture *f, int frames,
                           const char *what) {
  const gint64 start = 1000 * G_USEC_PER_SEC;
  const GTimeVal start_time = time_val(start);
  GdkPixbufAnimationIter *iter = gdk_pixbuf_animation_get_iter(animation, &start_time);
  gint64 *starts = frame_starts(f, frames);
  const gint64 length = starts[frames];
  CHECK(gdk_pixbuf_animation_is_static_image(animation) == (frames == 1), "%s", what);
  CHECK(pixbuf_is_frame(gdk_pixbuf_animation_get_static_image(animation), f, 0), "%s", what);

  gint64 now = start;
  int expected = 0, play = 0;
  for (int step = 0; step < 4 * frames + 2; step++) {
    const gboolean finished = f->plays > 0 && play == f->plays;
    const int frame = finished ? frames - 1 : expected;
    CHECK(pixbuf_is_frame(gdk_pixbuf_animation_iter_get_pixbuf(iter), f, frame),
          "%s: play %d, frame %d", what, play + 1, frame + 1);
    CHECK(gdk_pixbuf_animation_iter_on_currently_loading_frame(iter) == (frame == frames - 1),
          "%s: frame %d", what, frame + 1);
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    if (finished || frames == 1) {
      CHECK(delay == -1, "%s: %d after the end", what, delay);
      for (gint64 later = G_USEC_PER_SEC; later <= (gint64)3600 * G_USEC_PER_SEC; later *= 60)
        CHECK(!advance_to(iter, now + later), "%s: a change %" G_GINT64_FORMAT " us after the end",
              what, later);
      CHECK(gdk_pixbuf_animation_iter_get_delay_time(iter) == -1, "%s", what);
      CHECK(pixbuf_is_frame(gdk_pixbuf_animation_iter_get_pixbuf(iter), f, frames - 1), "%s", what);
      break;
    }
    const gint64 frame_end = start + (gint64)play * length + starts[frame + 1];
    delays_compared++;
    CHECK(delay == rounded_up_ms(frame_end - now),
          "%s: frame %d delay %d, %" G_GINT64_FORMAT " us left", what, frame + 1, delay,
          frame_end - now);
    const gint64 halfway = now + (frame_end - now) / 2;
    if (halfway > now) {
      CHECK(!advance_to(iter, halfway), "%s: a change within frame %d", what, frame + 1);
      now = halfway;
      CHECK(gdk_pixbuf_animation_iter_get_delay_time(iter) == rounded_up_ms(frame_end - now),
            "%s: frame %d, halfway", what, frame + 1);
    }
    now += (gint64)gdk_pixbuf_animation_iter_get_delay_time(iter) * 1000;
    CHECK(advance_to(iter, now), "%s: no change after frame %d's delay", what, frame + 1);
    if (++expected == frames) {
      expected = 0;
      plays++;
      if (++play == 2 && f->plays == 0) break;
    }
  }
  g_free(starts);
  g_object_unref(iter);
}

/* ---- loading ----------------------------------------------------------- */

typedef enum { BY_CONTENT, BY_MIME_TYPE, BY_FORMAT_NAME } Choice;
static const char *const choice_names[] = {"by content", "as image/apng", "as format apng"};

typedef struct {
  GString *events; /* S size-prepared, P area-prepared, U area-updated, C closed */
  gsize written;
  gsize written_at_size;
} Events;

static void on_size_prepared(GdkPixbufLoader *loader, int width, int height, Events *e) {
  (void)loader, (void)width, (void)height;
  g_string_append_c(e->events, 'S');
  e->written_at_size = e->written;
}
static void on_area_prepared(GdkPixbufLoader *loader, Events *e) {
  (void)loader;
  g_string_append_c(e->events, 'P');
}
static void on_area_updated(GdkPixbufLoader *loader, int x, int y, int w, int h, Events *e) {
  (void)loader, (void)x, (void)y, (void)w, (void)h;
  if (e->events->len == 0 || e->events->str[e->events->len - 1] != 'U')
    g_string_append_c(e->events, 'U');
}
static void on_closed(GdkPixbufLoader *loader, Events *e) {
  (void)loader;
  g_string_append_c(e->events, 'C');
}

/* Feeds the file to a GdkPixbufLoader `chunk` bytes at a time and closes
 * it; the loader is returned for its animation, *error holds the first
 * failure. */
static GdkPixbufLoader *load_incrementally(const char *path, Choice choice, gsize chunk,
                                           Events *events, GError **error) {
  gchar *data = NULL;
  gsize size = 0;
  if (!g_file_get_contents(path, &data, &size, NULL)) g_error("cannot read %s", path);
  GdkPixbufLoader *loader = choice == BY_CONTENT ? gdk_pixbuf_loader_new()
                            : choice == BY_MIME_TYPE
                                ? gdk_pixbuf_loader_new_with_mime_type("image/apng", NULL)
                                : gdk_pixbuf_loader_new_with_type("apng", NULL);
  g_assert(loader != NULL);
  events->written = 0;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), events);
  g_signal_connect(loader, "area-prepared", G_CALLBACK(on_area_prepared), events);
  g_signal_connect(loader, "area-updated", G_CALLBACK(on_area_updated), events);
  g_signal_connect(loader, "closed", G_CALLBACK(on_closed), events);
  gboolean ok = TRUE;
  for (gsize at = 0; ok && at < size; at += chunk) {
    const gsize piece = MIN(chunk, size - at);
    events->written += piece;
    ok = gdk_pixbuf_loader_write(loader, (const guchar *)data + at, piece, error);
  }
  gdk_pixbuf_loader_close(loader, ok ? error : NULL);
  g_free(data);
  return loader;
}

/* The name of the format the loader chose, valid until the next call. */
static const char *loaded_format(GdkPixbufLoader *loader) {
  static char name[32];
  GdkPixbufFormat *format = gdk_pixbuf_loader_get_format(loader);
  gchar *format_name = format != NULL ? gdk_pixbuf_format_get_name(format) : g_strdup("none");
  g_strlcpy(name, format_name, sizeof name);
  g_free(format_name);
  return name;
}

/* ---- tests -------------------------------------------------------------- */

static void test_registration(void) {
  GSList *formats = gdk_pixbuf_get_formats();
  gboolean found = FALSE;
  for (GSList *l = formats; l != NULL; l = l->next) {
    GdkPixbufFormat *format = l->data;
    gchar *name = gdk_pixbuf_format_get_name(format);
    if (strcmp(name, "apng") == 0) {
      found = TRUE;
      gchar **types = gdk_pixbuf_format_get_mime_types(format);
      CHECK(types[0] != NULL && strcmp(types[0], "image/apng") == 0 && types[1] == NULL,
            "the loader's MIME types");
      g_strfreev(types);
      gchar *license = gdk_pixbuf_format_get_license(format);
      CHECK(strcmp(license, "MIT") == 0, "licence %s", license);
      g_free(license);
      CHECK(!gdk_pixbuf_format_is_writable(format), "the loader cannot save");
    }
    g_free(name);
  }
  g_slist_free(formats);
  CHECK(found, "no apng format: is GDK_PIXBUF_MODULE_FILE set?");

  /* The MIME database gives content image/apng, and gdk-pixbuf follows it. */
  char *animated = fixture_path("rgba8", ".png");
  char *still = fixture_path("still", ".png");
  gchar *data = NULL;
  gsize size = 0;
  g_assert(g_file_get_contents(animated, &data, &size, NULL));
  gchar *type = g_content_type_guess(NULL, (const guchar *)data, size, NULL);
  CHECK(g_content_type_equals(type, "image/apng"), "content sniffed as %s", type);
  CHECK(g_content_type_is_a("image/apng", "image/png"), "image/apng is no image/png");
  g_free(type);
  g_free(data);
  int width = 0, height = 0;
  GdkPixbufFormat *format = gdk_pixbuf_get_file_info(animated, &width, &height);
  gchar *name = format != NULL ? gdk_pixbuf_format_get_name(format) : NULL;
  CHECK(name != NULL && strcmp(name, "apng") == 0 && width == 5 && height == 4,
        "file info %s %dx%d", name, width, height);
  g_free(name);
  format = gdk_pixbuf_get_file_info(still, NULL, NULL);
  name = format != NULL ? gdk_pixbuf_format_get_name(format) : NULL;
  CHECK(name != NULL && strcmp(name, "png") == 0, "a still PNG goes to %s", name);
  g_free(name);
  g_free(animated);
  g_free(still);
}

/* gdk_pixbuf_animation_new_from_file and gdk_pixbuf_new_from_file, by
 * content, for both names of every animation; a damaged file gives the
 * frames before the damage and logs the damage. */
static void test_whole_files(void) {
  static const char *const suffixes[] = {".png", ".apng"};
  for (int i = 0; i < fixture_count; i++) {
    const Fixture *f = &fixtures[i];
    if (f->kind != ANIMATED) continue;
    for (int s = 0; s < 2; s++) {
      char *path = fixture_path(f->name, suffixes[s]);
      GError *error = NULL;
      GdkPixbufAnimation *animation = gdk_pixbuf_animation_new_from_file(path, &error);
      whole_loads++;
      /* A damaged file plays the frames before the damage, which is logged. */
      CHECK(animation != NULL && error == NULL, "%s: %s", path,
            error != NULL ? error->message : "no animation");
      if (animation != NULL) {
        CHECK(gdk_pixbuf_animation_get_width(animation) == f->width &&
                  gdk_pixbuf_animation_get_height(animation) == f->height,
              "%s: size", path);
        play_and_check(animation, f, f->good_frames, path);
      }
      if (f->good_frames < f->frames) CHECK(damage_logged(f), "%s: the damage is not logged", path);
      g_clear_error(&error);
      g_clear_object(&animation);

      /* A still picture of an animation is its first frame, damage after it or not. */
      GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path, &error);
      CHECK(pixbuf_is_frame(pixbuf, f, 0), "%s: %s", path, error != NULL ? error->message : "");
      g_clear_error(&error);
      g_clear_object(&pixbuf);
      g_free(path);
    }
  }
}

/* GdkPixbufLoader fed in small pieces, chosen as applications choose it;
 * the callbacks in gdk-pixbuf's order, the size as soon as the header is
 * in; the same frames as a whole-file load, and for a damaged file the
 * frames before the damage, the damage logged. */
static void test_incremental(void) {
  static const gsize chunks[] = {1, 7, 4096};
  for (int i = 0; i < fixture_count; i++) {
    const Fixture *f = &fixtures[i];
    if (f->kind != ANIMATED) continue;
    char *path = fixture_path(f->name, ".png");
    for (Choice choice = BY_CONTENT; choice <= BY_FORMAT_NAME; choice++) {
      for (gsize c = 0; c < G_N_ELEMENTS(chunks); c++) {
        gchar *what = g_strdup_printf("%s %s in pieces of %" G_GSIZE_FORMAT, path,
                                      choice_names[choice], chunks[c]);
        Events events = {g_string_new(NULL), 0, 0};
        GError *error = NULL;
        GdkPixbufLoader *loader = load_incrementally(path, choice, chunks[c], &events, &error);
        incremental_loads++;
        CHECK(strcmp(events.events->str, "SPUC") == 0, "%s: callbacks %s", what,
              events.events->str);
        /* Sniffing holds the first 4096 bytes back: the loader sees them at
         * once, or at the end for a smaller file. */
        if (choice != BY_CONTENT && chunks[c] < events.written)
          CHECK(events.written_at_size < events.written, "%s: the size was told only at the end",
                what);
        CHECK(strcmp(loaded_format(loader), "apng") == 0, "%s: loaded as %s", what,
              loaded_format(loader));
        CHECK(error == NULL, "%s: %s", what, error->message);
        if (f->good_frames < f->frames)
          CHECK(damage_logged(f), "%s: the damage is not logged", what);
        GdkPixbufAnimation *animation = gdk_pixbuf_loader_get_animation(loader);
        CHECK(animation != NULL, "%s: no animation", what);
        if (animation != NULL) play_and_check(animation, f, f->good_frames, what);
        g_clear_error(&error);
        g_object_unref(loader);
        g_string_free(events.events, TRUE);
        g_free(what);
      }
    }
    g_free(path);
  }
}

/* A file damaged after its first frame, as a partial download is: the
 * still loads give its first frame, at its own size and scaled as
 * gdk-pixbuf scales (thumbnailers load at a size), with no error. */
static void test_damaged_stills(void) {
  static const struct {
    const char *call;
    int width, height; /* asked for; -1: by the other side */
    gboolean preserve_aspect_ratio;
    int expected_width, expected_height;
  } sizes[] = {
      {"at_size 64x64", 64, 64, TRUE, 64, 48},
      {"at_size 32x32", 32, 32, TRUE, 32, 24},
      {"at_scale 16x-1", 16, -1, TRUE, 16, 12},
      {"at_scale 100x30", 100, 30, FALSE, 100, 30},
  };
  int files = 0;
  for (int i = 0; i < fixture_count; i++) {
    const Fixture *f = &fixtures[i];
    if (f->kind != ANIMATED || f->good_frames == f->frames) continue;
    files++;
    char *path = fixture_path(f->name, ".apng");
    GError *error = NULL;
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_size(path, f->width, f->height, &error);
    CHECK(pixbuf_is_frame(pixbuf, f, 0) && error == NULL, "%s: at its size: %s", path,
          error != NULL ? error->message : "not the first frame");
    g_clear_error(&error);
    g_clear_object(&pixbuf);
    damage_logged(f);
    g_free(path);
  }
  CHECK(files >= 3, "%d damaged files in the manifest", files);

  const Fixture *f = fixture("partial_download");
  char *path = fixture_path(f->name, ".apng");
  GdkPixbuf *first = first_frame(f);
  for (gsize k = 0; k < G_N_ELEMENTS(sizes); k++) {
    GError *error = NULL;
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_scale(path, sizes[k].width, sizes[k].height,
                                                          sizes[k].preserve_aspect_ratio, &error);
    GdkPixbuf *expected = gdk_pixbuf_scale_simple(first, sizes[k].expected_width,
                                                  sizes[k].expected_height, GDK_INTERP_BILINEAR);
    CHECK(pixbuf != NULL && error == NULL && pixbufs_equal(pixbuf, expected), "%s %s: %s", path,
          sizes[k].call,
          error != NULL    ? error->message
          : pixbuf == NULL ? "no picture"
                           : "not the first frame scaled");
    frames_compared++;
    g_clear_error(&error);
    g_clear_object(&pixbuf);
    g_object_unref(expected);
  }
  g_object_unref(first);
  g_free(path);
}

/* Two iterators on one animation, a frame apart, asked in turn: each shows
 * its own frames. */
static void test_iterators_apart(void) {
  const Fixture *f = fixture("chained_previous");
  char *path = fixture_path(f->name, ".png");
  GdkPixbufAnimation *animation = gdk_pixbuf_animation_new_from_file(path, NULL);
  g_assert(animation != NULL);
  const gint64 start = 500 * G_USEC_PER_SEC;
  gint64 *starts = frame_starts(f, f->frames);
  const GTimeVal t0 = time_val(start), t1 = time_val(start + starts[1]);
  GdkPixbufAnimationIter *ahead = gdk_pixbuf_animation_get_iter(animation, &t0);
  GdkPixbufAnimationIter *behind = gdk_pixbuf_animation_get_iter(animation, &t1);
  for (int frame = 0; frame < 2 * f->frames; frame++) {
    const gint64 now =
        start + starts[1] + (frame / f->frames) * starts[f->frames] + starts[frame % f->frames];
    advance_to(ahead, now);
    advance_to(behind, now);
    const int a = (frame + 1) % f->frames, b = frame % f->frames;
    CHECK(pixbuf_is_frame(gdk_pixbuf_animation_iter_get_pixbuf(behind), f, b), "behind, frame %d",
          b + 1);
    CHECK(pixbuf_is_frame(gdk_pixbuf_animation_iter_get_pixbuf(ahead), f, a), "ahead, frame %d",
          a + 1);
  }
  g_free(starts);
  g_object_unref(ahead);
  g_object_unref(behind);
  g_object_unref(animation);
  g_free(path);
}

/* A PNG that is no animation: by content it goes to gdk-pixbuf's own PNG
 * loader; where the loader is asked for by type (eog names image/apng for
 * *.apng files) it shows the still picture through that loader. */
static void test_stills(void) {
  for (int i = 0; i < fixture_count; i++) {
    const Fixture *f = &fixtures[i];
    if (f->kind != STILL) continue;
    char *path = fixture_path(f->name, ".png");
    char *apng_path = fixture_path(f->name, ".apng");
    GError *error = NULL;
    GdkPixbufAnimation *animation = gdk_pixbuf_animation_new_from_file(path, &error);
    CHECK(animation != NULL && gdk_pixbuf_animation_is_static_image(animation) &&
              pixbuf_is_frame(gdk_pixbuf_animation_get_static_image(animation), f, 0),
          "%s: %s", path, error != NULL ? error->message : "");
    g_clear_error(&error);
    g_clear_object(&animation);
    animation = gdk_pixbuf_animation_new_from_file(apng_path, &error);
    CHECK(animation != NULL &&
              pixbuf_is_frame(gdk_pixbuf_animation_get_static_image(animation), f, 0),
          "%s: %s", apng_path, error != NULL ? error->message : "");
    g_clear_error(&error);
    g_clear_object(&animation);
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(apng_path, &error);
    CHECK(pixbuf_is_frame(pixbuf, f, 0), "%s: %s", apng_path, error != NULL ? error->message : "");
    g_clear_error(&error);
    g_clear_object(&pixbuf);

    for (Choice choice = BY_CONTENT; choice <= BY_FORMAT_NAME; choice++) {
      Events events = {g_string_new(NULL), 0, 0};
      GdkPixbufLoader *loader = load_incrementally(path, choice, 7, &events, &error);
      /* By content, a file with an acTL (one that breaks the layout rules)
       * is sniffed as APNG and comes to the loader all the same. */
      const char *expected_format = choice == BY_CONTENT && f == fixture("still") ? "png" : "apng";
      CHECK(error == NULL && strcmp(events.events->str, "SPUC") == 0, "%s %s: %s, callbacks %s",
            path, choice_names[choice], error != NULL ? error->message : "", events.events->str);
      CHECK(strcmp(loaded_format(loader), expected_format) == 0, "%s %s: loaded as %s", path,
            choice_names[choice], loaded_format(loader));
      CHECK(pixbuf_is_frame(gdk_pixbuf_loader_get_pixbuf(loader), f, 0), "%s %s", path,
            choice_names[choice]);
      animation = gdk_pixbuf_loader_get_animation(loader);
      CHECK(animation != NULL && gdk_pixbuf_animation_is_static_image(animation), "%s %s", path,
            choice_names[choice]);
      g_clear_error(&error);
      g_object_unref(loader);
      g_string_free(events.events, TRUE);
    }
    g_free(path);
    g_free(apng_path);
  }
}

/* An APNG whose acTL lies beyond the first 4096 bytes is sniffed as a
 * still PNG, whatever its name, and shows its default image; asked for by
 * type, it plays. */
static void test_beyond_sniff(void) {
  const Fixture *f = fixture("actl_beyond_sniff");
  char *path = fixture_path(f->name, ".apng");
  GdkPixbufAnimation *animation = gdk_pixbuf_animation_new_from_file(path, NULL);
  CHECK(animation != NULL && gdk_pixbuf_animation_is_static_image(animation) &&
            pixbuf_is_frame(gdk_pixbuf_animation_get_static_image(animation), f, 0),
        "%s: by content", path);
  g_clear_object(&animation);
  GdkPixbufFormat *format = gdk_pixbuf_get_file_info(path, NULL, NULL);
  gchar *name = format != NULL ? gdk_pixbuf_format_get_name(format) : NULL;
  CHECK(name != NULL && strcmp(name, "png") == 0, "%s: sniffed for %s", path, name);
  g_free(name);
  for (Choice choice = BY_MIME_TYPE; choice <= BY_FORMAT_NAME; choice++) {
    Events events = {g_string_new(NULL), 0, 0};
    GError *error = NULL;
    GdkPixbufLoader *loader = load_incrementally(path, choice, 4096, &events, &error);
    CHECK(error == NULL && gdk_pixbuf_loader_get_animation(loader) != NULL, "%s %s", path,
          choice_names[choice]);
    if (gdk_pixbuf_loader_get_animation(loader) != NULL)
      play_and_check(gdk_pixbuf_loader_get_animation(loader), f, f->frames, path);
    g_clear_error(&error);
    g_object_unref(loader);
    g_string_free(events.events, TRUE);
  }
  g_free(path);
}

/* Files nothing can show: the loader's error, every way it is reached. */
static void test_refused(void) {
  for (int i = 0; i < fixture_count; i++) {
    const Fixture *f = &fixtures[i];
    if (f->kind != REFUSED) continue;
    char *path = fixture_path(f->name, ".apng");
    GError *error = NULL;
    GdkPixbufAnimation *animation = gdk_pixbuf_animation_new_from_file(path, &error);
    CHECK(animation == NULL && error != NULL && error->domain == GDK_PIXBUF_ERROR &&
              error->code == f->error_code,
          "%s: whole file: %s", path, error != NULL ? error->message : "loads");
    g_clear_error(&error);
    g_clear_object(&animation);
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path, &error);
    CHECK(pixbuf == NULL && error != NULL && error->code == f->error_code, "%s: still: %s", path,
          error != NULL ? error->message : "loads");
    g_clear_error(&error);
    g_clear_object(&pixbuf);
    for (Choice choice = BY_MIME_TYPE; choice <= BY_FORMAT_NAME; choice++) {
      Events events = {g_string_new(NULL), 0, 0};
      GdkPixbufLoader *loader = load_incrementally(path, choice, 7, &events, &error);
      CHECK(error != NULL && error->domain == GDK_PIXBUF_ERROR && error->code == f->error_code,
            "%s %s: %s", path, choice_names[choice], error != NULL ? error->message : "no error");
      CHECK(gdk_pixbuf_loader_get_animation(loader) == NULL &&
                strchr(events.events->str, 'P') == NULL,
            "%s %s: prepared", path, choice_names[choice]);
      g_clear_error(&error);
      g_object_unref(loader);
      g_string_free(events.events, TRUE);
    }
    g_free(path);
  }
}

/* The suite's table of files the library refuses, one or more for each
 * reason, given to the loader by name as eog gives it an *.apng file: a
 * still PNG, or an animation that breaks the layout rules, loads exactly as
 * gdk-pixbuf's own PNG loader loads it (or fails as it fails); any other
 * refusal fails with its code and the library's reason. */
static void test_refusal_table(void) {
  int files = 0;
  for (int i = 0; i < fixture_count; i++) {
    const Fixture *f = &fixtures[i];
    if (f->kind != TABLE) continue;
    files++;
    char *path = fixture_path(f->name, ".apng");
    Events events = {g_string_new(NULL), 0, 0};
    GError *error = NULL;
    GdkPixbufLoader *loader = load_incrementally(path, BY_FORMAT_NAME, 4096, &events, &error);
    GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (f->as_png) {
      gchar *data = NULL;
      gsize size = 0;
      g_assert(g_file_get_contents(path, &data, &size, NULL));
      GdkPixbufLoader *png = gdk_pixbuf_loader_new_with_type("png", NULL);
      GError *png_error = NULL;
      if (gdk_pixbuf_loader_write(png, (const guchar *)data, size, &png_error))
        gdk_pixbuf_loader_close(png, &png_error);
      else
        gdk_pixbuf_loader_close(png, NULL);
      GdkPixbuf *expected = gdk_pixbuf_loader_get_pixbuf(png);
      CHECK((error == NULL) == (png_error == NULL), "%s: %s, alone: %s", f->name,
            error != NULL ? error->message : "loads",
            png_error != NULL ? png_error->message : "loads");
      CHECK((pixbuf == NULL) == (expected == NULL), "%s: a picture on one side only", f->name);
      if (pixbuf != NULL && expected != NULL && png_error == NULL)
        CHECK(pixbufs_equal(pixbuf, expected), "%s: another picture", f->name);
      g_clear_error(&png_error);
      g_object_unref(png);
      g_free(data);
    } else {
      CHECK(error != NULL && error->domain == GDK_PIXBUF_ERROR && error->code == f->error_code &&
                strstr(error->message, f->text) != NULL,
            "%s: %s, expected code %d with \"%s\"", f->name,
            error != NULL ? error->message : "loads", f->error_code, f->text);
      CHECK(gdk_pixbuf_loader_get_animation(loader) == NULL, "%s: an animation", f->name);
    }
    g_clear_error(&error);
    g_object_unref(loader);
    g_string_free(events.events, TRUE);
    g_free(path);
  }
  CHECK(files > 0, "no table of refused files in the manifest");
}

/* gdk_pixbuf_get_file_info stops once the size is told; the loader then
 * frees what it collected without preparing anything. */
static void test_size_only(void) {
  const Fixture *f = fixture("timeline");
  char *path = fixture_path(f->name, ".png");
  int width = 0, height = 0;
  GdkPixbufFormat *format = gdk_pixbuf_get_file_info(path, &width, &height);
  CHECK(format != NULL && width == f->width && height == f->height, "%dx%d", width, height);
  GError *error = NULL;
  GdkPixbuf *scaled = gdk_pixbuf_new_from_file_at_size(path, 12, 8, &error);
  CHECK(scaled != NULL && gdk_pixbuf_get_width(scaled) == 12 && gdk_pixbuf_get_height(scaled) == 8,
        "scaled: %s", error != NULL ? error->message : "");
  g_clear_error(&error);
  g_clear_object(&scaled);
  g_free(path);
}

/* The library's trace lines and libpng's texts reach the "Zoetra" log
 * domain at debug level, and nothing reaches standard output or error. */
static guint zoetra_debug_lines, libpng_lines;
static void count_zoetra_lines(const gchar *domain, GLogLevelFlags level, const gchar *message,
                               gpointer unused) {
  (void)domain, (void)unused;
  if (level & G_LOG_LEVEL_DEBUG) zoetra_debug_lines++;
  if (g_str_has_prefix(message, "libpng ")) libpng_lines++;
}

static void test_quiet(void) {
  fflush(stdout);
  fflush(stderr);
  char *capture_path = NULL;
  const int capture = g_file_open_tmp("zoetra-pixbuf-XXXXXX", &capture_path, NULL);
  g_assert(capture >= 0);
  const int saved_out = dup(1), saved_err = dup(2);
  dup2(capture, 1);
  dup2(capture, 2);
  const guint handler = g_log_set_handler("Zoetra", G_LOG_LEVEL_MASK, count_zoetra_lines, NULL);
  static const char *const names[] = {
      "rgba8", "bad_crc", "cut", "bad_sequence", "not_png", "first_frame_damaged", "huge_canvas"};
  for (gsize i = 0; i < G_N_ELEMENTS(names); i++) {
    char *path = fixture_path(names[i], ".apng");
    GdkPixbufAnimation *animation = gdk_pixbuf_animation_new_from_file(path, NULL);
    if (animation != NULL) {
      GdkPixbufAnimationIter *iter = gdk_pixbuf_animation_get_iter(animation, NULL);
      gdk_pixbuf_animation_iter_get_pixbuf(iter);
      g_object_unref(iter);
      g_object_unref(animation);
    }
    Events events = {g_string_new(NULL), 0, 0};
    g_object_unref(load_incrementally(path, BY_FORMAT_NAME, 4096, &events, NULL));
    g_string_free(events.events, TRUE);
    g_free(path);
  }
  g_log_remove_handler("Zoetra", handler);
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(capture);
  gchar *captured = NULL;
  gsize captured_size = 0;
  g_file_get_contents(capture_path, &captured, &captured_size, NULL);
  CHECK(captured_size == 0, "the loader wrote to standard output or error: %s", captured);
  CHECK(zoetra_debug_lines > 0 && libpng_lines > 0, "%u debug lines, %u of libpng",
        zoetra_debug_lines, libpng_lines);
  g_free(captured);
  g_unlink(capture_path);
  g_free(capture_path);
}

/* ---- one file, for tables of files ------------------------------------ */

static void report_animation(GdkPixbufAnimation *animation, int steps) {
  printf("  %s %dx%d%s\n", G_OBJECT_TYPE_NAME(animation), gdk_pixbuf_animation_get_width(animation),
         gdk_pixbuf_animation_get_height(animation),
         gdk_pixbuf_animation_is_static_image(animation) ? " static" : "");
  const GTimeVal start = {1000, 0};
  GdkPixbufAnimationIter *iter = gdk_pixbuf_animation_get_iter(animation, &start);
  gint64 now = microseconds(&start);
  for (int step = 0; step < steps; step++) {
    GdkPixbuf *pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter);
    const gsize bytes = gdk_pixbuf_get_byte_length(pixbuf);
    gchar *digest =
        g_compute_checksum_for_data(G_CHECKSUM_SHA1, gdk_pixbuf_read_pixels(pixbuf), bytes);
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    printf("  step %d: delay %d ms, pixels %.12s\n", step + 1, delay, digest);
    g_free(digest);
    if (delay < 0) break;
    now += (gint64)delay * 1000;
    advance_to(iter, now);
  }
  g_object_unref(iter);
}

static int report(const char *path, int steps) {
  GError *error = NULL;
  printf("%s\nwhole file:\n", path);
  GdkPixbufAnimation *animation = gdk_pixbuf_animation_new_from_file(path, &error);
  if (animation != NULL) {
    report_animation(animation, steps);
    g_object_unref(animation);
  } else {
    printf("  error %d: %s\n", error->code, error->message);
    g_clear_error(&error);
  }
  printf("incremental:\n");
  Events events = {g_string_new(NULL), 0, 0};
  GdkPixbufLoader *loader = load_incrementally(path, BY_CONTENT, 4096, &events, &error);
  printf("  format %s, callbacks %s\n", loaded_format(loader), events.events->str);
  if (error != NULL) printf("  error %d: %s\n", error->code, error->message);
  if (gdk_pixbuf_loader_get_animation(loader) != NULL)
    report_animation(gdk_pixbuf_loader_get_animation(loader), steps);
  g_clear_error(&error);
  g_object_unref(loader);
  g_string_free(events.events, TRUE);
  return 0;
}

/* ---- one file as an application plays it ------------------------------ */

/* One play as eog shows it: each frame's picture, then its delay waited
 * and the iterator advanced; the play ends at the frame the iterator calls
 * the last one loaded, or at a frame that stays (delay -1). */
static void play_once(GdkPixbufAnimation *animation) {
  const GTimeVal start = {1000, 0};
  GdkPixbufAnimationIter *iter = gdk_pixbuf_animation_get_iter(animation, &start);
  gint64 now = microseconds(&start);
  for (int frame = 0;; frame++) {
    GdkPixbuf *pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter);
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    printf("frame %d %dx%d %d ms\n", frame, gdk_pixbuf_get_width(pixbuf),
           gdk_pixbuf_get_height(pixbuf), delay);
    if (delay < 0 || gdk_pixbuf_animation_iter_on_currently_loading_frame(iter)) break;
    now += (gint64)delay * 1000;
    if (!advance_to(iter, now)) {
      printf("no change after frame %d's delay\n", frame);
      break;
    }
  }
  g_object_unref(iter);
}

/* Reads the file as eog does, in 64 KiB pieces from a GInputStream into a
 * GdkPixbufLoader that chooses by content, until the end, a refusal, or
 * `seconds` (0: no limit) have passed, as a user who gives up waiting; the
 * loader's animation, with *error holding its failure. */
static GdkPixbufAnimation *read_into_loader(const char *path, int seconds, GError **error) {
  GFile *file = g_file_new_for_path(path);
  GFileInputStream *stream = g_file_read(file, NULL, error);
  g_object_unref(file);
  if (stream == NULL) return NULL;
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
  static guchar piece[65536];
  const gint64 give_up = g_get_monotonic_time() + (gint64)seconds * G_USEC_PER_SEC;
  gboolean written = TRUE;
  for (;;) {
    if (seconds > 0 && g_get_monotonic_time() >= give_up) {
      printf("stopped reading after %d s\n", seconds);
      break;
    }
    const gssize got =
        g_input_stream_read(G_INPUT_STREAM(stream), piece, sizeof piece, NULL, error);
    if (got < 0) written = FALSE;
    if (got <= 0) break;
    written = gdk_pixbuf_loader_write(loader, piece, (gsize)got, error);
    if (!written) break;
  }
  g_object_unref(stream);
  gdk_pixbuf_loader_close(loader, written ? error : NULL);
  GdkPixbufAnimation *animation = gdk_pixbuf_loader_get_animation(loader);
  if (animation != NULL) g_object_ref(animation);
  g_object_unref(loader);
  return animation;
}

/* Prints each frame of one play ("frame N WxH DELAY ms"), then the error
 * ("error DOMAIN CODE: MESSAGE") if loading failed, then "end" when the
 * file loaded without one or "error"; exits 0 only for "end". */
static int play(const char *way, const char *path, int seconds) {
  GError *error = NULL;
  GdkPixbufAnimation *animation = NULL;
  if (strcmp(way, "file") == 0)
    animation = gdk_pixbuf_animation_new_from_file(path, &error);
  else
    animation = read_into_loader(path, seconds, &error);
  if (animation != NULL) {
    play_once(animation);
    g_object_unref(animation);
  }
  if (error != NULL)
    printf("error %s %d: %s\n", g_quark_to_string(error->domain), error->code, error->message);
  const gboolean loaded = error == NULL && animation != NULL;
  printf("%s\n", loaded ? "end" : "error");
  g_clear_error(&error);
  return loaded ? 0 : 1;
}

int main(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[1], "--report") == 0)
    return report(argv[2], argc > 3 ? atoi(argv[3]) : 100);
  if (argc >= 4 && strcmp(argv[1], "--play") == 0 &&
      (strcmp(argv[2], "file") == 0 || strcmp(argv[2], "loader") == 0))
    return play(argv[2], argv[3], argc > 4 ? atoi(argv[4]) : 0);
  if (argc != 2) {
    fprintf(stderr,
            "usage: %s FIXTURE_DIR | --report FILE [STEPS] | --play file|loader FILE [SECONDS]\n",
            argv[0]);
    return 2;
  }
  fixture_dir = argv[1];
  load_fixtures();
  info_lines = g_string_new(NULL);
  g_log_set_handler("Zoetra", G_LOG_LEVEL_INFO, catch_info, NULL);
  test_registration();
  test_whole_files();
  test_incremental();
  test_damaged_stills();
  test_iterators_apart();
  test_stills();
  test_beyond_sniff();
  test_refused();
  test_refusal_table();
  test_size_only();
  test_quiet();
  free_fixtures();
  g_string_free(info_lines, TRUE);
  if (failures > 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf(
      "every check passed: %d files; %d whole-file and %d incremental loads of animations "
      "played; %d plays, %d frames and %d delays compared with the library's\n",
      fixture_count, whole_loads, incremental_loads, plays, frames_compared, delays_compared);
  return 0;
}
