/* The gdk-pixbuf loader module: APNG files (image/apng) as animations,
 * through libzoetra. Every way of loading holds the whole file in memory,
 * up to its IEND chunk (the library's default byte limit bounds it), and
 * opens it from there: gdk-pixbuf pushes bytes where the library pulls
 * them, and the animation's iterators decode from those bytes later. */
#include <stdio.h>

#include "apng-animation.h"
#include "apng-bytes.h"
#include "apng-open.h"

/* Refusals of a file that is still a PNG: no animation control before the
 * image data, or animation chunks that break the layout rules. Such a file
 * goes to gdk-pixbuf's own PNG loader and shows as the still picture it
 * showed before, as browsers show it; a file named *.apng or one whose
 * first 4 KiB merely contain the letters acTL can come here that way. */
static gboolean is_still_png(int32_t status) {
  switch (status) {
    case ZOETRA_OPEN_STILL_PNG:
    case ZOETRA_OPEN_ACTL_REPEATED:
    case ZOETRA_OPEN_ACTL_AFTER_IMAGE:
    case ZOETRA_OPEN_BAD_FRAME_COUNT:
    case ZOETRA_OPEN_BAD_PLAY_COUNT:
    case ZOETRA_OPEN_FRAME_COUNT_MISMATCH:
    case ZOETRA_OPEN_CHUNK_BEFORE_HEADER:
    case ZOETRA_OPEN_BAD_SEQUENCE:
    case ZOETRA_OPEN_FRAME_WITHOUT_DATA:
    case ZOETRA_OPEN_DATA_WITHOUT_FRAME:
    case ZOETRA_OPEN_FRAME_OUTSIDE_CANVAS:
    case ZOETRA_OPEN_BAD_DISPOSE_OP:
    case ZOETRA_OPEN_BAD_BLEND_OP:
    case ZOETRA_OPEN_FIRST_FRAME_NOT_CANVAS: return TRUE;
    default: return FALSE;
  }
}

/* The still picture, through gdk-pixbuf's own PNG loader. */
static GdkPixbuf *load_still(GBytes *file, GError **error) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("png", error);
  if (loader == NULL) return NULL;
  const gboolean written = gdk_pixbuf_loader_write_bytes(loader, file, error);
  const gboolean closed = gdk_pixbuf_loader_close(loader, written ? error : NULL);
  GdkPixbuf *pixbuf = NULL;
  if (written && closed) pixbuf = g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader));
  g_object_unref(loader);
  return pixbuf;
}

/* A file damaged after its first frame (most often a partial download)
 * loads as the frames before the damage, however it is loaded. gdk-pixbuf's
 * scaled loads and its thumbnailer take a failed close (the GIF loader's
 * GDK_PIXBUF_ERROR_INCOMPLETE_ANIMATION) only once a frame was whole
 * before the close, and this loader opens the file at the close: an error
 * there would leave them no picture. So the damage is logged, not
 * returned, at info level (G_MESSAGES_DEBUG=Zoetra shows it): gdk-pixbuf's
 * loaders write nothing to standard error, which is the application's. */
static void log_damage(const ZoetraLoadReport *report) {
  g_info("Frame %d of %d of the animated PNG is damaged (%s); the %d %s before it play.",
         report->damaged_frame + 1, report->file_frames, apiApngStatusText(report->status),
         report->damaged_frame, report->damaged_frame == 1 ? "frame" : "frames");
}

/* What a file loads as: an animation of the frames that play, or the
 * still picture of a PNG that is no animation. */
typedef struct {
  ZoetraPixbufAnimation *animation;
  GdkPixbuf *still;
} Loaded;

/* Nothing loaded comes with an error. */
static Loaded load_bytes(GBytes *file, gboolean first_frame_only, GError **error) {
  Loaded loaded = {NULL, NULL};
  ZoetraLoadReport report;
  loaded.animation = zoetra_pixbuf_animation_new(file, first_frame_only, &report);
  if (report.status == ZOETRA_OK) return loaded;
  if (report.damaged_frame > 0) {
    log_damage(&report);
  } else if (report.damaged_frame == 0) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "The animated PNG cannot be shown: its first frame is damaged (%s).",
                apiApngStatusText(report.status));
  } else if (is_still_png(report.status)) {
    g_debug("shown as a still PNG: %s", apiApngStatusText(report.status));
    loaded.still = load_still(file, error);
  } else {
    zoetra_set_refusal_error(error, report.status);
  }
  return loaded;
}

/* The refusal of bytes that cannot be a file the library opens. */
static void set_bytes_error(GError **error, ZoetraBytesResult result) {
  zoetra_set_refusal_error(
      error, result == ZOETRA_BYTES_NOT_PNG ? ZOETRA_OPEN_NOT_PNG : ZOETRA_OPEN_OVER_BYTE_LIMIT);
}

/* Reads up to the file's IEND chunk: the bytes after it are not read. */
static GBytes *read_whole_file(FILE *f, GError **error) {
  ZoetraFileBytes file;
  zoetra_file_bytes_init(&file);
  guint8 block[65536];
  size_t got;
  ZoetraBytesResult result = ZOETRA_BYTES_MORE;
  while (result == ZOETRA_BYTES_MORE && (got = fread(block, 1, sizeof block, f)) > 0)
    result = zoetra_file_bytes_add(&file, block, got);
  if (result == ZOETRA_BYTES_NOT_PNG || result == ZOETRA_BYTES_OVER_LIMIT) {
    set_bytes_error(error, result);
    zoetra_file_bytes_clear(&file);
    return NULL;
  }
  if (result == ZOETRA_BYTES_MORE && ferror(f)) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                        "The animated PNG cannot be read.");
    zoetra_file_bytes_clear(&file);
    return NULL;
  }
  return zoetra_file_bytes_take(&file);
}

/* gdk_pixbuf_new_from_file and the like: the first frame. */
static GdkPixbuf *apng_load(FILE *f, GError **error) {
  GBytes *file = read_whole_file(f, error);
  if (file == NULL) return NULL;
  Loaded loaded = load_bytes(file, TRUE, error);
  g_bytes_unref(file);
  if (loaded.animation == NULL) return loaded.still;
  GdkPixbuf *first =
      g_object_ref(gdk_pixbuf_animation_get_static_image(GDK_PIXBUF_ANIMATION(loaded.animation)));
  g_object_unref(loaded.animation);
  return first;
}

/* gdk_pixbuf_animation_new_from_file. */
static GdkPixbufAnimation *apng_load_animation(FILE *f, GError **error) {
  GBytes *file = read_whole_file(f, error);
  if (file == NULL) return NULL;
  Loaded loaded = load_bytes(file, FALSE, error);
  g_bytes_unref(file);
  if (loaded.animation != NULL) return GDK_PIXBUF_ANIMATION(loaded.animation);
  if (loaded.still == NULL) return NULL;
  GdkPixbufAnimation *still = gdk_pixbuf_non_anim_new(loaded.still);
  g_object_unref(loaded.still);
  return still;
}

/* Incremental loading: the bytes are collected up to IEND, and the file is
 * opened once gdk-pixbuf says they are complete. The size is told once the
 * bytes show the header, so that gdk_pixbuf_get_file_info can stop reading
 * there; bytes that are not PNG are refused at once. */
typedef struct {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  ZoetraFileBytes file;
  /* The probe walks the chunks from the start each time: it is asked at
   * every piece up to PROBE_EVERY_PIECE_BYTES, then each time the bytes have
   * doubled, so that a long run of chunks before acTL costs little. */
  gsize probe_at;
  gboolean probed; /* the probe has decided */
  gboolean size_told;
  gboolean failed;
} Incremental;

static gpointer apng_begin_load(GdkPixbufModuleSizeFunc size_func,
                                GdkPixbufModulePreparedFunc prepared_func,
                                GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data,
                                GError **error) {
  (void)error;
  Incremental *load = g_new0(Incremental, 1);
  load->size_func = size_func;
  load->prepared_func = prepared_func;
  load->updated_func = updated_func;
  load->user_data = user_data;
  zoetra_file_bytes_init(&load->file);
  load->probe_at = 8; /* the signature */
  return load;
}

static guint32 big_endian32(const guint8 *bytes) {
  return (guint32)bytes[0] << 24 | (guint32)bytes[1] << 16 | (guint32)bytes[2] << 8 | bytes[3];
}

/* Headers before acTL are rarely longer (a large colour profile). */
#define PROBE_EVERY_PIECE_BYTES 65536

/* Probes the bytes so far, which start with the PNG signature: once it has
 * walked past IHDR, tells its width and height. */
static gboolean tell_size(Incremental *load, GError **error) {
  const GByteArray *bytes = load->file.bytes;
  const int32_t probe = apiApngProbe(bytes->data, bytes->len);
  if (probe == ZOETRA_PROBE_UNDECIDED) {
    load->probe_at = bytes->len < PROBE_EVERY_PIECE_BYTES ? bytes->len + 1 : 2 * bytes->len;
    return TRUE;
  }
  load->probed = TRUE;
  if (probe == ZOETRA_PROBE_NOT_PNG) {
    /* The first chunk is not IHDR: the library names the reason at the
     * end, and the file may still be a PNG that gdk-pixbuf's own loader
     * shows; the size comes then, if the file shows. */
    return TRUE;
  }
  load->size_told = TRUE;
  /* The probe has seen the first chunk, IHDR, and the header of the next:
   * width and height (offsets 16 and 20) are in. */
  const guint32 file_width = big_endian32(bytes->data + 16);
  const guint32 file_height = big_endian32(bytes->data + 20);
  if (file_width == 0 || file_height == 0 || file_width > G_MAXINT || file_height > G_MAXINT)
    return TRUE; /* the library refuses the header at the end */
  gint width = (gint)file_width, height = (gint)file_height;
  load->size_func(&width, &height, load->user_data);
  if (width == 0 || height == 0) {
    /* gdk-pixbuf asks for no picture: it only wanted the size. */
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                        "Transformed APNG has zero width or height.");
    return FALSE;
  }
  return TRUE;
}

static gboolean apng_load_increment(gpointer context, const guchar *buf, guint size,
                                    GError **error) {
  Incremental *load = context;
  if (load->failed) return FALSE;
  const ZoetraBytesResult result = zoetra_file_bytes_add(&load->file, buf, size);
  if (result == ZOETRA_BYTES_NOT_PNG || result == ZOETRA_BYTES_OVER_LIMIT) {
    set_bytes_error(error, result);
    load->failed = TRUE;
    return FALSE;
  }
  if (!load->probed && load->file.bytes->len >= load->probe_at && !tell_size(load, error)) {
    load->failed = TRUE;
    return FALSE;
  }
  return TRUE;
}

static void announce(Incremental *load, GdkPixbuf *pixbuf, GdkPixbufAnimation *animation) {
  if (!load->size_told) {
    gint width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    load->size_func(&width, &height, load->user_data);
  }
  load->prepared_func(pixbuf, animation, load->user_data);
  load->updated_func(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                     load->user_data);
}

static gboolean apng_stop_load(gpointer context, GError **error) {
  Incremental *load = context;
  GBytes *file = zoetra_file_bytes_take(&load->file);
  if (load->failed) {
    g_bytes_unref(file);
    g_free(load);
    return FALSE;
  }
  Loaded loaded = load_bytes(file, FALSE, error);
  g_bytes_unref(file);
  if (loaded.animation != NULL) {
    GdkPixbufAnimation *animation = GDK_PIXBUF_ANIMATION(loaded.animation);
    announce(load, gdk_pixbuf_animation_get_static_image(animation), animation);
    g_object_unref(animation);
  } else if (loaded.still != NULL) {
    announce(load, loaded.still, NULL);
    g_object_unref(loaded.still);
  }
  g_free(load);
  return loaded.animation != NULL || loaded.still != NULL;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

void fill_vtable(GdkPixbufModule *module) {
  module->load = apng_load;
  module->load_animation = apng_load_animation;
  module->begin_load = apng_begin_load;
  module->stop_load = apng_stop_load;
  module->load_increment = apng_load_increment;
}

void fill_info(GdkPixbufFormat *info) {
  /* Used where gdk-pixbuf chooses by signature rather than by MIME type
   * (not on Linux): a PNG whose chunk after IHDR is acTL, as most APNG
   * files are written. */
  static GdkPixbufModulePattern signature[] = {
      {"\x89PNG\r\n\x1a\nxxxxIHDRxxxxxxxxxxxxxxxxxxxxxacTL",
       "        xxxx    xxxxxxxxxxxxxxxxxxxxx    ", 100},
      {NULL, NULL, 0}};
  static gchar *mime_types[] = {"image/apng", NULL};
  static gchar *extensions[] = {"apng", NULL};
  info->name = "apng";
  info->signature = signature;
  info->domain = "zoetra";
  info->description = "Animated PNG (Zoetra)";
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = "MIT";
}
