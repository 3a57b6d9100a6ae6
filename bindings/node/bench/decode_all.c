/*
 * What the package does, in C, for the benchmark's measure of its own
 * overhead: open the file (one thread, no limits, R,G,B,A as the package's
 * default), read every frame into
 * one buffer of them all (decodeAll), or with --each each into a buffer of
 * its own, dropped before the next (frames one by one), close. Prints the
 * frames and the milliseconds that took, from the open to the close.
 *
 * Usage: decode_all [--each] FILE
 */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <zoetra.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
    const int each = argc == 3 && strcmp(argv[1], "--each") == 0;
    if (argc != 2 + each) {
        fprintf(stderr, "usage: decode_all [--each] FILE\n");
        return 2;
    }
    const double start = now_ms();
    ApngOpenOptions options;
    apiApngInitOptions(&options, sizeof options);
    options.path = argv[1 + each];
    options.maxPixels = 0;
    options.maxFrames = 0;
    options.maxBytes = 0;
    options.pixels = ZOETRA_PIXELS_RGBA;
    ApngHandle *h = NULL;
    const int32_t opened = apiApngOpen(&options, &h);
    if (opened != ZOETRA_OK) {
        fprintf(stderr, "decode_all: %s\n", apiApngStatusText(opened));
        return 1;
    }
    const size_t bytes = (size_t)apiApngGetPitch(h) * (size_t)apiApngGetHeight(h);
    const int32_t frames = apiApngGetFrames(h);
    uint8_t *all = each ? NULL : malloc(bytes * (size_t)frames);
    int32_t read = 0;
    while ((each || all != NULL) && read < frames) {
        uint8_t *frame = each ? malloc(bytes) : all + bytes * (size_t)read;
        int32_t size = (int32_t)bytes;
        const int32_t r = frame == NULL ? ZOETRA_END : apiApngReadNextFrame(h, frame, &size, NULL, 0);
        if (each) free(frame);
        if (r != ZOETRA_OK) break;
        read += 1;
    }
    apiApngClose(h);
    const double end = now_ms();
    free(all);
    printf("%d %.3f\n", (int)read, end - start);
    return read == frames ? 0 : 1;
}
