/* A file's bytes as they arrive, whether gdk-pixbuf pushes them or the
 * loader reads them: bytes without the PNG signature are refused at once,
 * and the file ends with its IEND chunk, so that nothing after it is kept
 * and an endless stream costs no memory past the file's end. At most the
 * library's default byte limit is held. */
#ifndef ZOETRA_PIXBUF_BYTES_H
#define ZOETRA_PIXBUF_BYTES_H

#include <glib.h>

G_BEGIN_DECLS

typedef enum {
  ZOETRA_BYTES_MORE,      /* the file goes on */
  ZOETRA_BYTES_COMPLETE,  /* IEND arrived: the file is whole, later bytes are dropped */
  ZOETRA_BYTES_NOT_PNG,   /* the first bytes are not the PNG signature */
  ZOETRA_BYTES_OVER_LIMIT /* no IEND within the byte limit */
} ZoetraBytesResult;

typedef struct {
  GByteArray *bytes;
  gsize limit;
  gsize next_chunk; /* where the next chunk's length lies */
  gboolean walking; /* chunk lengths make sense so far */
  gboolean complete;
} ZoetraFileBytes;

void zoetra_file_bytes_init(ZoetraFileBytes *file);
void zoetra_file_bytes_clear(ZoetraFileBytes *file);

/* Adds the bytes that arrived; those of a file whose IEND arrives within
 * the limit are taken. */
ZoetraBytesResult zoetra_file_bytes_add(ZoetraFileBytes *file, const guint8 *data, gsize size);

/* The bytes so far, handed over; `file` is cleared. */
GBytes *zoetra_file_bytes_take(ZoetraFileBytes *file);

G_END_DECLS

#endif
