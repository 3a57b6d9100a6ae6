/* The raw video formats the frames go out in, each one of the library's
 * fixed layouts, so that the element converts nothing: R,G,B,A and B,G,R,A
 * of 8 bits for every file, and for a 16-bit file R,G,B,A of 16 bits in the
 * machine's order (RGBA64_LE on little-endian machines). */
#ifndef ZOETRA_GST_PICTURE_H
#define ZOETRA_GST_PICTURE_H

#include <gst/gst.h>
#include <gst/video/video.h>
#include <zoetra.h>

G_BEGIN_DECLS

#if G_BYTE_ORDER == G_LITTLE_ENDIAN
#define ZOETRA_GST_FORMAT_RGBA16 GST_VIDEO_FORMAT_RGBA64_LE
#define ZOETRA_GST_FORMAT_RGBA16_NAME "RGBA64_LE"
#else
#define ZOETRA_GST_FORMAT_RGBA16 GST_VIDEO_FORMAT_RGBA64_BE
#define ZOETRA_GST_FORMAT_RGBA16_NAME "RGBA64_BE"
#endif

typedef struct {
  gint width;
  gint height;
  gboolean wide; /* the file has 16 bits a sample: its frames go out in 16 bits too */
} ZoetraPicture;

/* From the open handle; FALSE if it reports no geometry. */
gboolean zoetra_picture_init(ZoetraPicture *picture, const ApngHandle *handle);

/* The raw video caps the picture can go out as: 16 bits first, for a
 * downstream that takes them, then 8. */
GstCaps *zoetra_picture_caps(const ZoetraPicture *picture);

/* The format to send the picture in, of those downstream takes (`peer`,
 * its caps in its order of preference): the first structure that takes any
 * decides, in its own order of formats; a structure that takes every one,
 * as a converter's does (videoconvert lists 16-bit formats first, whatever
 * the sink after it shows), gets R,G,B,A of 8 bits, which costs it least.
 * GST_VIDEO_FORMAT_UNKNOWN if downstream takes none. */
GstVideoFormat zoetra_picture_choose(const ZoetraPicture *picture, GstCaps *peer);

/* The caps of the picture in one format. */
GstCaps *zoetra_picture_format_caps(const ZoetraPicture *picture, GstVideoFormat format);

/* The library's layout (a ZOETRA_PIXELS_ value) that is `format`. */
int32_t zoetra_picture_layout(GstVideoFormat format);

/* A rectangle of the canvas, in pixels. */
typedef struct {
  gint x, y, width, height;
} ZoetraRect;

/* The whole canvas. */
ZoetraRect zoetra_picture_whole(const ZoetraPicture *picture);

/* The rectangle `area` of the library's picture, in the frame's format
 * without padding, into the output frame; the whole canvas also clears the
 * rows' padding, so that a frame's bytes never depend on what the buffer
 * held before. */
void zoetra_picture_to_frame(const ZoetraPicture *picture, const guint8 *delivered,
                             GstVideoFrame *frame, ZoetraRect area);

G_END_DECLS

#endif
