/*****************************************************************************
 * zoetra.c: animated PNG demuxer through the Zoetra library
 *****************************************************************************
 * Takes a PNG whose acTL comes before its first image data and plays it as
 * one raw video elementary stream: every frame as the whole picture it
 * leaves, stamped with the file's own delays. Still PNGs and everything else
 * are left to VLC's other demuxers.
 *****************************************************************************/

#ifdef HAVE_CONFIG_H
# include "config.h"
#endif

#define VLC_MODULE_COPYRIGHT "Copyright (C) the Zoetra developers"
#define VLC_MODULE_LICENSE "MIT/X11"
/* VLC's own modules take this from its config.h; this one has no
 * translations of its own. */
#define N_(text) (text)

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <vlc_common.h>
#include <vlc_plugin.h>
#include <vlc_demux.h>
#include <vlc_interrupt.h>
#include <vlc_meta.h>

#include <zoetra.h>

static int Open(vlc_object_t *);
static void Close(vlc_object_t *);

#define LOOP_TEXT N_("Play the file's loop count")
#define LOOP_LONGTEXT N_( \
    "Play the animation as many times as the file asks (forever for a loop " \
    "count of 0), with time going on from one pass to the next. Off, an " \
    "animation plays once, like a video file.")

vlc_module_begin()
    set_shortname(N_("Zoetra"))
    set_description(N_("Animated PNG demuxer (Zoetra)"))
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_DEMUX)
    add_bool("zoetra-loop", false, LOOP_TEXT, LOOP_LONGTEXT, false)
        change_safe()
    /* Above the image demuxer (10), which takes every PNG as a still. */
    set_capability("demux", 11)
    set_callbacks(Open, Close)
    add_shortcut("zoetra", "apng")
vlc_module_end()

struct demux_sys_t
{
    ApngHandle *handle;
    es_out_id_t *es;
    unsigned width;
    unsigned height;
    /* The picture last decoded, as the library delivers it (R,G,B,A): each
     * frame goes out as a copy of it, and the last one again at the end. */
    block_t *shown;
    bool have_shown;
    int64_t shown_end;   /* when it leaves the screen, within its pass (us) */
    int64_t sent_from;   /* the stamp of the copy last sent, within its pass */
    bool sent_since_seek;
    int64_t min_spacing; /* between pictures sent (us), from their size */
    int64_t repeat_at;   /* the next copy of the picture last decoded, or -1 */
    bool closing;        /* the copies are the last frame's closing ones */

    int32_t frames;
    int32_t next_frame;  /* the frame the next read delivers, from 0 */
    int32_t loop_count;  /* the file's: 0 = forever */
    int64_t duration;    /* of one pass (us) */
    int32_t passes;      /* to play: 0 = forever */
    int32_t pass;        /* the one playing, from 0 */

    int64_t seek_target; /* the next frame is stamped here (within its pass), or -1 */
    int64_t time;        /* of the last picture sent, on the whole timeline (us) */
    bool seekable;
    bool ended;          /* nothing more to send */
    bool decoded_any;    /* a frame was decoded since the file was opened */
};

/*****************************************************************************
 * Time: microseconds that saturate rather than wrap (a file may declare
 * 65535 s a frame, and loop for ever).
 *****************************************************************************/
static int64_t add_saturated(int64_t a, int64_t b)
{
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

/* Where pass `pass` starts on the whole timeline. */
static int64_t pass_start(const demux_sys_t *sys, int32_t pass)
{
    if (sys->duration > 0 && pass > INT64_MAX / sys->duration)
        return INT64_MAX;
    return pass * sys->duration;
}

/* The whole timeline's length; 0 when the file loops forever. */
static int64_t total_length(const demux_sys_t *sys)
{
    if (sys->passes == 0)
        return 0;
    return pass_start(sys, sys->passes);
}

static vlc_tick_t tick_of(int64_t time)
{
    return add_saturated(VLC_TICK_0, time);
}

/*****************************************************************************
 * The library's input and trace sink over VLC's stream and log.
 *****************************************************************************/
static int32_t ZOETRA_CALL StreamRead(void *context, uint8_t *dest, int32_t bytes)
{
    /* An endless stream ends when the input stops. */
    if (vlc_killed())
        return -1;
    const ssize_t got = vlc_stream_Read(context, dest, (size_t)bytes);
    return got < 0 ? -1 : (int32_t)got;
}

static int32_t ZOETRA_CALL StreamSeek(void *context, int64_t offset)
{
    if (offset < 0 || vlc_stream_Seek(context, (uint64_t)offset) != VLC_SUCCESS)
        return -1;
    return 0;
}

static int64_t ZOETRA_CALL StreamSize(void *context)
{
    uint64_t size;
    if (vlc_stream_GetSize(context, &size) != VLC_SUCCESS || size > INT64_MAX)
        return -1;
    return (int64_t)size;
}

static void ZOETRA_CALL Trace(void *context, int32_t kind, const char *text)
{
    VLC_UNUSED(kind);
    demux_t *demux = context;
    msg_Dbg(demux, "%s", text);
}

/* A seek decoding its way to a far frame gives up when the input stops. */
static int32_t ZOETRA_CALL StopWhenKilled(void *context)
{
    VLC_UNUSED(context);
    return vlc_killed();
}

/*****************************************************************************
 * Probe: acTL before the first IDAT, from the first bytes only.
 *****************************************************************************/
/* Chunks before the image data (text, colour profiles) rarely come near
 * this; a file whose acTL lies further is left to VLC. */
#define PROBE_MAX_BYTES (4 * 1024 * 1024)
#define PROBE_FIRST_BYTES 4096
/* What block_Alloc allocates at most. */
#define VLC_BLOCK_MAX_BYTES ((INT64_C(1) << 27) - 1)

static int Probe(stream_t *s)
{
    const uint8_t *peek;
    for (size_t want = PROBE_FIRST_BYTES;; want *= 4) {
        const ssize_t got = vlc_stream_Peek(s, &peek, want);
        if (got <= 0)
            return ZOETRA_PROBE_NOT_PNG;
        const int32_t kind = apiApngProbe(peek, (size_t)got);
        if (kind != ZOETRA_PROBE_UNDECIDED || (size_t)got < want || want >= PROBE_MAX_BYTES)
            return kind;
    }
}

/*****************************************************************************
 * Demux: one frame a call.
 *****************************************************************************/
/* Pictures sent a second at most, in bytes: a 3840x2160 R,G,B,A animation at
 * 60 frames a second passes whole; an 8192x8192 one at 8. */
#define MAX_PICTURE_BYTES_PER_SECOND (UINT64_C(2) << 30)

/* VLC keeps a picture queued only so far ahead: the decoder takes one
 * dated 9 s or more ahead of the clock for a bogus time stamp, and the
 * clock takes a gap of over 60 s between two references for a
 * discontinuity. A frame that stays up longer goes out again at this
 * interval, as VLC's image demuxer repeats its picture. */
#define HOLD_COPY_INTERVAL_US 1000000

/* The picture last decoded, from `from` (within its pass) until it leaves
 * the screen. */
static void SendShown(demux_t *demux, int64_t from)
{
    demux_sys_t *sys = demux->p_sys;
    block_t *block = block_Duplicate(sys->shown);
    if (block == NULL)
        return;
    const int64_t time = add_saturated(pass_start(sys, sys->pass), from);
    block->i_dts = block->i_pts = tick_of(time);
    block->i_length = sys->shown_end - from;
    es_out_SetPCR(demux->out, block->i_dts);
    es_out_Send(demux->out, sys->es, block);
    sys->time = time;
    sys->sent_from = from;
    sys->sent_since_seek = true;
    const int64_t next = add_saturated(from, HOLD_COPY_INTERVAL_US);
    sys->repeat_at = next < sys->shown_end ? next : -1;
}

/* The input ends as soon as the video output has taken the last picture
 * queued, and the output then closes: the last frame would never come up.
 * So it goes out again twice: shortly before it leaves the screen, so that
 * the output still has a picture to take while it shows the frame, and at
 * the moment it leaves. */
#define CLOSING_COPY_LEAD_US 20000

static void Finish(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    if (!sys->have_shown) {
        sys->ended = true;
        return;
    }
    sys->closing = true;
    const int64_t lead = sys->shown_end - CLOSING_COPY_LEAD_US;
    sys->repeat_at = lead > sys->sent_from ? lead : sys->shown_end;
}

static void Repeat(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    const int64_t at = sys->repeat_at;
    SendShown(demux, at);
    if (sys->closing)
        sys->repeat_at = at < sys->shown_end ? sys->shown_end : -1;
    sys->ended = sys->closing && sys->repeat_at < 0;
}

static bool NextPass(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    if (sys->passes != 0 && sys->pass + 1 >= sys->passes)
        return false;
    /* A pass of no time would loop without end; a timeline past what the
     * clock holds ends too. */
    if (sys->duration <= 0 || pass_start(sys, sys->pass + 2) == INT64_MAX)
        return false;
    const int32_t rc = apiApngSeekFrame(sys->handle);
    if (rc != ZOETRA_OK) {
        msg_Warn(demux, "cannot play the animation again: %s", apiApngStatusText(rc));
        return false;
    }
    sys->pass++;
    sys->next_frame = 0;
    return true;
}

static int Demux(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    if (sys->ended)
        return VLC_DEMUXER_EOF;
    if (sys->repeat_at >= 0) {
        Repeat(demux);
        return VLC_DEMUXER_SUCCESS;
    }

    /* The picture kept here holds the frame decoded before (copy-changed-only
     * is on): the library copies over only what changed, all of it after
     * opening or a seek. */
    int32_t size = (int32_t)sys->shown->i_buffer;
    int64_t end;
    const int32_t rc = apiApngReadNextFrame(sys->handle, sys->shown->p_buffer, &size, &end, 0);
    if (rc == ZOETRA_END) {
        if (!NextPass(demux))
            Finish(demux);
        return VLC_DEMUXER_SUCCESS;
    }
    if (rc != ZOETRA_OK) {
        /* Messages count frames from 1, the library from 0. */
        msg_Err(demux, "frame %d of %d: %s; %s", sys->next_frame + 1, sys->frames,
                apiApngStatusText(rc),
                sys->decoded_any ? "the frames before it were played" : "no frame was played");
        Finish(demux);
        return VLC_DEMUXER_SUCCESS;
    }

    int32_t index = 0;
    int64_t start = 0;
    apiApngGetLastFrame(sys->handle, &index, &start);
    sys->next_frame = index + 1;
    /* The frame on screen at a seek's target goes out at the target itself:
     * VLC drops what a seek stamps before it. */
    if (sys->seek_target > start)
        start = sys->seek_target;
    sys->seek_target = -1;

    sys->have_shown = true;
    sys->decoded_any = true;
    sys->shown_end = end;
    /* A frame of no delay is never on screen. One that comes up too soon
     * after the picture sent before it, and leaves as soon, is left out
     * too: VLC queues pictures by count, not by size, and a file of short
     * frames on a large canvas would otherwise fill memory with them. */
    const int64_t time = add_saturated(pass_start(sys, sys->pass), start);
    const bool due = !sys->sent_since_seek || time - sys->time >= sys->min_spacing ||
                     end - start >= sys->min_spacing;
    if (end > start && due)
        SendShown(demux, start);
    return VLC_DEMUXER_SUCCESS;
}

/*****************************************************************************
 * Control
 *****************************************************************************/
/* The frame on screen at `time` within a pass, which a seek there delivers
 * next: the first whose delay ends after it (a frame of no delay is never on
 * screen). */
static int32_t FrameAt(const demux_sys_t *sys, int64_t time)
{
    int64_t frame_end = 0;
    int32_t index = 0;
    for (;; index++) {
        const int64_t delay = apiApngGetFrameDelay(sys->handle, index);
        if (delay < 0)
            return index;
        frame_end += delay;
        if (frame_end > time)
            return index;
    }
}

static int Seek(demux_t *demux, int64_t time)
{
    demux_sys_t *sys = demux->p_sys;
    if (!sys->seekable)
        return VLC_EGENERIC;

    /* Seeking to the end shows the last frame. */
    const int64_t length = total_length(sys);
    if (length > 0 && time >= length)
        time = length - 1;
    if (time < 0)
        time = 0;
    const int32_t pass = sys->duration > 0 ? (int32_t)(time / sys->duration) : 0;
    const int64_t within = time - pass_start(sys, pass);

    const int32_t rc = apiApngSeekTime(sys->handle, within, NULL, StopWhenKilled);
    if (rc == ZOETRA_STOPPED) {
        /* The input is stopping, and the handle stands at some frame on the
         * way: nothing more is sent. */
        sys->ended = true;
        return VLC_EGENERIC;
    }
    sys->pass = pass;
    sys->time = time;
    sys->have_shown = false;
    sys->sent_since_seek = false;
    sys->repeat_at = -1;
    sys->closing = false;
    sys->ended = false;
    if (rc != ZOETRA_OK) {
        /* The damage lies before the target: nothing there can be shown. */
        msg_Err(demux, "cannot seek to %" PRId64 " us: %s", time, apiApngStatusText(rc));
        sys->ended = true;
        return VLC_SUCCESS;
    }
    sys->seek_target = within;
    sys->next_frame = FrameAt(sys, within);
    return VLC_SUCCESS;
}

static int Control(demux_t *demux, int query, va_list args)
{
    demux_sys_t *sys = demux->p_sys;

    switch (query) {
        case DEMUX_CAN_SEEK:
            *va_arg(args, bool *) = sys->seekable;
            return VLC_SUCCESS;

        case DEMUX_GET_LENGTH:
            /* Read forwards only, the library knows the frames read so far. */
            *va_arg(args, int64_t *) = sys->seekable ? total_length(sys)
                                                     : apiApngGetDuration(sys->handle);
            return VLC_SUCCESS;

        case DEMUX_GET_TIME:
            *va_arg(args, int64_t *) = sys->time;
            return VLC_SUCCESS;

        case DEMUX_SET_TIME:
            return Seek(demux, va_arg(args, int64_t));

        case DEMUX_GET_POSITION: {
            double *position = va_arg(args, double *);
            const int64_t length = total_length(sys);
            if (length > 0)
                *position = (double)sys->time / (double)length;
            else if (sys->duration > 0)
                *position = (double)(sys->time - pass_start(sys, sys->pass)) /
                            (double)sys->duration;
            else
                *position = 0.;
            return VLC_SUCCESS;
        }

        case DEMUX_SET_POSITION: {
            const double position = va_arg(args, double);
            const int64_t length = total_length(sys);
            /* Looping forever: a position within the pass playing. */
            const int64_t time = length > 0
                ? (int64_t)(position * (double)length)
                : add_saturated(pass_start(sys, sys->pass),
                                (int64_t)(position * (double)sys->duration));
            return Seek(demux, time);
        }

        case DEMUX_GET_META: {
            vlc_meta_t *meta = va_arg(args, vlc_meta_t *);
            char text[16];
            snprintf(text, sizeof(text), "%d", sys->frames);
            vlc_meta_AddExtra(meta, "APNG frames", text);
            snprintf(text, sizeof(text), "%d", sys->loop_count);
            vlc_meta_AddExtra(meta, "APNG loop count", text);
            return VLC_SUCCESS;
        }

        /* As every file demuxer: the stream answers. */
        case DEMUX_CAN_PAUSE:
        case DEMUX_CAN_CONTROL_PACE:
        case DEMUX_GET_PTS_DELAY:
        case DEMUX_SET_PAUSE_STATE:
            return vlc_stream_vaControl(demux->s, query, args);

        default:
            return VLC_EGENERIC;
    }
}

/*****************************************************************************
 * Open, Close
 *****************************************************************************/
static es_out_id_t *AddStream(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    es_format_t fmt;
    es_format_Init(&fmt, VIDEO_ES, VLC_CODEC_RGBA);
    video_format_Setup(&fmt.video, VLC_CODEC_RGBA, sys->width, sys->height, sys->width,
                       sys->height, 1, 1);
    /* PNG samples span 0..255. */
    fmt.video.b_color_range_full = true;
    fmt.video.primaries = COLOR_PRIMARIES_SRGB;
    fmt.video.transfer = TRANSFER_FUNC_SRGB;
    /* The frame rate varies frame by frame; the average, for display. */
    if (sys->duration > 0)
        vlc_ureduce(&fmt.video.i_frame_rate, &fmt.video.i_frame_rate_base,
                    (uint64_t)sys->frames * CLOCK_FREQ, (uint64_t)sys->duration, 0);
    char description[64];
    if (sys->loop_count == 0)
        snprintf(description, sizeof(description), "APNG, %d frames, loops forever",
                 sys->frames);
    else if (sys->loop_count == 1)
        snprintf(description, sizeof(description), "APNG, %d frames, plays once", sys->frames);
    else
        snprintf(description, sizeof(description), "APNG, %d frames, plays %d times",
                 sys->frames, sys->loop_count);
    fmt.psz_description = strdup(description);
    es_out_id_t *es = es_out_Add(demux->out, &fmt);
    es_format_Clean(&fmt);
    return es;
}

static int Open(vlc_object_t *obj)
{
    demux_t *demux = (demux_t *)obj;

    const int32_t kind = Probe(demux->s);
    if (kind != ZOETRA_PROBE_ANIMATED) {
        if (kind == ZOETRA_PROBE_STILL)
            msg_Dbg(demux, "a still PNG: not an animation");
        return VLC_EGENERIC;
    }

    bool seekable = false;
    vlc_stream_Control(demux->s, STREAM_CAN_SEEK, &seekable);

    ApngOpenOptions options;
    apiApngInitOptions(&options, sizeof(options));
    options.read = StreamRead;
    /* Without a seek callback the library reads once, forwards. */
    options.seek = seekable ? StreamSeek : NULL;
    options.size = StreamSize;
    options.streamContext = demux->s;
    options.trace = Trace;
    options.traceContext = demux;
    /* VLC's RGBA chroma, for every file: the canvas's transparency included. */
    options.pixels = ZOETRA_PIXELS_RGBA;
    /* Each picture travels in one VLC block, which holds less than 128 MiB:
     * at four bytes a pixel, less than a 8192x4096 canvas. */
    if (options.maxPixels > VLC_BLOCK_MAX_BYTES / 4)
        options.maxPixels = VLC_BLOCK_MAX_BYTES / 4;

    ApngHandle *handle;
    const int32_t rc = apiApngOpen(&options, &handle);
    if (rc != ZOETRA_OK) {
        msg_Warn(demux, "animated PNG refused: %s", apiApngStatusText(rc));
        return VLC_EGENERIC;
    }

    demux_sys_t *sys = calloc(1, sizeof(*sys));
    if (sys == NULL) {
        apiApngClose(handle);
        return VLC_ENOMEM;
    }
    demux->p_sys = sys;
    sys->handle = handle;
    sys->seekable = seekable;
    sys->frames = apiApngGetFrames(handle);
    sys->loop_count = apiApngGetLoopCount(handle);
    sys->duration = apiApngGetDuration(handle);
    if (sys->duration < 0)
        sys->duration = 0;
    sys->passes = var_InheritBool(demux, "zoetra-loop") ? sys->loop_count : 1;
    sys->seek_target = -1;
    sys->repeat_at = -1;

    sys->width = (unsigned)apiApngGetWidth(handle);
    sys->height = (unsigned)apiApngGetHeight(handle);
    /* The library has held pitch x height to its limits. */
    const size_t size = (size_t)apiApngGetPitch(handle) * sys->height;
    sys->min_spacing = (int64_t)((uint64_t)size * CLOCK_FREQ / MAX_PICTURE_BYTES_PER_SECOND);
    sys->shown = block_Alloc(size);
    if (sys->shown == NULL)
        goto error;
    apiApngSetCopyChangedOnly(handle, 1);
    sys->es = AddStream(demux);
    if (sys->es == NULL)
        goto error;

    msg_Dbg(demux, "animated PNG: %ux%u, %d frames, %" PRId64 " us, loop count %d",
            sys->width, sys->height, sys->frames, sys->duration,
            sys->loop_count);
    demux->pf_demux = Demux;
    demux->pf_control = Control;
    return VLC_SUCCESS;

error:
    Close(obj);
    return VLC_EGENERIC;
}

static void Close(vlc_object_t *obj)
{
    demux_t *demux = (demux_t *)obj;
    demux_sys_t *sys = demux->p_sys;
    if (sys->shown != NULL)
        block_Release(sys->shown);
    apiApngClose(sys->handle);
    free(sys);
}
