/* The pictures the library delivers and the raw video formats they go out
 * in: R,G,B,A or B,G,R,A for four channels, R,G,B or B,G,R for three (the
 * library exchanges red and blue itself), grey+alpha expanded to R,G,B,A or
 * B,G,R,A (GStreamer has no grey+alpha format), grey as GRAY8. */
#ifndef ZOETRA_GST_PICTURE_H
#define ZOETRA_GST_PICTURE_H

#include <gst/gst.h>
#include <gst/video/video.h>
#include <zoetra.h>

G_BEGIN_DECLS

typedef struct {
  gint width;
  gint height;
  gint channels;
  gint pitch; /* bytes per delivered row, no padding */
  /* Grey below 8 bits without alpha comes from the library with its small
   * values (0 and 1 for one bit); this factor brings them to 0..255 as the
   * file means them. 1 for every other picture. */
  guint8 grey_gain;
} ZoetraPicture;

/* The file's first bytes the picture needs: the signature and IHDR up to
 * its colour type. */
#define ZOETRA_PICTURE_HEADER_BYTES 26

/* From the open handle and the file's first bytes; FALSE if the handle
 * reports a layout the library never delivers. */
gboolean zoetra_picture_init(ZoetraPicture *picture, const ApngHandle *handle, const guint8 *file,
                             gsize size);

/* The raw video caps the picture can go out as, preferred first. */
GstCaps *zoetra_picture_caps(const ZoetraPicture *picture);

/* Whether the library must deliver red and blue exchanged for `format`. */
gboolean zoetra_picture_wants_bgr(const ZoetraPicture *picture, GstVideoFormat format);

/* A rectangle of the canvas, in pixels. */
typedef struct {
  gint x, y, width, height;
} ZoetraRect;

/* The whole canvas. */
ZoetraRect zoetra_picture_whole(const ZoetraPicture *picture);

/* The rectangle `area` of the library's picture (pitch x height bytes) into
 * the output frame; the whole canvas also clears the rows' padding, so that
 * a frame's bytes never depend on what the buffer held before. */
void zoetra_picture_to_frame(const ZoetraPicture *picture, const guint8 *delivered,
                             GstVideoFrame *frame, ZoetraRect area);

G_END_DECLS

#endif
