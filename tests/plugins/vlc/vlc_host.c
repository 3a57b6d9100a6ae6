/* A small VLC host on libvlc: plays one file into memory as R,G,B,A pictures
 * and reports which demux module opened it, the length, the distinct
 * pictures shown (as frame numbers of the expected frames, with how long
 * each stayed on screen), the errors logged and how playback ended.
 *
 * Usage: vlc_host [--expect BASE] [--module NAME] [--seek MS] [--start MS]
 *                 [--loop PASSES] [--logged TEXT] [--description TEXT]
 *                 [--timeout S] [--verbose] FILE
 * FILE may be fd://0 for standard input. Without --expect it only reports (for any file: it must end, not crash or
 * hang). With --expect BASE (BASE.size, BASE.times and BASE.rgba from
 * make_vlc_fixtures) it checks: every picture shown is one of the frames,
 * in order; every frame that stays up 40 ms or more is shown; the length
 * is the file's duration (times PASSES with --loop, which plays the file's
 * loop count: the file must ask for PASSES). --seek MS seeks
 * once the first picture is up; the first frame shown after it must be the
 * one on screen at MS, then the frames after it. --start MS starts playing
 * there (VLC's start-time, a seek before the first frame). --module names the demux
 * module that must open the file; --logged a text that a warning or error
 * of the zoetra module must contain; --description the video track's
 * description. Exits 0 when every check holds.
 */
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <vlc/vlc.h>

#define MAX_SHOWN 4096
#define MAX_FRAMES 256
/* VLC paces in real time: a frame up this long must reach the screen. */
#define MUST_SHOW_US 40000

typedef struct {
    /* The expected frames. */
    unsigned width, height;
    int frames;
    int64_t start[MAX_FRAMES], delay[MAX_FRAMES];
    uint8_t *rgba;

    /* The video output's picture and the distinct pictures shown, in order:
     * frame numbers (-1 for a picture that is no frame) with when each
     * went up. */
    pthread_mutex_t lock;
    unsigned out_width, out_height, out_pitch;
    uint8_t *buffer;
    uint64_t last_hash;
    int shown[MAX_SHOWN];
    int64_t shown_at[MAX_SHOWN];
    int shown_count;

    /* The log. */
    bool verbose;
    char module[64];
    char messages[8192];
    const char *logged_text;
    bool logged_seen;
} host_t;

static host_t host = {.lock = PTHREAD_MUTEX_INITIALIZER};

static int64_t now_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static void fail(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    fputs("vlc_host: FAIL: ", stdout);
    vprintf(format, ap);
    putchar('\n');
    va_end(ap);
    exit(1);
}

static uint8_t *read_all(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    if (f == NULL)
        fail("cannot open %s", path);
    fseek(f, 0, SEEK_END);
    const long length = ftell(f);
    fseek(f, 0, SEEK_SET);
    uint8_t *data = malloc((size_t)length + 1);
    if (data == NULL || fread(data, 1, (size_t)length, f) != (size_t)length)
        fail("cannot read %s", path);
    fclose(f);
    data[length] = 0;
    *size = (size_t)length;
    return data;
}

static void load_expected(const char *base)
{
    char path[4096];
    size_t size;
    snprintf(path, sizeof(path), "%s.size", base);
    char *text = (char *)read_all(path, &size);
    if (sscanf(text, "%u %u", &host.width, &host.height) != 2)
        fail("bad %s", path);
    free(text);
    snprintf(path, sizeof(path), "%s.times", base);
    text = (char *)read_all(path, &size);
    const char *p = text;
    long long start, delay;
    int used;
    while (host.frames < MAX_FRAMES && sscanf(p, "%lld %lld%n", &start, &delay, &used) == 2) {
        host.start[host.frames] = start;
        host.delay[host.frames] = delay;
        host.frames++;
        p += used;
    }
    free(text);
    snprintf(path, sizeof(path), "%s.rgba", base);
    host.rgba = read_all(path, &size);
    /* A damaged file: only its good frames are there to be shown. */
    const size_t picture = (size_t)host.width * host.height * 4;
    if ((int)(size / picture) < host.frames)
        host.frames = (int)(size / picture);
}

/* The expected frame whose picture the output holds, or -1. */
static int frame_of_buffer(void)
{
    if (host.out_width < host.width || host.out_height < host.height)
        return -1;
    const size_t row = (size_t)host.width * 4;
    for (int f = 0; f < host.frames; f++) {
        const uint8_t *frame = host.rgba + (size_t)f * row * host.height;
        bool same = true;
        for (unsigned y = 0; same && y < host.height; y++)
            same = memcmp(frame + y * row, host.buffer + (size_t)y * host.out_pitch, row) == 0;
        if (same)
            return f;
    }
    return -1;
}

static uint64_t hash_of_buffer(void)
{
    uint64_t hash = 14695981039346656037u;
    const size_t size = (size_t)host.out_pitch * host.out_height;
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ host.buffer[i]) * 1099511628211u;
    return hash;
}

static unsigned setup_output(void **opaque, char *chroma, unsigned *width, unsigned *height,
                             unsigned *pitches, unsigned *lines)
{
    (void)opaque;
    memcpy(chroma, "RGBA", 4);
    pthread_mutex_lock(&host.lock);
    host.out_width = *width;
    host.out_height = *height;
    host.out_pitch = *width * 4;
    free(host.buffer);
    host.buffer = calloc((size_t)host.out_pitch, *height);
    host.last_hash = 0;
    pthread_mutex_unlock(&host.lock);
    pitches[0] = *width * 4;
    lines[0] = *height;
    return host.buffer != NULL;
}

static void *lock_picture(void *opaque, void **planes)
{
    (void)opaque;
    planes[0] = host.buffer;
    return NULL;
}

/* The picture goes on screen: a new entry when it differs from the last. */
static void display_picture(void *opaque, void *picture)
{
    (void)opaque;
    (void)picture;
    pthread_mutex_lock(&host.lock);
    const uint64_t hash = hash_of_buffer();
    if ((host.shown_count == 0 || hash != host.last_hash) && host.shown_count < MAX_SHOWN) {
        host.shown[host.shown_count] = frame_of_buffer();
        host.shown_at[host.shown_count] = now_us();
        host.shown_count++;
    }
    host.last_hash = hash;
    pthread_mutex_unlock(&host.lock);
}

static void append(char *text, size_t capacity, const char *line)
{
    const size_t used = strlen(text);
    snprintf(text + used, capacity - used, "%s\n", line);
}

static void log_line(void *data, int level, const libvlc_log_t *context, const char *format,
                     va_list args)
{
    (void)data;
    char text[1024];
    vsnprintf(text, sizeof(text), format, args);
    const char *module = NULL, *file = NULL;
    unsigned line = 0;
    libvlc_log_get_context(context, &module, &file, &line);
    if (module == NULL)
        module = "?";
    if (host.verbose)
        fprintf(stderr, "[%s] %s\n", module, text);

    pthread_mutex_lock(&host.lock);
    static const char opened[] = "using demux module \"";
    if (host.module[0] == 0 && strncmp(text, opened, sizeof(opened) - 1) == 0) {
        snprintf(host.module, sizeof(host.module), "%.63s", text + sizeof(opened) - 1);
        char *quote = strchr(host.module, '"');
        if (quote != NULL)
            *quote = 0;
    }
    const bool ours = strcmp(module, "zoetra") == 0;
    if (level >= LIBVLC_ERROR || (ours && level >= LIBVLC_WARNING)) {
        char entry[1100];
        snprintf(entry, sizeof(entry), "%s %s: %s", level >= LIBVLC_ERROR ? "error" : "warning",
                 module, text);
        append(host.messages, sizeof(host.messages), entry);
        if (ours && host.logged_text != NULL && strstr(text, host.logged_text) != NULL)
            host.logged_seen = true;
    }
    pthread_mutex_unlock(&host.lock);
}

/* Whether the pictures shown from `first` on are the frames from `frame`
 * on, in order (over `passes` passes, 0 = as many as shown), none missing
 * that stays up MUST_SHOW_US or more. */
static bool check_order(int first, int frame, int passes, char *why, size_t capacity)
{
    int s = first;
    for (int pass = 0; passes == 0 || pass < passes; pass++) {
        for (int f = pass == 0 ? frame : 0; f < host.frames; f++) {
            if (s < host.shown_count && host.shown[s] == f) {
                s++;
            } else if (host.delay[f] >= MUST_SHOW_US) {
                if (passes == 0 && s == host.shown_count)
                    return true;
                snprintf(why, capacity, "frame %d (pass %d) was not shown where expected", f,
                         pass + 1);
                return false;
            }
        }
        if (passes == 0 && s == host.shown_count)
            return true;
    }
    if (s != host.shown_count) {
        snprintf(why, capacity, "picture %d shown (frame %d) is out of order", s,
                 host.shown[s]);
        return false;
    }
    return true;
}

static void usage(void)
{
    fputs("usage: vlc_host [--expect BASE] [--module NAME] [--seek MS] [--start MS] [--loop PASSES] "
          "[--logged TEXT] [--description TEXT] [--timeout S] [--verbose] FILE\n", stderr);
    exit(2);
}

int main(int argc, char **argv)
{
    const char *expect = NULL, *module = NULL, *description = NULL, *path = NULL;
    char track[256] = "";
    long seek_ms = -1;
    long start_ms = -1;
    int passes = 1;
    double timeout = 20;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--expect") == 0 && i + 1 < argc) expect = argv[++i];
        else if (strcmp(argv[i], "--module") == 0 && i + 1 < argc) module = argv[++i];
        else if (strcmp(argv[i], "--seek") == 0 && i + 1 < argc) seek_ms = atol(argv[++i]);
        else if (strcmp(argv[i], "--start") == 0 && i + 1 < argc) start_ms = atol(argv[++i]);
        else if (strcmp(argv[i], "--logged") == 0 && i + 1 < argc) host.logged_text = argv[++i];
        else if (strcmp(argv[i], "--description") == 0 && i + 1 < argc) description = argv[++i];
        else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout = atof(argv[++i]);
        else if (strcmp(argv[i], "--loop") == 0 && i + 1 < argc) passes = atoi(argv[++i]);
        else if (strcmp(argv[i], "--verbose") == 0) host.verbose = true;
        else if (argv[i][0] != '-' && path == NULL) path = argv[i];
        else usage();
    }
    if (path == NULL)
        usage();
    if (expect != NULL)
        load_expected(expect);

    const char *vlc_args[] = {"--ignore-config", "--no-audio", "--no-spu", "--no-osd",
                              "--no-video-title-show", "--no-stats", "--quiet", "--aout=dummy",
                              /* A still PNG: VLC's image demuxer shows it 10 s. */
                              "--image-duration=0.5",
                              /* Every picture is checked: on a busy machine VLC
                               * would drop those that come late. */
                              "--no-drop-late-frames", "--no-skip-frames",
                              passes != 1 ? "--zoetra-loop" : "--no-zoetra-loop"};
    libvlc_instance_t *vlc = libvlc_new(sizeof(vlc_args) / sizeof(vlc_args[0]), vlc_args);
    if (vlc == NULL)
        fail("libvlc_new failed (is VLC_PLUGIN_PATH right?)");
    libvlc_log_set(vlc, log_line, NULL);
    /* fd://0: a stream that reads only forwards. */
    libvlc_media_t *media = strncmp(path, "fd://", 5) == 0 ? libvlc_media_new_location(vlc, path)
                                                          : libvlc_media_new_path(vlc, path);
    if (start_ms >= 0) {
        char option[64];
        snprintf(option, sizeof(option), ":start-time=%.3f", (double)start_ms / 1000.);
        libvlc_media_add_option(media, option);
    }
    libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);
    libvlc_video_set_callbacks(player, lock_picture, NULL, display_picture, NULL);
    libvlc_video_set_format_callbacks(player, setup_output, NULL);
    if (libvlc_media_player_play(player) != 0)
        fail("cannot play %s", path);

    const int64_t begin = now_us(), deadline = begin + (int64_t)(timeout * 1e6);
    int seek_mark = -1;
    int64_t length_ms = -1, end_at = 0;
    libvlc_state_t state;
    for (;;) {
        state = libvlc_media_player_get_state(player);
        if (state == libvlc_Ended || state == libvlc_Error || now_us() > deadline)
            break;
        pthread_mutex_lock(&host.lock);
        const int shown = host.shown_count;
        pthread_mutex_unlock(&host.lock);
        if (state == libvlc_Playing) {
            const libvlc_time_t length = libvlc_media_player_get_length(player);
            if (length >= 0)
                length_ms = length;
            libvlc_media_track_t **tracks;
            const unsigned count = libvlc_media_tracks_get(media, &tracks);
            for (unsigned t = 0; t < count; t++)
                if (tracks[t]->i_type == libvlc_track_video && tracks[t]->psz_description != NULL)
                    snprintf(track, sizeof(track), "%s", tracks[t]->psz_description);
            if (count > 0)
                libvlc_media_tracks_release(tracks, count);
        }
        if (shown > 0 && seek_ms >= 0 && seek_mark < 0) {
            seek_mark = shown;
            libvlc_media_player_set_time(player, seek_ms);
        }
        usleep(5000);
    }
    end_at = now_us();
    const bool timed_out = state != libvlc_Ended && state != libvlc_Error;
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_media_release(media);
    libvlc_log_unset(vlc);
    libvlc_release(vlc);

    /* The report. */
    printf("file: %s\nmodule: %s\ntrack: %s\nlength: %lld ms\nshown: %d pictures:", path,
           host.module[0] ? host.module : "(none)", track, (long long)length_ms,
           host.shown_count);
    for (int i = 0; i < host.shown_count; i++) {
        const int64_t until = i + 1 < host.shown_count ? host.shown_at[i + 1] : end_at;
        if (i == seek_mark)
            printf(" | seek %ld ms |", seek_ms);
        if (host.shown[i] >= 0)
            printf(" %d", host.shown[i]);
        else
            printf(" ?");
        printf("(%lld ms)", (long long)((until - host.shown_at[i]) / 1000));
    }
    printf("\nend: %s\n%s", timed_out ? "timed out" : state == libvlc_Ended ? "ended" : "error",
           host.messages);
    if (expect != NULL) {
        printf("frames:");
        for (int f = 0; f < host.frames; f++)
            printf(" %d(%lld ms)", f, (long long)(host.delay[f] / 1000));
        printf("\n");
    }

    /* The checks. */
    if (timed_out)
        fail("playback did not end within %.0f s", timeout);
    if (module != NULL && strcmp(module, host.module) != 0)
        fail("opened by demux module \"%s\", not \"%s\"", host.module, module);
    if (description != NULL && strcmp(description, track) != 0)
        fail("the video track is \"%s\", not \"%s\"", track, description);
    if (host.logged_text != NULL && !host.logged_seen)
        fail("nothing logged by zoetra says \"%s\"", host.logged_text);
    if (expect != NULL) {
        if (state != libvlc_Ended)
            fail("playback ended in an error");
        for (int i = 0; i < host.shown_count; i++)
            if (host.shown[i] < 0)
                fail("picture %d shown is none of the file's frames", i);
        int64_t duration = 0;
        for (int f = 0; f < host.frames; f++)
            duration += host.delay[f];
        /* libvlc rounds microseconds to the nearest millisecond. */
        const int64_t expected_ms = (passes * duration + 500) / 1000;
        if (host.logged_text == NULL && length_ms != expected_ms)
            fail("length %lld ms, not %d x the file's %lld us", (long long)length_ms, passes,
                 (long long)duration);
        char why[256];
        int first = 0, frame = 0;
        if (seek_mark >= 0) {
            /* Pictures already on their way, earlier or later ones, may
             * still come up before the seek takes effect; the seek's first
             * is the frame at MS. */
            const int64_t target = (int64_t)seek_ms * 1000;
            while (frame + 1 < host.frames && host.start[frame + 1] <= target)
                frame++;
            first = seek_mark;
            while (first < host.shown_count && host.shown[first] != frame)
                first++;
            if (first == host.shown_count || host.shown[first] != frame)
                fail("the first frame after the seek to %ld ms is not frame %d", seek_ms, frame);
        }
        if (!check_order(first, frame, passes, why, sizeof(why)))
            fail("%s", why);
    }
    printf("vlc_host: ok\n");
    return 0;
}
