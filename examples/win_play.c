/*
 * A minimal Windows host: loads zoetra.dll at run time with LoadLibraryA,
 * finds the functions under their plain names with GetProcAddress and plays
 * one APNG file, then rewinds and plays it again as a looping player would.
 *
 * stdout carries only the library's own trace lines. This host puts stdout
 * in binary mode, so that they arrive exactly as the library writes them;
 * in the C runtime's default text mode each "\n" would become "\r\n". The
 * host's report goes to stderr.
 *
 * Usage: win_play FILE [START_US [DLL]]
 *   START_US  start time for apiApngLoad, microseconds (default 0)
 *   DLL       the library to load (default zoetra.dll)
 */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "zoetra.h"

typedef ApngHandle *(ZOETRA_CALL *LoadFn)(const char *, int64_t, void *, ApngStopCallback);
typedef int32_t(ZOETRA_CALL *QueryFn)(const ApngHandle *);
typedef int32_t(ZOETRA_CALL *HandleFn)(ApngHandle *);
typedef int32_t(ZOETRA_CALL *ReadFn)(ApngHandle *, uint8_t *, int32_t *, int64_t *, int64_t);
typedef int64_t(ZOETRA_CALL *TotalFn)(const char *);
typedef const char *(ZOETRA_CALL *TextFn)(int32_t);

struct Zoetra {
    LoadFn load;
    QueryFn width, height, pitch, frames;
    ReadFn read;
    HandleFn seek, close;
    TotalFn total;
    TextFn text;
};

/* GetProcAddress returns one generic function pointer type; each caller
 * converts it to the function's real type. */
static FARPROC find(HMODULE dll, const char *name) {
    FARPROC f = GetProcAddress(dll, name);
    if (f == NULL) fprintf(stderr, "win_play: %s is not exported\n", name);
    return f;
}

static int bind_functions(HMODULE dll, struct Zoetra *z) {
    z->load = (LoadFn)(void (*)(void))find(dll, "apiApngLoad");
    z->width = (QueryFn)(void (*)(void))find(dll, "apiApngGetWidth");
    z->height = (QueryFn)(void (*)(void))find(dll, "apiApngGetHeight");
    z->pitch = (QueryFn)(void (*)(void))find(dll, "apiApngGetPitch");
    z->frames = (QueryFn)(void (*)(void))find(dll, "apiApngGetFrames");
    z->read = (ReadFn)(void (*)(void))find(dll, "apiApngReadNextFrame");
    z->seek = (HandleFn)(void (*)(void))find(dll, "apiApngSeekFrame");
    z->close = (HandleFn)(void (*)(void))find(dll, "apiApngClose");
    z->total = (TotalFn)(void (*)(void))find(dll, "apiApngGetTotalTime");
    z->text = (TextFn)(void (*)(void))find(dll, "apiApngStatusText");
    return z->load && z->width && z->height && z->pitch && z->frames && z->read && z->seek &&
           z->close && z->total && z->text;
}

/* Reads frames to the end, counting them at *delivered: ZOETRA_END, or the
 * status of a damaged frame. */
static int32_t play_once(const struct Zoetra *z, ApngHandle *h, uint8_t *picture, int32_t bytes,
                         int64_t *last_pts, int *delivered) {
    for (*delivered = 0;; ++*delivered) {
        int32_t size = bytes;
        int32_t r = z->read(h, picture, &size, last_pts, 0);
        if (r != ZOETRA_OK) return r;
    }
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: win_play FILE [START_US [DLL]]\n");
        return 2;
    }
    const char *file = argv[1];
    const int64_t start = argc > 2 ? _strtoi64(argv[2], NULL, 10) : 0;
    const char *dll_name = argc > 3 ? argv[3] : "zoetra.dll";
    _setmode(_fileno(stdout), _O_BINARY);

    HMODULE dll = LoadLibraryA(dll_name);
    if (dll == NULL) {
        fprintf(stderr, "win_play: cannot load %s (error %lu)\n", dll_name, GetLastError());
        return 1;
    }
    struct Zoetra z;
    int status = 1;
    if (bind_functions(dll, &z)) {
        ApngHandle *h = z.load(file, start, NULL, NULL);
        if (h == NULL) {
            fprintf(stderr, "win_play: %s cannot be opened as an animated PNG\n", file);
        } else {
            const int32_t bytes = z.pitch(h) * z.height(h);
            uint8_t *picture = malloc((size_t)bytes);
            int64_t pts = 0;
            int first = 0, second = 0;
            int32_t result = ZOETRA_END;
            if (picture != NULL) {
                result = play_once(&z, h, picture, bytes, &pts, &first);
                if (result == ZOETRA_END) result = z.seek(h);
                if (result == ZOETRA_OK) result = play_once(&z, h, picture, bytes, &pts, &second);
            }
            fflush(stdout);
            if (picture == NULL) {
                fprintf(stderr, "win_play: %s: not enough memory for its picture\n", file);
            } else if (result != ZOETRA_END) {
                fprintf(stderr, "win_play: %s: %s\n", file, z.text(result));
            } else {
                fprintf(stderr, "win_play: %dx%d pitch %d, %d frames; played %d, then %d after rewinding; "
                        "last pts %lld; total %lld\n",
                        z.width(h), z.height(h), z.pitch(h), z.frames(h), first, second,
                        (long long)pts, (long long)z.total(file));
                status = 0;
            }
            free(picture);
            z.close(h);
        }
    }
    FreeLibrary(dll);
    return status;
}
