/*
 * Turns the pictures the library delivers into tightly packed grey, RGB or RGBA for VLC.
 * zoetra_picture_init must succeed first: it derives the layout from the open handle and the
 * file's first bytes, and the other two functions only read that result. Both treat two channels
 * as RGBA, matching the size computed at init, so a change to one layout has to be made in all
 * three.
 */
#ifdef HAVE_CONFIG_H
# include "config.h"
#endif

#include "picture.h"

#include <string.h>

/* Offsets in a PNG file: signature (8), IHDR length and type (8), width and
 * height (8), then the bit depth and the colour type. */
#define IHDR_BIT_DEPTH_OFFSET 24
#define IHDR_COLOUR_TYPE_OFFSET 25
#define PNG_COLOUR_TYPE_GREY 0

static uint8_t grey_gain_of(const uint8_t *file, size_t size)
{
    /* The size test covers both reads, since the bit depth lies before the colour type. */
    if (size <= IHDR_COLOUR_TYPE_OFFSET || file[IHDR_COLOUR_TYPE_OFFSET] != PNG_COLOUR_TYPE_GREY)
        return 1;
    /* The gain is 255 / (2^depth - 1), so the largest sample becomes white: at 2 bits, 3 * 85 =
       255. */
    switch (file[IHDR_BIT_DEPTH_OFFSET]) {
        case 1: return 255;
        case 2: return 85;
        case 4: return 17;
        default: return 1;
    }
}

bool zoetra_picture_init(zoetra_picture_t *picture, const ApngHandle *handle,
                         const uint8_t *file, size_t size)
{
    const int32_t width = apiApngGetWidth(handle);
    const int32_t height = apiApngGetHeight(handle);
    const int32_t pitch = apiApngGetPitch(handle);
    /* Only an exact multiple makes pitch / width a channel count: width 100 with pitch 300 gives
       3, while padded rows are refused. */
    if (width <= 0 || height <= 0 || pitch <= 0 || pitch % width != 0)
        return false;
    const int32_t channels = pitch / width;
    if (channels > 4)
        return false;
    picture->width = (unsigned)width;
    picture->height = (unsigned)height;
    picture->channels = (unsigned)channels;
    picture->pitch = (size_t)pitch;
    picture->grey_gain = channels == 1 ? grey_gain_of(file, size) : 1;
    /* The library has checked that pitch x height fits its limits; the
     * expansion of grey+alpha doubles it at most. */
    const size_t out_channels = channels == 2 ? 4 : (size_t)channels;
    picture->size = out_channels * picture->width * picture->height;
    return true;
}

void zoetra_picture_format(const zoetra_picture_t *picture, es_format_t *fmt)
{
    vlc_fourcc_t chroma;
    switch (picture->channels) {
        case 3: chroma = VLC_CODEC_RGB24; break;
        case 1: chroma = VLC_CODEC_GREY; break;
        /* Covers four channels and also two, which the conversion spreads to RGBA. */
        default: chroma = VLC_CODEC_RGBA; break;
    }
    es_format_Init(fmt, VIDEO_ES, chroma);
    video_format_Setup(&fmt->video, chroma, picture->width, picture->height,
                       picture->width, picture->height, 1, 1);
    if (chroma == VLC_CODEC_RGB24) {
        /* VLC reads RV24's masks with the first byte highest: R,G,B. */
        fmt->video.i_rmask = 0xff0000;
        fmt->video.i_gmask = 0x00ff00;
        fmt->video.i_bmask = 0x0000ff;
    }
    /* PNG samples span 0..255; without this, GREY counts as studio range. */
    fmt->video.b_color_range_full = true;
    fmt->video.primaries = COLOR_PRIMARIES_SRGB;
    fmt->video.transfer = TRANSFER_FUNC_SRGB;
}

/* The rectangle is in pixels and must lie within the picture, as nothing here clips it. `out` is
   the whole picture's buffer, and bytes outside the rectangle keep their values. */
void zoetra_picture_convert(const zoetra_picture_t *picture, const uint8_t *delivered,
                            uint8_t *out, unsigned x, unsigned y, unsigned width,
                            unsigned height)
{
    const size_t out_channels = picture->channels == 2 ? 4 : picture->channels;
    const size_t out_pitch = out_channels * picture->width;
    for (unsigned row = y; row < y + height; row++) {
        /* With grey+alpha and x = 10, the input skips 20 bytes and the output 40. */
        const uint8_t *in = delivered + row * picture->pitch + (size_t)x * picture->channels;
        uint8_t *to = out + row * out_pitch + (size_t)x * out_channels;
        if (picture->channels == 2) {
            for (unsigned i = 0; i < width; i++) {
                const uint8_t grey = in[2 * i];
                to[4 * i] = grey;
                to[4 * i + 1] = grey;
                to[4 * i + 2] = grey;
                to[4 * i + 3] = in[2 * i + 1];
            }
        } else if (picture->grey_gain != 1) {
            /* Init sets a gain other than 1 only for one channel, so a pixel is one byte on both
               sides. */
            for (unsigned i = 0; i < width; i++)
                to[i] = (uint8_t)(in[i] * picture->grey_gain);
        } else {
            memcpy(to, in, (size_t)width * picture->channels);
        }
    }
}
