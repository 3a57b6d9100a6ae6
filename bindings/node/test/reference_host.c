/*
 * What the library itself gives for a file, for the package's tests to
 * compare with: a C host on the public header, opening the file by its
 * path with the options given, optionally seeking, then reading every frame
 * to the end or the error.
 *
 * A failed seek is reported and the reads go on after it, as the library
 * leaves the handle.
 *
 * Usage: reference_host [--pixels N] [--threads N] [--max-pixels N]
 *                       [--max-frames N] [--max-bytes N] [--seek US]
 *                       [--stream 1] FILE PIXELS-OUT
 *
 * With --stream 1 the file is read through a stream of the host's own that
 * has no seek, as the package reads a JavaScript stream. Standard output:
 * one JSON object (the open's status and text, the geometry, loop count,
 * duration and delays in microseconds after the open and after the reads,
 * every delivered frame's index, start, end and changed rectangle, and the
 * status and text the reads ended with), then the library's trace lines,
 * one a line after "trace:". The delivered pictures go to PIXELS-OUT, one
 * after the other.
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zoetra.h>

static char traced[1 << 20];
static size_t traced_size = 0;

static void ZOETRA_CALL keep_line(void *context, int32_t kind, const char *text) {
    (void)context;
    int n = snprintf(traced + traced_size, sizeof traced - traced_size, "trace:%d:%s\n", (int)kind, text);
    if (n > 0 && traced_size + (size_t)n < sizeof traced) traced_size += (size_t)n;
}

static int32_t ZOETRA_CALL read_file(void *context, uint8_t *dest, int32_t bytes) {
    const size_t got = fread(dest, 1, (size_t)bytes, context);
    return got == 0 && ferror(context) ? -1 : (int32_t)got;
}

static void print_timeline(const ApngHandle *h, const char *suffix) {
    printf(", \"duration%sUs\": %" PRId64 ", \"delays%sUs\": [", suffix, apiApngGetDuration(h), suffix);
    const int32_t frames = apiApngGetFrames(h);
    for (int32_t f = 0; f < frames; ++f) {
        const int64_t delay = apiApngGetFrameDelay(h, f);
        if (delay < 0) break;
        printf("%s%" PRId64, f == 0 ? "" : ", ", delay);
    }
    printf("]");
}

/* The library's texts hold no quotes or backslashes; control bytes are kept out. */
static void print_text(const char *text) {
    putchar('"');
    for (const char *c = text; *c != '\0'; ++c) putchar((unsigned char)*c < 0x20 ? ' ' : *c);
    putchar('"');
}

int main(int argc, char **argv) {
    ApngOpenOptions options;
    apiApngInitOptions(&options, sizeof options);
    options.trace = keep_line;
    int seek = 0, stream = 0;
    int64_t seek_to = 0;
    int i = 1;
    for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
        const long long value = strtoll(argv[i + 1], NULL, 10);
        if (strcmp(argv[i], "--threads") == 0) options.threads = (int32_t)value;
        else if (strcmp(argv[i], "--max-pixels") == 0) options.maxPixels = value;
        else if (strcmp(argv[i], "--max-frames") == 0) options.maxFrames = (int32_t)value;
        else if (strcmp(argv[i], "--max-bytes") == 0) options.maxBytes = value;
        else if (strcmp(argv[i], "--seek") == 0) { seek = 1; seek_to = value; }
        else if (strcmp(argv[i], "--stream") == 0) stream = value != 0;
        else if (strcmp(argv[i], "--pixels") == 0) options.pixels = (int32_t)value;
        else { fprintf(stderr, "reference_host: unknown option %s\n", argv[i]); return 2; }
    }
    if (argc - i != 2) {
        fprintf(stderr, "usage: reference_host [OPTIONS] FILE PIXELS-OUT\n");
        return 2;
    }
    FILE *out = fopen(argv[i + 1], "wb");
    if (out == NULL) return 2;
    FILE *in = NULL;
    if (stream) {
        in = fopen(argv[i], "rb");
        if (in == NULL) return 2;
        options.read = read_file;
        options.streamContext = in;
    } else {
        options.path = argv[i];
    }

    ApngHandle *h = NULL;
    const int32_t opened = apiApngOpen(&options, &h);
    printf("{\"open\": %" PRId32 ", \"openText\": ", opened);
    print_text(apiApngStatusText(opened));
    if (opened == ZOETRA_OK) {
        printf(", \"width\": %" PRId32 ", \"height\": %" PRId32 ", \"pitch\": %" PRId32
               ", \"frameCount\": %" PRId32 ", \"loopCount\": %" PRId32,
               apiApngGetWidth(h), apiApngGetHeight(h), apiApngGetPitch(h), apiApngGetFrames(h),
               apiApngGetLoopCount(h));
        print_timeline(h, "");
        if (seek) {
            const int32_t sought = apiApngSeekTime(h, seek_to, NULL, NULL);
            printf(", \"seek\": %" PRId32 ", \"seekText\": ", sought);
            print_text(apiApngStatusText(sought));
        }
        printf(", \"frames\": [");
        const size_t bytes = (size_t)apiApngGetPitch(h) * (size_t)apiApngGetHeight(h);
        uint8_t *picture = malloc(bytes);
        int32_t r = ZOETRA_END;
        for (int delivered = 0; picture != NULL; ++delivered) {
            int32_t size = (int32_t)bytes;
            int64_t end = 0;
            r = apiApngReadNextFrame(h, picture, &size, &end, 0);
            if (r != ZOETRA_OK) break;
            int32_t index, x, y, w, hh;
            int64_t start;
            apiApngGetLastFrame(h, &index, &start);
            apiApngGetChangedRect(h, &x, &y, &w, &hh);
            printf("%s{\"index\": %" PRId32 ", \"startUs\": %" PRId64 ", \"endUs\": %" PRId64
                   ", \"changed\": [%" PRId32 ", %" PRId32 ", %" PRId32 ", %" PRId32 "]}",
                   delivered == 0 ? "" : ", ", index, start, end, x, y, w, hh);
            fwrite(picture, 1, bytes, out);
        }
        printf("], \"read\": %" PRId32 ", \"readText\": ", r);
        print_text(apiApngStatusText(r));
        print_timeline(h, "After");
        free(picture);
        apiApngClose(h);
    }
    printf("}\n");
    fwrite(traced, 1, traced_size, stdout);
    fclose(out);
    if (in != NULL) fclose(in);
    return 0;
}
