/*
 * Zoetra: frame-by-frame decoding of animated PNG (APNG) files.
 *
 * A host opens a file with apiApngLoad, reads its geometry, then calls
 * apiApngReadNextFrame until it returns ZOETRA_END; each call fills the
 * host's buffer with the whole picture as it stands after that frame.
 * apiApngSeekFrame rewinds for looping, apiApngClose releases the handle.
 *
 * Results: a query returns its value (never negative) or a negative status
 * code; an operation returns ZOETRA_OK or a status code. Every failing
 * argument check has a status code of its own; arguments are checked in
 * parameter order. No function throws. One handle must be used by one
 * thread at a time; different handles may be used on different threads.
 */
#ifndef ZOETRA_H
#define ZOETRA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define ZOETRA_CALL __stdcall
#  if defined(ZOETRA_BUILDING)
#    define ZOETRA_API __declspec(dllexport)
#  else
#    define ZOETRA_API __declspec(dllimport)
#  endif
#else
#  define ZOETRA_CALL
#  if defined(ZOETRA_BUILDING)
#    define ZOETRA_API __attribute__((visibility("default")))
#  else
#    define ZOETRA_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open file; hosts see only its address. */
typedef struct ApngHandle ApngHandle;

/* Polled while apiApngLoad skips to a start time; nonzero ends the skipping. */
typedef int32_t (ZOETRA_CALL *ApngStopCallback)(void *stopContext);

/* Results. Status codes are negative, their low 16 bits 0xFFF2. */
enum {
    ZOETRA_OK = 1,  /* success; a frame was delivered */
    ZOETRA_END = 0, /* apiApngReadNextFrame: every frame was delivered already */
    ZOETRA_STOPPED = 2, /* apiApngSeekTime: the stop callback ended the seek early */

    ZOETRA_WIDTH_NULL_HANDLE = -18808846,   /* 0xFEE0FFF2 */
    ZOETRA_HEIGHT_NULL_HANDLE = -19398670,  /* 0xFED7FFF2 */
    ZOETRA_PITCH_NULL_HANDLE = -19988494,   /* 0xFECEFFF2 */
    ZOETRA_FRAMES_NULL_HANDLE = -20578318,  /* 0xFEC5FFF2 */
    ZOETRA_SEEK_NULL_HANDLE = -21168142,    /* 0xFEBCFFF2 */
    ZOETRA_BGRA_NULL_HANDLE = -21954574,    /* 0xFEB0FFF2 */
    ZOETRA_READ_NULL_HANDLE = -23068686,    /* 0xFE9FFFF2 */
    ZOETRA_READ_NULL_DEST = -23199758,      /* 0xFE9DFFF2 */
    ZOETRA_READ_NULL_SIZE = -23330830,      /* 0xFE9BFFF2 */
    ZOETRA_READ_SMALL_BUFFER = -23461902,   /* 0xFE99FFF2: capacity < pitch x height */
    ZOETRA_READ_DECODE_ERROR = -24379406,   /* 0xFE8BFFF2: the file is damaged here */
    ZOETRA_CLOSE_NULL_HANDLE = -28442638,   /* 0xFE4DFFF2 */
    ZOETRA_LOOPS_NULL_HANDLE = -29294606,       /* 0xFE40FFF2 */
    ZOETRA_DURATION_NULL_HANDLE = -29425678,    /* 0xFE3EFFF2 */
    ZOETRA_DELAY_NULL_HANDLE = -29556750,       /* 0xFE3CFFF2 */
    ZOETRA_DELAY_BAD_INDEX = -29687822,         /* 0xFE3AFFF2: index < 0 or >= the frame count */
    ZOETRA_SEEK_TIME_NULL_HANDLE = -29818894,   /* 0xFE38FFF2 */
    ZOETRA_SEEK_TIME_DECODE_ERROR = -29949966,  /* 0xFE36FFF2: a frame on the way is damaged */
    ZOETRA_VIEW_NULL_HANDLE = -30343182,          /* 0xFE30FFF2 */
    ZOETRA_VIEW_NULL_PIXELS = -30474254,          /* 0xFE2EFFF2 */
    ZOETRA_VIEW_DECODE_ERROR = -30605326,         /* 0xFE2CFFF2: the file is damaged here */
    ZOETRA_CHANGED_NULL_HANDLE = -30736398,       /* 0xFE2AFFF2 */
    ZOETRA_CHANGED_NULL_X = -30867470,            /* 0xFE28FFF2 */
    ZOETRA_CHANGED_NULL_Y = -30998542,            /* 0xFE26FFF2 */
    ZOETRA_CHANGED_NULL_WIDTH = -31129614,        /* 0xFE24FFF2 */
    ZOETRA_CHANGED_NULL_HEIGHT = -31260686,       /* 0xFE22FFF2 */
    ZOETRA_CHANGED_NO_FRAME = -31391758,          /* 0xFE20FFF2: none delivered since open, rewind or seek */
    ZOETRA_COPY_CHANGED_NULL_HANDLE = -31522830   /* 0xFE1EFFF2 */
};

/*
 * Opens an APNG file. Returns null for a missing file, a file that is not
 * PNG, a still PNG (no animation control chunk), a damaged header, animation
 * chunks that break the APNG layout rules, or a picture too large to hold. A
 * file that merely ends early opens; its frames before the cut play. With startTime > 0, frames are decoded and
 * skipped until their time stamp (88,000 us a frame) reaches startTime,
 * polling stopCallback (if not null) before each frame; null when the frames
 * run out or fail first.
 */
ZOETRA_API ApngHandle *ZOETRA_CALL apiApngLoad(const char *path, int64_t startTime,
                                               void *stopContext,
                                               ApngStopCallback stopCallback);

ZOETRA_API int32_t ZOETRA_CALL apiApngGetWidth(const ApngHandle *handle);
ZOETRA_API int32_t ZOETRA_CALL apiApngGetHeight(const ApngHandle *handle);
/* Bytes per row of the delivered picture: width x channels, no padding. */
ZOETRA_API int32_t ZOETRA_CALL apiApngGetPitch(const ApngHandle *handle);
/* Number of animation frames the host will receive. */
ZOETRA_API int32_t ZOETRA_CALL apiApngGetFrames(const ApngHandle *handle);

/* Delivers later frames with red and blue exchanged (B,G,R,A; B,G,R). */
ZOETRA_API int32_t ZOETRA_CALL apiApngSetBGRAFormat(ApngHandle *handle);

/*
 * Decodes the next frame and copies the whole picture (pitch x height bytes)
 * to dest. *destSize holds the capacity on entry and the bytes written after
 * a delivered frame. *pts (when pts is not null) receives the time stamp in
 * microseconds: frames x frameDuration when frameDuration > 0, otherwise the
 * sum of the file's delays of every frame so far. Returns ZOETRA_OK,
 * ZOETRA_END (with the last time stamp at *pts) or a status code.
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngReadNextFrame(ApngHandle *handle, uint8_t *dest,
                                                    int32_t *destSize, int64_t *pts,
                                                    int64_t frameDuration);

/* Rewinds to the first frame, for looping. */
ZOETRA_API int32_t ZOETRA_CALL apiApngSeekFrame(ApngHandle *handle);

/* 88,000 us x the frame count of a file that opens and whose first frame decodes; else 0. */
ZOETRA_API int64_t ZOETRA_CALL apiApngGetTotalTime(const char *path);

ZOETRA_API int32_t ZOETRA_CALL apiApngClose(ApngHandle *handle);

/*
 * The file's own timeline. The calls below use the file's delays, never the
 * nominal 88,000 us a frame of apiApngLoad's start time and apiApngGetTotalTime.
 */

/*
 * Opens an APNG file held in memory: everything apiApngLoad does, with the
 * same results, reading the host's bytes. Nothing is copied: the bytes must
 * stay in place and unchanged until apiApngClose. Null for null data.
 */
ZOETRA_API ApngHandle *ZOETRA_CALL apiApngLoadMemory(const void *data, size_t size,
                                                     int64_t startTime, void *stopContext,
                                                     ApngStopCallback stopCallback);

/* How many times the animation plays; 0 = forever. */
ZOETRA_API int32_t ZOETRA_CALL apiApngGetLoopCount(const ApngHandle *handle);

/*
 * The sum of every animation frame's delay in microseconds: the time stamp
 * the last frame gets when frameDuration is 0. Known at open. A file cut
 * short counts the frames whose control chunk it holds.
 */
ZOETRA_API int64_t ZOETRA_CALL apiApngGetDuration(const ApngHandle *handle);

/*
 * Frame index's delay in microseconds (0-based, delivered frames only).
 * ZOETRA_DELAY_BAD_INDEX also for a frame whose control chunk lies past the
 * end of a file cut short.
 */
ZOETRA_API int64_t ZOETRA_CALL apiApngGetFrameDelay(const ApngHandle *handle, int32_t index);

/*
 * Positions the handle so that the next apiApngReadNextFrame delivers the
 * frame on screen at `time` microseconds (a frame is on screen from the sum
 * of the delays before it up to its own time stamp). time <= 0 is the first
 * frame; time >= the duration leaves every frame delivered. stopCallback (if
 * not null) is polled before each frame decoded on the way; each writes its
 * trace line. Returns ZOETRA_OK, ZOETRA_STOPPED (positioned after the frames
 * decoded so far) or a status code (the handle then fails as after a read
 * error). After a seek past the end, ZOETRA_END reports the duration.
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngSeekTime(ApngHandle *handle, int64_t time,
                                               void *stopContext,
                                               ApngStopCallback stopCallback);

/*
 * Frames without a copy, and what changed between them.
 */

/*
 * Decodes the next frame exactly as apiApngReadNextFrame does (same results,
 * time stamps, trace line, B,G,R,A setting and failure rules) but copies
 * nothing: *pixels receives the library's own picture, pitch x height bytes
 * in the delivered layout, read-only and valid until the next call that
 * takes the handle. *pixels is null unless the result is ZOETRA_OK.
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngReadNextFrameView(ApngHandle *handle, const uint8_t **pixels,
                                                        int64_t *pts, int64_t frameDuration);

/*
 * The rectangle, in pixels, outside of which the picture of the last
 * delivered frame (by either read) equals the picture delivered before it:
 * the previous frame's disposal and this frame's rectangle; the whole canvas
 * for the first frame after opening, a rewind, a seek, or
 * apiApngSetBGRAFormat. ZOETRA_CHANGED_NO_FRAME while no frame was delivered
 * since opening, the last rewind or seek.
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngGetChangedRect(const ApngHandle *handle, int32_t *x,
                                                     int32_t *y, int32_t *width, int32_t *height);

/*
 * enabled != 0: apiApngReadNextFrame copies only the changed rectangle when
 * dest is the buffer that the previous frame was copied to. The host
 * promises that the buffer still holds, unchanged, what that read left in
 * it. Any other buffer, and the first frame after a view read, a rewind, a
 * seek or apiApngSetBGRAFormat, is copied whole. enabled = 0 copies every picture whole again.
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngSetCopyChangedOnly(ApngHandle *handle, int32_t enabled);

#ifdef __cplusplus
}
#endif

#endif /* ZOETRA_H */
