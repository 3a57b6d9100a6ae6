#include "apng_typefind.h"

#include "png_kind.h"

/* The still-PNG typefinder of gst-plugins-base has GST_RANK_PRIMARY + 14 and
 * claims every PNG signature with the maximum probability, which ends the
 * search. Running first lets this one claim animated files; for a still
 * file it suggests nothing and the PNG typefinder decides as before. */
#define APNG_TYPEFIND_RANK (GST_RANK_PRIMARY + 15)

static const guint8 *peek_type_find(gpointer context, guint64 offset, guint size) {
  return gst_type_find_peek(context, (gint64)offset, size);
}

static void apng_type_find(GstTypeFind *find, gpointer unused) {
  (void)unused;
  if (zoetra_png_kind(peek_type_find, find) == ZOETRA_PNG_ANIMATED)
    gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_MAXIMUM, ZOETRA_APNG_MEDIA_TYPE);
}

gboolean zoetra_apng_typefind_register(GstPlugin *plugin) {
  GstCaps *caps = gst_caps_new_empty_simple(ZOETRA_APNG_MEDIA_TYPE);
  const gboolean registered =
      gst_type_find_register(plugin, ZOETRA_APNG_MEDIA_TYPE, APNG_TYPEFIND_RANK, apng_type_find,
                             "apng,png", caps, NULL, NULL);
  gst_caps_unref(caps);
  return registered;
}
