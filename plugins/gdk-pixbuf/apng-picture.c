/*
 * Converts the library's tightly packed pictures into pixbufs. zoetra_picture_init settles the
 * size, channel count and grey factor once per file; the other two functions rely on them, one to
 * allocate a matching pixbuf and one to copy rectangles into it.
 */
#include "apng-picture.h"

#include <string.h>

/* Offsets in a PNG file: signature (8), IHDR length and type (8), width and
 * height (8), then the bit depth and the colour type. */
#define IHDR_BIT_DEPTH_OFFSET 24
#define IHDR_COLOUR_TYPE_OFFSET 25
#define PNG_COLOUR_TYPE_GREY 0

/* The factor is 255 divided by the largest sample: 255 / 1, 255 / 3 = 85, 255 / 15 = 17. A two-bit
   sample of 2 thus becomes 170. Files too short to hold the colour type get 1. */
static guint8 grey_gain_of(GBytes *file) {
  gsize size = 0;
  const guint8 *bytes = g_bytes_get_data(file, &size);
  if (size <= IHDR_COLOUR_TYPE_OFFSET || bytes[IHDR_COLOUR_TYPE_OFFSET] != PNG_COLOUR_TYPE_GREY)
    return 1;
  switch (bytes[IHDR_BIT_DEPTH_OFFSET]) {
    case 1: return 255;
    case 2: return 85;
    case 4: return 17;
    default: return 1;
  }
}

void zoetra_picture_init(ZoetraPicture *picture, const ApngHandle *handle, GBytes *file) {
  /* The loader never asks for B,G,R(,A) delivery. */
  switch (apiApngGetPixelFormat(handle)) {
    case ZOETRA_PIXELS_GRAY: picture->channels = 1; break;
    case ZOETRA_PIXELS_GRAY_ALPHA: picture->channels = 2; break;
    case ZOETRA_PIXELS_RGB: picture->channels = 3; break;
    default: picture->channels = 4; break;
  }
  picture->width = apiApngGetWidth(handle);
  picture->height = apiApngGetHeight(handle);
  picture->grey_gain = picture->channels == 1 ? grey_gain_of(file) : 1;
}

GdkPixbuf *zoetra_picture_new_pixbuf(const ZoetraPicture *picture) {
  const gboolean alpha = picture->channels == 2 || picture->channels == 4;
  return gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, picture->width, picture->height);
}

/* `delivered` points to the whole picture, not to the rectangle. Nothing is clipped, so the
   rectangle must lie inside the picture, and `pixbuf` must have the layout
   zoetra_picture_new_pixbuf gives. */
void zoetra_picture_copy(const ZoetraPicture *picture, const guint8 *delivered, gint x, gint y,
                         gint width, gint height, GdkPixbuf *pixbuf) {
  const gsize pitch = (gsize)picture->width * (gsize)picture->channels;
  /* Pixbuf rows may be padded, so they are stepped by rowstride, while the source rows follow each
     other without gaps. */
  const gsize stride = (gsize)gdk_pixbuf_get_rowstride(pixbuf);
  const gsize out_channels = (gsize)gdk_pixbuf_get_n_channels(pixbuf);
  guint8 *out = gdk_pixbuf_get_pixels(pixbuf);
  for (gint row = y; row < y + height; row++) {
    const guint8 *src = delivered + (gsize)row * pitch + (gsize)x * (gsize)picture->channels;
    guint8 *dst = out + (gsize)row * stride + (gsize)x * out_channels;
    switch (picture->channels) {
      case 4:
      /* Source and pixbuf have the same channel count here, so the row's bytes go over unchanged. */
      case 3: memcpy(dst, src, (gsize)width * out_channels); break;
      case 2:
        for (gint i = 0; i < width; i++, src += 2, dst += 4) {
          dst[0] = dst[1] = dst[2] = src[0];
          dst[3] = src[1];
        }
        break;
      default:
        for (gint i = 0; i < width; i++, src++, dst += 3)
          dst[0] = dst[1] = dst[2] = (guint8)(src[0] * picture->grey_gain);
        break;
    }
  }
}
