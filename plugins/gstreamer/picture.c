/*
 * Turns the library's report of a picture into raw video caps, and its delivered rows into output
 * frames. zoetra_picture_init must succeed first: the channel count and grey_gain it derives
 * choose both the formats offered and the way each row is copied. No state is kept beyond the
 * ZoetraPicture, which the other functions only read.
 */
#include "picture.h"

#include <string.h>

/* Offsets in a PNG file: signature (8), IHDR length and type (8), width and
 * height (8), then the bit depth and the colour type. */
#define IHDR_BIT_DEPTH_OFFSET 24
#define IHDR_COLOUR_TYPE_OFFSET 25
#define PNG_COLOUR_TYPE_GREY 0

/* The factor is 255 divided by the largest value of the depth: 255 / 3 = 85 for two bits, 255 / 15
   = 17 for four. A file too short to hold the colour type, or one of another colour type, gets 1. */
static guint8 grey_gain_of(const guint8 *file, gsize size) {
  if (size <= IHDR_COLOUR_TYPE_OFFSET || file[IHDR_COLOUR_TYPE_OFFSET] != PNG_COLOUR_TYPE_GREY)
    return 1;
  switch (file[IHDR_BIT_DEPTH_OFFSET]) {
    case 1: return 255;
    case 2: return 85;
    case 4: return 17;
    default: return 1;
  }
}

gboolean zoetra_picture_init(ZoetraPicture *picture, const ApngHandle *handle, const guint8 *file,
                             gsize size) {
  const int32_t width = apiApngGetWidth(handle);
  const int32_t height = apiApngGetHeight(handle);
  const int32_t pitch = apiApngGetPitch(handle);
  /* The channel count is derived from the pitch, which must therefore be an exact multiple of the
     width: 40 bytes for 10 pixels give 4 channels. On FALSE the picture is left untouched. */
  if (width <= 0 || height <= 0 || pitch <= 0 || pitch % width != 0) return FALSE;
  const int32_t channels = pitch / width;
  if (channels > 4) return FALSE;
  picture->width = width;
  picture->height = height;
  picture->channels = channels;
  picture->pitch = pitch;
  picture->grey_gain = channels == 1 ? grey_gain_of(file, size) : 1;
  return TRUE;
}

GstCaps *zoetra_picture_caps(const ZoetraPicture *picture) {
  static const GstVideoFormat four[] = {GST_VIDEO_FORMAT_RGBA, GST_VIDEO_FORMAT_BGRA};
  static const GstVideoFormat three[] = {GST_VIDEO_FORMAT_RGB, GST_VIDEO_FORMAT_BGR};
  static const GstVideoFormat one[] = {GST_VIDEO_FORMAT_GRAY8};
  const GstVideoFormat *formats = one;
  gsize count = G_N_ELEMENTS(one);
  if (picture->channels == 4 || picture->channels == 2) {
    formats = four;
    count = G_N_ELEMENTS(four);
  } else if (picture->channels == 3) {
    formats = three;
    count = G_N_ELEMENTS(three);
  }
  GstCaps *caps = gst_caps_new_empty();
  /* A framerate of 0/1 means a variable rate, as each frame brings its own delay. The order of the
     formats is the order of preference. */
  for (gsize i = 0; i < count; i++) {
    gst_caps_append_structure(
        caps, gst_structure_new("video/x-raw", "format", G_TYPE_STRING,
                                gst_video_format_to_string(formats[i]), "width", G_TYPE_INT,
                                picture->width, "height", G_TYPE_INT, picture->height, "framerate",
                                GST_TYPE_FRACTION, 0, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1,
                                1, NULL));
  }
  return caps;
}

gboolean zoetra_picture_wants_bgr(const ZoetraPicture *picture, GstVideoFormat format) {
  /* Grey+alpha is expanded here, with equal red, green and blue. */
  return picture->channels >= 3 &&
         (format == GST_VIDEO_FORMAT_BGRA || format == GST_VIDEO_FORMAT_BGR);
}

ZoetraRect zoetra_picture_whole(const ZoetraPicture *picture) {
  return (ZoetraRect){0, 0, picture->width, picture->height};
}

void zoetra_picture_to_frame(const ZoetraPicture *picture, const guint8 *delivered,
                             GstVideoFrame *frame, ZoetraRect area) {
  guint8 *out = GST_VIDEO_FRAME_PLANE_DATA(frame, 0);
  const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
  const gsize pitch = (gsize)picture->pitch;
  const gsize in_pixel = (gsize)picture->channels;
  const gsize out_pixel = (gsize)GST_VIDEO_FRAME_COMP_PSTRIDE(frame, 0);
  const gsize row_bytes = out_pixel * (gsize)picture->width;
  const gboolean whole =
      area.x == 0 && area.y == 0 && area.width == picture->width && area.height == picture->height;
  for (gint y = area.y; y < area.y + area.height; y++) {
    /* In a picture 10 pixels wide with 4 channels, x = 3 and y = 2 start at byte 2 * 40 + 3 * 4 =
       92. The output row is found by the stride instead, which may be longer than the pitch. */
    const guint8 *in = delivered + (gsize)y * pitch + (gsize)area.x * in_pixel;
    guint8 *row = out + (gsize)y * (gsize)stride;
    guint8 *at = row + (gsize)area.x * out_pixel;
    if (picture->channels == 2) {
      for (gint x = 0; x < area.width; x++) {
        const guint8 grey = in[2 * x];
        at[4 * x] = grey;
        at[4 * x + 1] = grey;
        at[4 * x + 2] = grey;
        at[4 * x + 3] = in[2 * x + 1];
      }
    } else if (picture->grey_gain != 1) {
      for (gint x = 0; x < area.width; x++) at[x] = (guint8)(in[x] * picture->grey_gain);
    } else {
      memcpy(at, in, (gsize)area.width * in_pixel);
    }
    /* A smaller area leaves the padding alone: a fresh buffer is first written whole, which has
       cleared it. */
    if (whole) memset(row + row_bytes, 0, (gsize)stride - row_bytes);
  }
}
