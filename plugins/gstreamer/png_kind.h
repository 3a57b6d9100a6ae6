/* Whether a PNG file is animated, from its chunk headers alone: the
 * typefinder peeks them through GStreamer, the decoder reads them from the
 * file in memory to say why a file was refused. */
#ifndef ZOETRA_GST_PNG_KIND_H
#define ZOETRA_GST_PNG_KIND_H

#include <gst/gst.h>

G_BEGIN_DECLS

typedef enum {
  ZOETRA_PNG_NOT_PNG,  /* no PNG signature, or no IHDR first */
  ZOETRA_PNG_STILL,    /* image data or IEND before any acTL */
  ZOETRA_PNG_ANIMATED, /* acTL before the first image data */
  ZOETRA_PNG_UNDECIDED /* the bytes ran out first */
} ZoetraPngKind;

/* Returns `size` bytes at `offset`, or NULL when they are not available. */
typedef const guint8 *(*ZoetraPeek)(gpointer context, guint64 offset, guint size);

ZoetraPngKind zoetra_png_kind(ZoetraPeek peek, gpointer context);
ZoetraPngKind zoetra_png_kind_of_memory(const guint8 *data, gsize size);

G_END_DECLS

#endif
