/* A pushed file, checked as its bytes arrive: its first bytes tell whether
 * it is an animated PNG at all (apiApngProbe), and the file ends with its
 * IEND chunk, so that nothing after it is kept and an endless stream stops
 * there. At most `limit` bytes are held. */
#ifndef ZOETRA_GST_COLLECTOR_H
#define ZOETRA_GST_COLLECTOR_H

#include <gst/gst.h>

G_BEGIN_DECLS

typedef enum {
  ZOETRA_COLLECT_MORE,     /* the file goes on */
  ZOETRA_COLLECT_COMPLETE, /* IEND arrived: the file is whole */
  ZOETRA_COLLECT_NOT_APNG, /* see zoetra_collector_refusal */
  ZOETRA_COLLECT_OVER_LIMIT
} ZoetraCollectResult;

typedef struct {
  GByteArray *bytes;
  gboolean animated;  /* the probe found acTL before the image data */
  int32_t refusal;    /* the library's status for a stream that is not an APNG */
  guint64 next_chunk; /* where the next chunk's length lies */
  gboolean walking;   /* chunk lengths make sense so far */
} ZoetraCollector;

void zoetra_collector_init(ZoetraCollector *collector);
void zoetra_collector_clear(ZoetraCollector *collector);

/* Adds the bytes that arrived. `limit` (bytes, 0 for none) bounds what is
 * held; the bytes of a file whose IEND arrives within it are taken. */
ZoetraCollectResult zoetra_collector_add(ZoetraCollector *collector, const guint8 *data, gsize size,
                                         guint64 limit);

/* The library's status for the stream that is not an APNG. */
int32_t zoetra_collector_refusal(const ZoetraCollector *collector);

/* The file so far, handed over; the collector is empty after. */
GBytes *zoetra_collector_take(ZoetraCollector *collector);

G_END_DECLS

#endif
