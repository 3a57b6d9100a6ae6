/*
 * A C host that checks the library's calling convention from the outside.
 * For every file it calls apiApngLoad and apiApngLoadMemory at a table of
 * start times and stop points, and apiApngSeekTime at the same times, with
 * a stop callback declared with ZOETRA_CALL (__stdcall on 32-bit Windows);
 * it reads the frames that follow and closes the handle, and asks every
 * query; and it opens the file in every layout through apiApngOpen. On
 * x86 it reads the stack pointer around every call into the library and at
 * every entry of the callback: a caller and callee that disagree about who
 * pops the arguments leave it moved.
 *
 * It writes what the library returned (handles, polls, frames, time stamps,
 * a hash of every picture) to TRANSCRIPT, in a form that does not depend on
 * the platform, so that the transcripts of the Linux and Windows builds can
 * be compared byte for byte; standard output carries the library's trace
 * lines. Exit status 0, or 1 when the stack pointer moved (told on stderr).
 *
 * Usage: calling_host TRANSCRIPT FILE...
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "zoetra.h"

#if defined(__i386__)
#define READ_STACK_POINTER(v) __asm__ volatile("movl %%esp, %0" : "=r"(v) : : "memory")
#elif defined(__x86_64__)
#define READ_STACK_POINTER(v) __asm__ volatile("movq %%rsp, %0" : "=r"(v) : : "memory")
#else
#define READ_STACK_POINTER(v) ((v) = 0)
#endif

static unsigned long stack_faults = 0;

static void stack_fault(const char *what, uintptr_t before, uintptr_t after) {
    if (stack_faults++ < 10) {
        fprintf(stderr, "calling_host: the stack pointer moved by %ld bytes across %s\n",
                (long)(after - before), what);
    }
}

/* Evaluates the call with the stack pointer read just before and after it. */
#define CHECKED(result, call)                                   \
    do {                                                        \
        uintptr_t before_, after_;                              \
        READ_STACK_POINTER(before_);                            \
        (result) = (call);                                      \
        READ_STACK_POINTER(after_);                             \
        if (before_ != after_) stack_fault(#call, before_, after_); \
    } while (0)

struct Polls {
    int32_t count;
    int32_t stop_at;     /* the poll (0-based) that answers "stop"; -1 never */
    uintptr_t first_sp;  /* the stack pointer at the first entry */
    int32_t moved;       /* entries whose stack pointer differed from the first */
};

/* Polled from the library's skipping loop, which calls it from one place: its
 * stack pointer at entry is the same every time unless a call before it
 * left the stack unbalanced. */
static int32_t ZOETRA_CALL poll(void *context) {
    struct Polls *p = (struct Polls *)context;
    uintptr_t sp;
    READ_STACK_POINTER(sp);
    if (p->count == 0) {
        p->first_sp = sp;
    } else if (sp != p->first_sp) {
        p->moved += 1;
    }
    return p->count++ == p->stop_at ? 1 : 0;
}

#if defined(__i386__)
static int32_t ZOETRA_CALL two_arguments(void *context, int32_t value) {
    return context != NULL ? value : -value;
}

typedef int32_t (*CdeclTwoArguments)(void *, int32_t);

/* The check must see a real mismatch: a __stdcall function called through a
 * pointer declared without it pops its arguments behind the caller's back.
 * Kept out of line so that the stack is sound again once it returns. */
static __attribute__((noinline, optimize("no-omit-frame-pointer"))) int check_sees_mismatch(void) {
    volatile CdeclTwoArguments wrong = (CdeclTwoArguments)(void (*)(void))two_arguments;
    uintptr_t before, after;
    int32_t result;
    READ_STACK_POINTER(before);
    result = wrong(&before, 7);
    READ_STACK_POINTER(after);
    return result == 7 && before != after;
}
#endif

/* FNV-1a, 64 bits. */
static uint64_t hash_bytes(const uint8_t *bytes, size_t size) {
    uint64_t h = UINT64_C(14695981039346656037);
    for (size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= UINT64_C(1099511628211);
    }
    return h;
}

static const int64_t start_times[] = {1,      87999,  88000,   88001,  150000, 176000,
                                      200000, 264000, 352001,  880000, 1000000000};
static const int32_t stop_points[] = {-1, 0, 1, 2, 3, 7};

/* Reads every frame left; prints the count, each time stamp and picture hash. */
static void read_rest(FILE *out, ApngHandle *h, uint8_t *picture, int32_t bytes, int64_t duration) {
    for (int delivered = 0;; ++delivered) {
        int32_t size = bytes;
        int64_t pts = -1;
        int32_t r;
        CHECKED(r, apiApngReadNextFrame(h, picture, &size, &pts, duration));
        if (r != ZOETRA_OK) {
            fprintf(out, " | %d frames, then %" PRId32 " pts %" PRId64 "\n", delivered, r, pts);
            return;
        }
        fprintf(out, " %" PRId64 ":%016" PRIx64, pts, hash_bytes(picture, (size_t)size));
    }
}

static unsigned long calls = 0;

/* The whole file, for apiApngLoadMemory; size 0 when it cannot be read. */
struct Contents {
    uint8_t *bytes;
    size_t size;
};

static struct Contents read_contents(const char *path) {
    struct Contents c = {NULL, 0};
    FILE *f = fopen(path, "rb");
    if (f == NULL) return c;
    uint8_t chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, f)) > 0;) {
        uint8_t *grown = realloc(c.bytes, c.size + got);
        if (grown == NULL) {
            fprintf(stderr, "calling_host: out of memory\n");
            exit(2);
        }
        memcpy(grown + c.size, chunk, got);
        c.bytes = grown;
        c.size += got;
    }
    fclose(f);
    return c;
}

static void report_polls(FILE *out, const struct Polls *polls, const char *path, int64_t at) {
    if (polls->moved != 0 && stack_faults++ < 10) {
        fprintf(stderr, "calling_host: %s at %" PRId64 ": %" PRId32 " of the stop callback's entries"
                " at another stack pointer than the first\n", path, at, polls->moved);
    }
    fprintf(out, "polls %" PRId32, polls->count);
}

/* Reads the rest of an open handle and closes it. */
static void finish(FILE *out, ApngHandle *h) {
    int32_t pitch, height, frames, closed;
    CHECKED(pitch, apiApngGetPitch(h));
    CHECKED(height, apiApngGetHeight(h));
    CHECKED(frames, apiApngGetFrames(h));
    fprintf(out, ", %" PRId32 " x %" PRId32 " bytes, %" PRId32 " frames;", pitch, height, frames);
    const int32_t bytes = pitch * height;
    uint8_t *picture = malloc((size_t)bytes);
    if (picture == NULL) {
        fprintf(stderr, "calling_host: out of memory\n");
        exit(2);
    }
    read_rest(out, h, picture, bytes, 0);
    free(picture);
    CHECKED(closed, apiApngClose(h));
    if (closed != ZOETRA_OK) fprintf(out, "close: %" PRId32 "\n", closed);
}

/* apiApngLoad, then apiApngLoadMemory on the same bytes, at a start time. */
static void load_at(FILE *out, const char *path, const struct Contents *contents, int64_t start,
                    int32_t stop_at) {
    for (int from_memory = 0; from_memory < 2; ++from_memory) {
        struct Polls polls = {0, stop_at, 0, 0};
        ApngHandle *h;
        if (from_memory) {
            CHECKED(h, apiApngLoadMemory(contents->bytes, contents->size, start, &polls, poll));
        } else {
            CHECKED(h, apiApngLoad(path, start, &polls, poll));
        }
        calls += 1;
        fprintf(out, "%s %s start %" PRId64 " stop %" PRId32 ": ", path,
                from_memory ? "memory" : "file", start, stop_at);
        report_polls(out, &polls, path, start);
        if (h == NULL) {
            fprintf(out, ", null\n");
        } else {
            finish(out, h);
        }
    }
}

/* Seeks by time with the stop callback, then reads the rest. */
static void seek_at(FILE *out, const char *path, int64_t time, int32_t stop_at) {
    ApngHandle *h;
    int32_t r;
    CHECKED(h, apiApngLoad(path, 0, NULL, NULL));
    if (h == NULL) return;
    struct Polls polls = {0, stop_at, 0, 0};
    CHECKED(r, apiApngSeekTime(h, time, &polls, poll));
    calls += 1;
    fprintf(out, "%s seek %" PRId64 " stop %" PRId32 ": %" PRId32 ", ", path, time, stop_at, r);
    report_polls(out, &polls, path, time);
    finish(out, h);
}

/* The plain pass with the file's timeline, then a rewind and a pass in
 * B,G,R,A with fixed durations. */
static void play(FILE *out, const char *path) {
    ApngHandle *h;
    int64_t total, duration, delay;
    CHECKED(total, apiApngGetTotalTime(path));
    CHECKED(h, apiApngLoad(path, 0, NULL, NULL));
    fprintf(out, "%s total %" PRId64 ":", path, total);
    if (h == NULL) {
        fprintf(out, " null\n");
        return;
    }
    int32_t width, pitch, height, frames, loops, r;
    CHECKED(width, apiApngGetWidth(h));
    CHECKED(pitch, apiApngGetPitch(h));
    CHECKED(height, apiApngGetHeight(h));
    CHECKED(frames, apiApngGetFrames(h));
    CHECKED(loops, apiApngGetLoopCount(h));
    CHECKED(duration, apiApngGetDuration(h));
    fprintf(out, " width %" PRId32 ", loops %" PRId32 ", duration %" PRId64 ", delays", width, loops,
            duration);
    for (int32_t i = -1; i <= frames; ++i) {
        CHECKED(delay, apiApngGetFrameDelay(h, i));
        fprintf(out, " %" PRId64, delay);
    }
    fprintf(out, ";");
    uint8_t *picture = malloc((size_t)(pitch * height));
    if (picture == NULL) {
        fprintf(stderr, "calling_host: out of memory\n");
        exit(2);
    }
    read_rest(out, h, picture, pitch * height, 0);
    CHECKED(r, apiApngSeekFrame(h));
    fprintf(out, "  rewind %" PRId32 ";", r);
    CHECKED(r, apiApngSetBGRAFormat(h));
    read_rest(out, h, picture, pitch * height, 40000);
    free(picture);
    CHECKED(r, apiApngClose(h));
}

/* Every layout through apiApngOpen: what the file is, the pitch and pixel
 * format, and every frame by views and copies of the changed rectangle in
 * turn. */
static void layouts(FILE *out, const char *path) {
    static const int32_t choices[] = {ZOETRA_PIXELS_FILE,
                                      ZOETRA_PIXELS_RGBA,
                                      ZOETRA_PIXELS_BGRA,
                                      ZOETRA_PIXELS_RGBA_PREMULTIPLIED,
                                      ZOETRA_PIXELS_BGRA_PREMULTIPLIED,
                                      ZOETRA_PIXELS_RGBA16};
    for (size_t l = 0; l < sizeof choices / sizeof choices[0]; ++l) {
        ApngOpenOptions options;
        ApngHandle *h = NULL;
        int32_t r;
        CHECKED(r, apiApngInitOptions(&options, sizeof options));
        options.path = path;
        options.pixels = choices[l];
        CHECKED(r, apiApngOpen(&options, &h));
        fprintf(out, "%s pixels %" PRId32 ": %" PRId32, path, choices[l], r);
        if (r != ZOETRA_OK) {
            fprintf(out, "\n");
            continue;
        }
        ApngFileFormat format;
        int32_t formatResult, layout, pitch, height;
        CHECKED(formatResult, apiApngGetFileFormat(h, &format));
        CHECKED(layout, apiApngGetPixelFormat(h));
        CHECKED(pitch, apiApngGetPitch(h));
        CHECKED(height, apiApngGetHeight(h));
        /* Short calls: the stack space of a longer call's arguments may be
         * left in place across the next call, which the check would take
         * for a fault. */
        fprintf(out, ", file %" PRId32 " (colour type %" PRId32 ", depth %" PRId32, formatResult,
                format.colorType, format.bitDepth);
        fprintf(out, ", transparency %" PRId32 ", interlaced %" PRId32 ")", format.transparency,
                format.interlaced);
        fprintf(out, ", layout %" PRId32 ", pitch %" PRId32 ";", layout, pitch);
        CHECKED(r, apiApngSetCopyChangedOnly(h, 1));
        const int32_t bytes = pitch * height;
        uint8_t *picture = malloc((size_t)bytes);
        if (picture == NULL) {
            fprintf(stderr, "calling_host: out of memory\n");
            exit(2);
        }
        for (int frame = 0;; ++frame) {
            int64_t pts = -1;
            const uint8_t *shown = picture;
            if (frame % 2 == 0) {
                CHECKED(r, apiApngReadNextFrameView(h, &shown, &pts, 0));
            } else {
                int32_t size = bytes;
                CHECKED(r, apiApngReadNextFrame(h, picture, &size, &pts, 0));
            }
            if (r != ZOETRA_OK) {
                fprintf(out, " | %d frames, then %" PRId32 "\n", frame, r);
                break;
            }
            fprintf(out, " %" PRId64 ":%016" PRIx64, pts, hash_bytes(shown, (size_t)bytes));
        }
        free(picture);
        CHECKED(r, apiApngClose(h));
    }
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: calling_host TRANSCRIPT FILE...\n");
        return 2;
    }
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
#if defined(__i386__)
    if (!check_sees_mismatch()) {
        fprintf(stderr, "calling_host: the stack check cannot see a mismatched call\n");
        return 1;
    }
#endif
    FILE *out = fopen(argv[1], "wb");
    if (out == NULL) {
        fprintf(stderr, "calling_host: cannot write %s\n", argv[1]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        struct Contents contents = read_contents(argv[i]);
        play(out, argv[i]);
        layouts(out, argv[i]);
        for (size_t s = 0; s < sizeof start_times / sizeof start_times[0]; ++s) {
            for (size_t p = 0; p < sizeof stop_points / sizeof stop_points[0]; ++p) {
                load_at(out, argv[i], &contents, start_times[s], stop_points[p]);
                seek_at(out, argv[i], start_times[s], stop_points[p]);
            }
        }
        free(contents.bytes);
    }
    fclose(out);
    fflush(stdout);
    fprintf(stderr, "calling_host: %lu calls with a stop callback, %lu stack pointer faults\n",
            calls, stack_faults);
    return stack_faults == 0 ? 0 : 1;
}
