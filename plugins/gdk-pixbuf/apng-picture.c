/*
 * Sizes pixbufs from the open handle and copies rectangles of delivered pictures into them
 * unconverted, as both hold R,G,B,A bytes.
 */
#include "apng-picture.h"

#include <string.h>

#define PIXEL_BYTES 4

void zoetra_picture_init(ZoetraPicture *picture, const ApngHandle *handle) {
  picture->width = apiApngGetWidth(handle);
  picture->height = apiApngGetHeight(handle);
}

GdkPixbuf *zoetra_picture_new_pixbuf(const ZoetraPicture *picture) {
  return gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, picture->width, picture->height);
}

void zoetra_picture_copy(const ZoetraPicture *picture, const guint8 *delivered, gint x, gint y,
                         gint width, gint height, GdkPixbuf *pixbuf) {
  /* Delivered rows are packed, 12 bytes at width 3, while a pixbuf's stride may be longer, so each
     side steps by its own. */
  const gsize pitch = (gsize)picture->width * PIXEL_BYTES;
  const gsize stride = (gsize)gdk_pixbuf_get_rowstride(pixbuf);
  guint8 *out = gdk_pixbuf_get_pixels(pixbuf);
  /* The caller keeps the rectangle inside the picture; an empty one copies nothing. */
  for (gint row = y; row < y + height; row++)
    memcpy(out + (gsize)row * stride + (gsize)x * PIXEL_BYTES,
           delivered + (gsize)row * pitch + (gsize)x * PIXEL_BYTES, (gsize)width * PIXEL_BYTES);
}
