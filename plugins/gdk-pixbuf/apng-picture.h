/* The pictures the library delivers and the pixbufs they go out as:
 * R,G,B,A and grey+alpha as pixbufs with alpha (grey copied to red, green
 * and blue), R,G,B and grey as pixbufs without. Pixbufs hold
 * non-premultiplied 8-bit samples, as the library delivers them. */
#ifndef ZOETRA_PIXBUF_PICTURE_H
#define ZOETRA_PIXBUF_PICTURE_H

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zoetra.h>

G_BEGIN_DECLS

typedef struct {
  gint width;
  gint height;
  gint channels; /* the library's: 1 grey, 2 grey+alpha, 3 R,G,B, 4 R,G,B,A */
  /* Grey below 8 bits without alpha comes from the library with its small
   * values (0 and 1 for one bit); this factor brings them to 0..255 as the
   * file means them. 1 for every other picture. */
  guint8 grey_gain;
} ZoetraPicture;

/* From the open handle and the file's IHDR. */
void zoetra_picture_init(ZoetraPicture *picture, const ApngHandle *handle, GBytes *file);

/* A pixbuf of the picture's size and layout; NULL when memory runs out. */
GdkPixbuf *zoetra_picture_new_pixbuf(const ZoetraPicture *picture);

/* The rectangle (x, y, width, height) of the library's picture into the
 * same place of `pixbuf`. */
void zoetra_picture_copy(const ZoetraPicture *picture, const guint8 *delivered, gint x, gint y,
                         gint width, gint height, GdkPixbuf *pixbuf);

G_END_DECLS

#endif
