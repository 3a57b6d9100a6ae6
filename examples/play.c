/*
 * A minimal Zoetra host: it reads an APNG file through its own stream (a
 * stdio FILE handed to the library's read and seek callbacks), sends the
 * library's trace lines to its log (here, standard error with a prefix),
 * says why a file is refused, prints the geometry and every frame's time
 * stamp, then rewinds once and plays it again, as a player that loops would.
 *
 * Usage: play FILE
 */
#include <stdio.h>
#include <stdlib.h>

#include <zoetra.h>

static int32_t ZOETRA_CALL read_file(void *context, uint8_t *dest, int32_t bytes) {
    FILE *file = context;
    size_t got = fread(dest, 1, (size_t)bytes, file);
    return got == 0 && ferror(file) ? -1 : (int32_t)got;
}

static int32_t ZOETRA_CALL seek_file(void *context, int64_t offset) {
    return fseek(context, (long)offset, SEEK_SET) == 0 ? 0 : -1;
}

static void ZOETRA_CALL log_line(void *context, int32_t kind, const char *text) {
    (void)kind;
    fprintf(stderr, "%s: zoetra: %s\n", (const char *)context, text);
}

/* Reads every frame; returns ZOETRA_END, or the status of a damaged frame. */
static int32_t play_once(ApngHandle *h, uint8_t *picture, int32_t bytes, int pass) {
    for (int frames = 1;; ++frames) {
        int32_t size = bytes;
        int64_t pts = 0;
        int32_t r = apiApngReadNextFrame(h, picture, &size, &pts, 0);
        if (r != ZOETRA_OK) return r;
        printf("pass %d frame %d pts %lld\n", pass, frames, (long long)pts);
    }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    FILE *file = fopen(argv[1], "rb");
    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    ApngOpenOptions options;
    apiApngInitOptions(&options, sizeof options);
    options.read = read_file;
    options.seek = seek_file;
    options.streamContext = file;
    options.trace = log_line;
    options.traceContext = argv[0];
    ApngHandle *h = NULL;
    int32_t opened = apiApngOpen(&options, &h);
    if (opened != ZOETRA_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], apiApngStatusText(opened));
        fclose(file);
        return 1;
    }
    int32_t width = apiApngGetWidth(h);
    int32_t height = apiApngGetHeight(h);
    int32_t pitch = apiApngGetPitch(h);
    printf("width %d height %d pitch %d frames %d\n", width, height, pitch, apiApngGetFrames(h));

    int32_t bytes = pitch * height;
    uint8_t *picture = malloc((size_t)bytes);
    int32_t result = ZOETRA_END;
    if (picture == NULL) {
        fprintf(stderr, "%s: not enough memory for its picture\n", argv[1]);
    } else {
        result = play_once(h, picture, bytes, 1);
        if (result == ZOETRA_END) result = apiApngSeekFrame(h);
        if (result == ZOETRA_OK) result = play_once(h, picture, bytes, 2);
        /* "the file is damaged at this frame", or why the rewind failed */
        if (result != ZOETRA_END) fprintf(stderr, "%s: %s\n", argv[1], apiApngStatusText(result));
    }
    int status = picture != NULL && result == ZOETRA_END ? 0 : 1;
    free(picture);
    apiApngClose(h);
    fclose(file);
    return status;
}
