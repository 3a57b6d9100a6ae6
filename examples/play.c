/*
 * A minimal Zoetra host: opens an APNG file, prints its geometry and every
 * frame's time stamp, then rewinds once and plays it again, as a player
 * that loops would.
 *
 * Usage: play FILE
 */
#include <stdio.h>
#include <stdlib.h>

#include <zoetra.h>

/* Reads every frame; returns the number delivered, or -1 on a damaged frame. */
static int play_once(ApngHandle *h, uint8_t *picture, int32_t bytes, int pass) {
    int frames = 0;
    for (;;) {
        int32_t size = bytes;
        int64_t pts = 0;
        int32_t r = apiApngReadNextFrame(h, picture, &size, &pts, 0);
        if (r == ZOETRA_END) return frames;
        if (r != ZOETRA_OK) return -1;
        ++frames;
        printf("pass %d frame %d pts %lld\n", pass, frames, (long long)pts);
    }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    ApngHandle *h = apiApngLoad(argv[1], 0, NULL, NULL);
    if (h == NULL) {
        fprintf(stderr, "%s: cannot be opened as an animated PNG\n", argv[1]);
        return 1;
    }
    int32_t width = apiApngGetWidth(h);
    int32_t height = apiApngGetHeight(h);
    int32_t pitch = apiApngGetPitch(h);
    printf("width %d height %d pitch %d frames %d\n", width, height, pitch, apiApngGetFrames(h));

    int32_t bytes = pitch * height;
    uint8_t *picture = malloc((size_t)bytes);
    int status = 0;
    if (picture == NULL || play_once(h, picture, bytes, 1) < 0 || apiApngSeekFrame(h) != ZOETRA_OK ||
        play_once(h, picture, bytes, 2) < 0) {
        fprintf(stderr, "%s: damaged animation\n", argv[1]);
        status = 1;
    }
    free(picture);
    apiApngClose(h);
    return status;
}
