/* The pictures the library delivers and the VLC chromas they go out as:
 * R,G,B,A as RGBA; R,G,B as RV24 whose masks name that byte order; grey as
 * full-range GREY; grey+alpha expanded to RGBA (VLC has no grey+alpha
 * chroma). The first three are the library's bytes unchanged. */
#ifndef ZOETRA_VLC_PICTURE_H
#define ZOETRA_VLC_PICTURE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vlc_common.h>
#include <vlc_es.h>
#include <zoetra.h>

typedef struct {
    unsigned width;
    unsigned height;
    unsigned channels; /* of the library's picture */
    size_t pitch;      /* bytes per delivered row, no padding */
    size_t size;       /* bytes of one picture as it goes out */
    /* Grey below 8 bits comes from the library with its small values (0 and
     * 1 for one bit); this factor brings them to 0..255 as the file means
     * them. 1 for every other picture. */
    uint8_t grey_gain;
} zoetra_picture_t;

/* From the open handle and the file's first bytes (IHDR); false if the
 * handle reports a layout the library never delivers. */
bool zoetra_picture_init(zoetra_picture_t *picture, const ApngHandle *handle,
                         const uint8_t *file, size_t size);

/* The elementary stream's video format: chroma, size, masks, range. */
void zoetra_picture_format(const zoetra_picture_t *picture, es_format_t *fmt);

/* The rectangle (x, y, width, height, in pixels) of the library's picture
 * (pitch x height bytes) into the same place of `out` (size bytes). */
void zoetra_picture_convert(const zoetra_picture_t *picture, const uint8_t *delivered,
                            uint8_t *out, unsigned x, unsigned y, unsigned width,
                            unsigned height);

#endif
