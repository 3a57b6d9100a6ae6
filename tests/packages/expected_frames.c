/*
 * What a host must show for an R,G,B,A animation, as the installed library
 * decodes it, for scripts/check-packages.sh to hold the installed plugins
 * to: BASE.size ("WIDTH HEIGHT"), BASE.times ("START DELAY" in microseconds,
 * a line for each frame) and BASE.rgba (every frame's whole picture, 8-bit
 * R,G,B,A, one after the other). These are the files that
 * tests/plugins/vlc/vlc_host.c --expect and qt_reader.cpp read. Built
 * against libzoetra-dev with pkg-config, so that it checks that package
 * too.
 *
 * Usage: expected_frames FILE BASE
 */
#include <stdio.h>
#include <stdlib.h>

#include <zoetra.h>

static FILE *create(const char *base, const char *suffix) {
    char path[4096];
    snprintf(path, sizeof path, "%s%s", base, suffix);
    FILE *file = fopen(path, "wb");
    if (file == NULL) {
        perror(path);
        exit(1);
    }
    return file;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE BASE\n", argv[0]);
        return 2;
    }
    ApngOpenOptions options;
    apiApngInitOptions(&options, sizeof options);
    options.path = argv[1];
    ApngHandle *h = NULL;
    const int32_t opened = apiApngOpen(&options, &h);
    if (opened != ZOETRA_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], apiApngStatusText(opened));
        return 1;
    }
    if (apiApngGetPixelFormat(h) != ZOETRA_PIXELS_RGBA) {
        fprintf(stderr, "%s: not an R,G,B,A animation\n", argv[1]);
        return 1;
    }
    const int32_t width = apiApngGetWidth(h), height = apiApngGetHeight(h);
    const int32_t frames = apiApngGetFrames(h), bytes = apiApngGetPitch(h) * height;

    FILE *size = create(argv[2], ".size");
    fprintf(size, "%d %d\n", width, height);
    fclose(size);

    FILE *times = create(argv[2], ".times");
    long long start = 0;
    for (int32_t f = 0; f < frames; f++) {
        const long long delay = (long long)apiApngGetFrameDelay(h, f);
        fprintf(times, "%lld %lld\n", start, delay);
        start += delay;
    }
    fclose(times);

    uint8_t *picture = malloc((size_t)bytes);
    if (picture == NULL) {
        fprintf(stderr, "%s: out of memory\n", argv[1]);
        return 1;
    }
    FILE *rgba = create(argv[2], ".rgba");
    int32_t delivered = 0;
    for (;;) {
        int32_t written = bytes;
        const int32_t r = apiApngReadNextFrame(h, picture, &written, NULL, 0);
        if (r == ZOETRA_END)
            break;
        if (r != ZOETRA_OK) {
            fprintf(stderr, "%s: frame %d: %s\n", argv[1], delivered + 1, apiApngStatusText(r));
            return 1;
        }
        fwrite(picture, 1, (size_t)written, rgba);
        delivered++;
    }
    free(picture);
    apiApngClose(h);
    if (fclose(rgba) != 0 || delivered != frames) {
        fprintf(stderr, "%s: %d of %d frames written\n", argv[1], delivered, frames);
        return 1;
    }
    return 0;
}
