/*
 * Turns what the library reports about an open file into GStreamer caps, a pixel format and
 * finally copied rows. zoetra_picture_init has to succeed first, because the functions that take a
 * picture rely on the size and depth it stores. One format list feeds both the caps offered and
 * the choice made among downstream's, so the two agree. The copy converts nothing, so the handle
 * must already deliver the layout that zoetra_picture_layout gives for the frame's format.
 */
#include "picture.h"

#include <string.h>

gboolean zoetra_picture_init(ZoetraPicture *picture, const ApngHandle *handle) {
  ApngFileFormat file;
  if (apiApngGetFileFormat(handle, &file) != ZOETRA_OK) return FALSE;
  picture->width = apiApngGetWidth(handle);
  picture->height = apiApngGetHeight(handle);
  picture->wide = file.bitDepth == 16;
  return picture->width > 0 && picture->height > 0;
}

/* The formats of the picture in the order it is chosen among equals. */
static gsize zoetra_picture_formats(const ZoetraPicture *picture, GstVideoFormat formats[3]) {
  formats[0] = GST_VIDEO_FORMAT_RGBA;
  formats[1] = GST_VIDEO_FORMAT_BGRA;
  formats[2] = ZOETRA_GST_FORMAT_RGBA16;
  /* The 16-bit format sits last so that a count of 2 leaves it out for other files. */
  return picture->wide ? 3 : 2;
}

GstCaps *zoetra_picture_format_caps(const ZoetraPicture *picture, GstVideoFormat format) {
  /* Frames have delays of their own, so the rate is 0/1, which in GStreamer means variable. */
  return gst_caps_new_simple(
      "video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(format), "width",
      G_TYPE_INT, picture->width, "height", G_TYPE_INT, picture->height, "framerate",
      GST_TYPE_FRACTION, 0, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, NULL);
}

GstCaps *zoetra_picture_caps(const ZoetraPicture *picture) {
  GstVideoFormat formats[3];
  const gsize count = zoetra_picture_formats(picture, formats);
  GstCaps *caps = gst_caps_new_empty();
  /* The widest first. */
  for (gsize i = count; i-- > 0;)
    gst_caps_append(caps, zoetra_picture_format_caps(picture, formats[i]));
  return caps;
}

/* The first of `formats` that `caps` take, in their order: a list of formats
 * counts in its own order. */
static GstVideoFormat zoetra_picture_first_taken(const ZoetraPicture *picture, GstCaps *caps,
                                                 const GstVideoFormat *formats, gsize count) {
  /* Normalizing consumes a reference, hence the extra one, and splits a format list into one
     structure per value: { BGRA, RGBA } is tried as BGRA, then RGBA. */
  GstCaps *listed = gst_caps_normalize(gst_caps_ref(caps));
  GstVideoFormat taken = GST_VIDEO_FORMAT_UNKNOWN;
  for (guint at = 0; at < gst_caps_get_size(listed) && taken == GST_VIDEO_FORMAT_UNKNOWN; at++) {
    GstCaps *one = gst_caps_copy_nth(listed, at);
    for (gsize i = 0; i < count && taken == GST_VIDEO_FORMAT_UNKNOWN; i++) {
      GstCaps *ours = zoetra_picture_format_caps(picture, formats[i]);
      if (gst_caps_can_intersect(ours, one)) taken = formats[i];
      gst_caps_unref(ours);
    }
    gst_caps_unref(one);
  }
  gst_caps_unref(listed);
  return taken;
}

GstVideoFormat zoetra_picture_choose(const ZoetraPicture *picture, GstCaps *peer) {
  GstVideoFormat formats[3];
  const gsize count = zoetra_picture_formats(picture, formats);
  /* ANY caps hold no structures, so the loop below would find nothing in them. */
  if (gst_caps_is_any(peer)) return formats[0];
  for (guint at = 0; at < gst_caps_get_size(peer); at++) {
    GstCaps *one = gst_caps_copy_nth(peer, at);
    gsize takes = 0;
    for (gsize i = 0; i < count; i++) {
      GstCaps *ours = zoetra_picture_format_caps(picture, formats[i]);
      /* For { BGRA, RGBA }, an 8-bit file counts 2 of 2 and gets RGBA; a 16-bit file counts 2 of 3
         and gets BGRA, the structure's first. */
      takes += gst_caps_can_intersect(ours, one);
      gst_caps_unref(ours);
    }
    /* Taking every one of them, it is a converter, or as good as one. */
    const GstVideoFormat chosen =
        takes == count ? formats[0] : zoetra_picture_first_taken(picture, one, formats, count);
    gst_caps_unref(one);
    if (chosen != GST_VIDEO_FORMAT_UNKNOWN) return chosen;
  }
  return GST_VIDEO_FORMAT_UNKNOWN;
}

int32_t zoetra_picture_layout(GstVideoFormat format) {
  switch (format) {
    case GST_VIDEO_FORMAT_BGRA: return ZOETRA_PIXELS_BGRA;
    case ZOETRA_GST_FORMAT_RGBA16: return ZOETRA_PIXELS_RGBA16;
    default: return ZOETRA_PIXELS_RGBA;
  }
}

ZoetraRect zoetra_picture_whole(const ZoetraPicture *picture) {
  return (ZoetraRect){0, 0, picture->width, picture->height};
}

void zoetra_picture_to_frame(const ZoetraPicture *picture, const guint8 *delivered,
                             GstVideoFrame *frame, ZoetraRect area) {
  guint8 *out = GST_VIDEO_FRAME_PLANE_DATA(frame, 0);
  const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
  const gsize pixel = (gsize)GST_VIDEO_FRAME_COMP_PSTRIDE(frame, 0);
  /* Delivered rows are packed while output rows are `stride` apart: at 4 bytes a pixel and width
     10, pixel (3, 2) is read from byte 2 * 40 + 12 = 92. */
  const gsize pitch = pixel * (gsize)picture->width;
  const gboolean whole =
      area.x == 0 && area.y == 0 && area.width == picture->width && area.height == picture->height;
  for (gint y = area.y; y < area.y + area.height; y++) {
    guint8 *row = out + (gsize)y * (gsize)stride;
    memcpy(row + (gsize)area.x * pixel, delivered + (gsize)y * pitch + (gsize)area.x * pixel,
           (gsize)area.width * pixel);
    /* A partial area leaves the padding alone: its buffer was written whole earlier. */
    if (whole) memset(row + pitch, 0, (gsize)stride - pitch);
  }
}
