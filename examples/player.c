/*
 * A real-time Zoetra player on SDL2: it shows an APNG file in a window at
 * the file's own timing, painting only the rectangle that changed from one
 * frame to the next, plays it as many times as the file asks, and seeks on
 * the file's timeline with the keys.
 *
 * Keys: Left and Right one second back and ahead, Home the start, Space
 * pause, Q or Escape quit.
 *
 * Usage: player [--seconds S] FILE   (--seconds: quit after S seconds)
 */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zoetra.h>

typedef struct {
    ApngHandle *handle;
    SDL_Texture *texture;
    int32_t width, height, pitch, format;
    uint8_t *rgba;         /* grey pictures turned into R,G,B,A for SDL; else null */
    int64_t duration;      /* one pass, microseconds */
    int32_t plays;         /* the file's play count, 0 = forever */
    int32_t passes;        /* passes finished */
    Uint64 origin;         /* the time (SDL's microseconds) where the current pass began */
    int64_t nextEnd;       /* where the frame on screen ends, on the pass's timeline; -1: none */
    int finished;          /* every pass played, or the file is damaged: the last frame stays */
} Player;

static Uint64 now_us(void) {
    return SDL_GetPerformanceCounter() * 1000000 / SDL_GetPerformanceFrequency();
}

/* Grey and grey+alpha have no SDL format: the changed rectangle is turned
 * into R,G,B,A first. */
static void paint(Player *p, const uint8_t *pixels) {
    int32_t x, y, w, h;
    apiApngGetChangedRect(p->handle, &x, &y, &w, &h);
    SDL_Rect rect = {x, y, w, h};
    int32_t channels = p->pitch / p->width;
    if (p->rgba == NULL) {
        SDL_UpdateTexture(p->texture, &rect, pixels + (size_t)y * p->pitch + (size_t)x * channels,
                          p->pitch);
        return;
    }
    for (int32_t row = y; row < y + h; ++row) {
        const uint8_t *in = pixels + (size_t)row * p->pitch + (size_t)x * channels;
        uint8_t *out = p->rgba + ((size_t)row * p->width + x) * 4;
        for (int32_t col = 0; col < w; ++col, in += channels, out += 4) {
            out[0] = out[1] = out[2] = in[0];
            out[3] = channels == 2 ? in[1] : 255;
        }
    }
    SDL_UpdateTexture(p->texture, &rect, p->rgba + ((size_t)y * p->width + x) * 4, p->width * 4);
}

/* Reads the next frame and paints it; when a pass ends, rewinds for the
 * next one as the file's play count allows. */
static void next_frame(Player *p) {
    const uint8_t *pixels = NULL;
    int64_t end = 0;
    int32_t r = apiApngReadNextFrameView(p->handle, &pixels, &end, 0);
    if (r == ZOETRA_END) {
        p->passes++;
        if ((p->plays != 0 && p->passes >= p->plays) || p->duration == 0 ||
            apiApngSeekFrame(p->handle) != ZOETRA_OK) {
            p->finished = 1;
            return;
        }
        p->origin += (Uint64)p->duration;
        r = apiApngReadNextFrameView(p->handle, &pixels, &end, 0);
    }
    if (r != ZOETRA_OK) {
        fprintf(stderr, "player: %s\n", apiApngStatusText(r));
        p->finished = 1;
        return;
    }
    paint(p, pixels);
    p->nextEnd = end;
}

/* Shows the frame on screen at `time` into the pass, from now on. */
static void seek(Player *p, int64_t time) {
    if (time < 0) time = 0;
    if (time >= p->duration) time = p->duration - 1;
    if (apiApngSeekTime(p->handle, time, NULL, NULL) != ZOETRA_OK) return;
    p->finished = 0;
    p->origin = now_us() - (Uint64)time;
    next_frame(p);
}

static int open_player(Player *p, const char *path, SDL_Renderer *renderer) {
    ApngOpenOptions options;
    apiApngInitOptions(&options, sizeof options);
    options.path = path;
    int32_t opened = apiApngOpen(&options, &p->handle);
    if (opened != ZOETRA_OK) {
        fprintf(stderr, "player: %s: %s\n", path, apiApngStatusText(opened));
        return 0;
    }
    p->width = apiApngGetWidth(p->handle);
    p->height = apiApngGetHeight(p->handle);
    p->pitch = apiApngGetPitch(p->handle);
    p->format = apiApngGetPixelFormat(p->handle);
    p->duration = apiApngGetDuration(p->handle);
    p->plays = apiApngGetLoopCount(p->handle);
    Uint32 texture = p->format == ZOETRA_PIXELS_RGB ? SDL_PIXELFORMAT_RGB24 : SDL_PIXELFORMAT_RGBA32;
    if (p->format == ZOETRA_PIXELS_GRAY || p->format == ZOETRA_PIXELS_GRAY_ALPHA) {
        p->rgba = malloc((size_t)p->width * p->height * 4);
        if (p->rgba == NULL) return 0;
    }
    p->texture = SDL_CreateTexture(renderer, texture, SDL_TEXTUREACCESS_STREAMING, p->width,
                                   p->height);
    SDL_SetTextureBlendMode(p->texture, SDL_BLENDMODE_BLEND);
    return p->texture != NULL;
}

int main(int argc, char **argv) {
    double seconds = 0;
    if (argc == 4 && strcmp(argv[1], "--seconds") == 0) {
        seconds = atof(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: %s [--seconds S] FILE\n", argv[0]);
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "player: %s\n", SDL_GetError());
        return 1;
    }
    Player p = {0};
    SDL_Window *window = SDL_CreateWindow(argv[1], SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          320, 240, SDL_WINDOW_RESIZABLE);
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, -1, 0) : NULL;
    int status = 1;
    if (renderer != NULL && open_player(&p, argv[1], renderer)) {
        SDL_SetWindowSize(window, p.width, p.height);
        status = 0;
        const Uint64 start = now_us();
        p.origin = start;
        next_frame(&p);
        int paused = 0, running = 1;
        Uint64 pausedAt = 0;
        while (running) {
            SDL_SetRenderDrawColor(renderer, 64, 64, 64, 255);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, p.texture, NULL, NULL);
            SDL_RenderPresent(renderer);

            /* Wait for the end of the frame on screen, or for a key. */
            const Uint64 due = p.origin + (Uint64)p.nextEnd;
            const Uint64 t = now_us();
            int wait = paused || p.finished ? 100 : (due > t ? (int)((due - t) / 1000) : 0);
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, wait)) {
                if (event.type == SDL_QUIT) running = 0;
                if (event.type == SDL_KEYDOWN) {
                    const int64_t at = (int64_t)(now_us() - p.origin);
                    switch (event.key.keysym.sym) {
                        case SDLK_q:
                        case SDLK_ESCAPE: running = 0; break;
                        case SDLK_LEFT: seek(&p, at - 1000000); break;
                        case SDLK_RIGHT: seek(&p, at + 1000000); break;
                        case SDLK_HOME: seek(&p, 0); break;
                        case SDLK_SPACE:
                            paused = !paused;
                            if (paused) pausedAt = now_us();
                            else p.origin += now_us() - pausedAt;
                            break;
                        default: break;
                    }
                }
            }
            if (seconds > 0 && now_us() - start >= (Uint64)(seconds * 1e6)) running = 0;
            /* Frames whose time has come, zero-delay ones among them. */
            while (running && !paused && !p.finished && now_us() >= p.origin + (Uint64)p.nextEnd) {
                next_frame(&p);
            }
        }
    }
    if (p.texture != NULL) SDL_DestroyTexture(p.texture);
    apiApngClose(p.handle);
    free(p.rgba);
    if (renderer != NULL) SDL_DestroyRenderer(renderer);
    if (window != NULL) SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
