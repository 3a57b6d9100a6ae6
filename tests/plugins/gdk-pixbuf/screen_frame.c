/*
 * Whether a screenshot (xwd's format, from a 24-bit X server) shows a frame
 * exactly, pixel for pixel, anywhere on the screen.
 *
 * Usage: screen_frame SHOT.xwd FRAMES WIDTH HEIGHT INDEX
 * FRAMES holds R,G,B,A frames of WIDTH x HEIGHT one after the other (as
 * make_pixbuf_fixtures writes them), of an opaque file: their R,G,B are
 * compared. Prints "X Y" and exits 0 when frame
 * INDEX (0-based) is on the screen at X,Y; exits 1 when it is not.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint32_t be32(const uint8_t *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static uint8_t *read_all(const char *path, long *size) {
  FILE *f = fopen(path, "rb");
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  *size = ftell(f);
  fseek(f, 0, SEEK_SET);
  uint8_t *data = malloc((size_t)*size);
  if (data != NULL && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
    free(data);
    data = NULL;
  }
  fclose(f);
  return data;
}

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s SHOT.xwd FRAMES WIDTH HEIGHT INDEX\n", argv[0]);
    return 2;
  }
  long shot_size = 0, frames_size = 0;
  uint8_t *shot = read_all(argv[1], &shot_size);
  uint8_t *frames = read_all(argv[2], &frames_size);
  const long width = atol(argv[3]), height = atol(argv[4]), index = atol(argv[5]);
  if (shot == NULL || frames == NULL || shot_size < 100 ||
      frames_size < (index + 1) * width * height * 4) {
    fprintf(stderr, "screen_frame: cannot read the screenshot or the frames\n");
    return 2;
  }
  /* The header's fields, 32-bit big-endian: its size, ..., the screen's
   * width and height, ..., the pixels' byte order, ..., bits a pixel, bytes
   * a row, ..., the colour masks, ..., the colour map's length. */
  const uint32_t header = be32(shot), screen_width = be32(shot + 16),
                 screen_height = be32(shot + 20), msb_first = be32(shot + 28),
                 bits = be32(shot + 44), row_bytes = be32(shot + 48), colours = be32(shot + 76);
  const uint32_t pixel_bytes = bits / 8;
  const long pixels_at = (long)header + 12L * colours;
  if (be32(shot + 56) != 0xff0000 || be32(shot + 60) != 0xff00 || be32(shot + 64) != 0xff ||
      (pixel_bytes != 3 && pixel_bytes != 4) ||
      pixels_at + (long)row_bytes * screen_height > shot_size) {
    fprintf(stderr, "screen_frame: not a 24-bit R,G,B screenshot\n");
    return 2;
  }
  const uint8_t *pixels = shot + pixels_at;
  const uint8_t *frame = frames + index * width * height * 4;
  for (long y = 0; y + height <= (long)screen_height; y++) {
    for (long x = 0; x + width <= (long)screen_width; x++) {
      int match = 1;
      for (long row = 0; match && row < height; row++) {
        for (long column = 0; column < width; column++) {
          const uint8_t *p = pixels + (y + row) * row_bytes + (x + column) * pixel_bytes;
          const uint8_t *low = msb_first ? p + pixel_bytes - 1 : p; /* blue */
          const int step = msb_first ? -1 : 1;
          const uint32_t value =
              (uint32_t)low[0] | (uint32_t)low[step] << 8 | (uint32_t)low[2 * step] << 16;
          const uint8_t *want = frame + (row * width + column) * 4;
          if (value != ((uint32_t)want[0] << 16 | (uint32_t)want[1] << 8 | want[2])) {
            match = 0;
            break;
          }
        }
      }
      if (match) {
        printf("%ld %ld\n", x, y);
        return 0;
      }
    }
  }
  return 1;
}
