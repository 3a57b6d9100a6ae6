#include "apng_typefind.h"

#include <zoetra.h>

/* The still-PNG typefinder of gst-plugins-base has GST_RANK_PRIMARY + 14 and
 * claims every PNG signature with the maximum probability, which ends the
 * search. Running first lets this one claim animated files; for a still
 * file it suggests nothing and the PNG typefinder decides as before. */
#define APNG_TYPEFIND_RANK (GST_RANK_PRIMARY + 15)

/* acTL comes among the first chunks; a prefix this long holds them unless
 * a text or colour chunk before it is huge. */
#define FIRST_PEEK 4096
#define LAST_PEEK (1024 * 1024)
#define SHORTEST_PEEK 64

/* The longest prefix up to `wanted` bytes that can be had: the stream's
 * length bounds it where it is known, and a stream shorter than that (or
 * of unknown length) offers less. */
static const guint8 *peek_prefix(GstTypeFind *find, guint wanted, guint *size) {
  const guint64 length = gst_type_find_get_length(find);
  if (length > 0 && length < wanted) wanted = (guint)length;
  for (guint try = wanted;; try = MAX(try / 2, SHORTEST_PEEK)) {
    const guint8 *data = gst_type_find_peek(find, 0, try);
    if (data != NULL) {
      *size = try;
      return data;
    }
    if (try <= SHORTEST_PEEK) return NULL;
  }
}

static void apng_type_find(GstTypeFind *find, gpointer unused) {
  (void)unused;
  for (guint wanted = FIRST_PEEK; wanted <= LAST_PEEK; wanted *= 2) {
    guint size = 0;
    const guint8 *data = peek_prefix(find, wanted, &size);
    if (data == NULL) return;
    const int32_t kind = apiApngProbe(data, size);
    if (kind == ZOETRA_PROBE_ANIMATED)
      gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_MAXIMUM, ZOETRA_APNG_MEDIA_TYPE);
    /* Decided, or every byte there is was seen. */
    if (kind != ZOETRA_PROBE_UNDECIDED || size < wanted) return;
  }
}

gboolean zoetra_apng_typefind_register(GstPlugin *plugin) {
  GstCaps *caps = gst_caps_new_empty_simple(ZOETRA_APNG_MEDIA_TYPE);
  const gboolean registered =
      gst_type_find_register(plugin, ZOETRA_APNG_MEDIA_TYPE, APNG_TYPEFIND_RANK, apng_type_find,
                             "apng,png", caps, NULL, NULL);
  gst_caps_unref(caps);
  return registered;
}
