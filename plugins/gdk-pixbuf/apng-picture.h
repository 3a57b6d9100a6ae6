/* The pictures the loader shows: pixbufs with alpha, R,G,B,A of 8 bits,
 * non-premultiplied, for every file: the library's R,G,B,A layout as it
 * delivers it. */
#ifndef ZOETRA_PIXBUF_PICTURE_H
#define ZOETRA_PIXBUF_PICTURE_H

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zoetra.h>

G_BEGIN_DECLS

typedef struct {
  gint width;
  gint height;
} ZoetraPicture;

/* From the open handle. */
void zoetra_picture_init(ZoetraPicture *picture, const ApngHandle *handle);

/* A pixbuf of the picture's size; NULL when memory runs out. */
GdkPixbuf *zoetra_picture_new_pixbuf(const ZoetraPicture *picture);

/* The rectangle (x, y, width, height) of the library's picture into the
 * same place of `pixbuf`. */
void zoetra_picture_copy(const ZoetraPicture *picture, const guint8 *delivered, gint x, gint y,
                         gint width, gint height, GdkPixbuf *pixbuf);

G_END_DECLS

#endif
