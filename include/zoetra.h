/*
 * Zoetra: frame-by-frame decoding of animated PNG (APNG) files.
 *
 * A host fills ApngOpenOptions (apiApngInitOptions, then a path, bytes in
 * memory or its own stream) and opens with apiApngOpen, reads the geometry,
 * then calls apiApngReadNextFrame (a copy) or apiApngReadNextFrameView (the
 * library's own picture) until ZOETRA_END; each delivers the whole picture
 * as it stands after that frame. apiApngSeekTime and apiApngSeekFrame move
 * on the file's timeline, apiApngClose releases the handle.
 *
 * Results: a query returns its value (never negative) or a negative status
 * code; an operation returns ZOETRA_OK or a status code. Every failing
 * argument check has a status code of its own; arguments are checked in
 * parameter order; apiApngStatusText names every code. No function throws.
 * One handle must be used by one thread at a time; different handles may be
 * used on different threads. A handle's callbacks run inside the calls on
 * it, on the calling thread; from them, calls that would change that same
 * handle are refused (its ..._BUSY codes).
 */
#ifndef ZOETRA_H
#define ZOETRA_H

#include <stddef.h>
#include <stdint.h>

/* The version of this header; apiApngGetVersion tells the loaded library's. */
#define ZOETRA_VERSION_MAJOR 1
#define ZOETRA_VERSION_MINOR 2
#define ZOETRA_VERSION_PATCH 0
#define ZOETRA_VERSION_STRING "1.2.0"
/* MAJOR x 10000 + MINOR x 100 + PATCH */
#define ZOETRA_VERSION_NUMBER 10200

#if defined(_WIN32)
#define ZOETRA_CALL __stdcall
#if defined(ZOETRA_BUILDING)
#define ZOETRA_API __declspec(dllexport)
#else
#define ZOETRA_API __declspec(dllimport)
#endif
#else
#define ZOETRA_CALL
#if defined(ZOETRA_BUILDING)
#define ZOETRA_API __attribute__((visibility("default")))
#else
#define ZOETRA_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open file; hosts see only its address. */
typedef struct ApngHandle ApngHandle;

/* Polled while apiApngLoad skips to a start time; nonzero ends the skipping. */
typedef int32_t(ZOETRA_CALL *ApngStopCallback)(void *stopContext);

/* Results. Status codes are negative, their low 16 bits 0xFFF2. */
enum {
  ZOETRA_OK = 1,      /* success; a frame was delivered */
  ZOETRA_END = 0,     /* apiApngReadNextFrame: every frame was delivered already */
  ZOETRA_STOPPED = 2, /* apiApngSeekTime: the stop callback ended the seek early */

  ZOETRA_WIDTH_NULL_HANDLE = -18808846,           /* 0xFEE0FFF2 */
  ZOETRA_HEIGHT_NULL_HANDLE = -19398670,          /* 0xFED7FFF2 */
  ZOETRA_PITCH_NULL_HANDLE = -19988494,           /* 0xFECEFFF2 */
  ZOETRA_FRAMES_NULL_HANDLE = -20578318,          /* 0xFEC5FFF2 */
  ZOETRA_SEEK_NULL_HANDLE = -21168142,            /* 0xFEBCFFF2 */
  ZOETRA_BGRA_NULL_HANDLE = -21954574,            /* 0xFEB0FFF2 */
  ZOETRA_READ_NULL_HANDLE = -23068686,            /* 0xFE9FFFF2 */
  ZOETRA_READ_NULL_DEST = -23199758,              /* 0xFE9DFFF2 */
  ZOETRA_READ_NULL_SIZE = -23330830,              /* 0xFE9BFFF2 */
  ZOETRA_READ_SMALL_BUFFER = -23461902,           /* 0xFE99FFF2: capacity < pitch x height */
  ZOETRA_READ_DECODE_ERROR = -24379406,           /* 0xFE8BFFF2: the file is damaged here */
  ZOETRA_CLOSE_NULL_HANDLE = -28442638,           /* 0xFE4DFFF2 */
  ZOETRA_LOOPS_NULL_HANDLE = -29294606,           /* 0xFE40FFF2 */
  ZOETRA_DURATION_NULL_HANDLE = -29425678,        /* 0xFE3EFFF2 */
  ZOETRA_DELAY_NULL_HANDLE = -29556750,           /* 0xFE3CFFF2 */
  ZOETRA_DELAY_BAD_INDEX = -29687822,             /* 0xFE3AFFF2: no such frame */
  ZOETRA_SEEK_TIME_NULL_HANDLE = -29818894,       /* 0xFE38FFF2 */
  ZOETRA_SEEK_TIME_DECODE_ERROR = -29949966,      /* 0xFE36FFF2: a frame on the way fails */
  ZOETRA_VIEW_NULL_HANDLE = -30343182,            /* 0xFE30FFF2 */
  ZOETRA_VIEW_NULL_PIXELS = -30474254,            /* 0xFE2EFFF2 */
  ZOETRA_VIEW_DECODE_ERROR = -30605326,           /* 0xFE2CFFF2: the file is damaged here */
  ZOETRA_CHANGED_NULL_HANDLE = -30736398,         /* 0xFE2AFFF2 */
  ZOETRA_CHANGED_NULL_X = -30867470,              /* 0xFE28FFF2 */
  ZOETRA_CHANGED_NULL_Y = -30998542,              /* 0xFE26FFF2 */
  ZOETRA_CHANGED_NULL_WIDTH = -31129614,          /* 0xFE24FFF2 */
  ZOETRA_CHANGED_NULL_HEIGHT = -31260686,         /* 0xFE22FFF2 */
  ZOETRA_CHANGED_NO_FRAME = -31391758,            /* 0xFE20FFF2: none since open, rewind, seek */
  ZOETRA_COPY_CHANGED_NULL_HANDLE = -31522830,    /* 0xFE1EFFF2 */
  ZOETRA_OPTIONS_NULL = -31653902,                /* 0xFE1CFFF2 */
  ZOETRA_OPTIONS_BAD_SIZE = -31784974,            /* 0xFE1AFFF2: an unknown structSize */
  ZOETRA_OPEN_NULL_OPTIONS = -31916046,           /* 0xFE18FFF2 */
  ZOETRA_OPEN_BAD_OPTIONS_SIZE = -32047118,       /* 0xFE16FFF2 */
  ZOETRA_OPEN_NO_INPUT = -32178190,               /* 0xFE14FFF2: no path, data or read */
  ZOETRA_OPEN_TWO_INPUTS = -32309262,             /* 0xFE12FFF2: more than one of them */
  ZOETRA_OPEN_BAD_MAX_PIXELS = -32440334,         /* 0xFE10FFF2: negative */
  ZOETRA_OPEN_BAD_MAX_FRAMES = -32571406,         /* 0xFE0EFFF2: negative */
  ZOETRA_OPEN_BAD_MAX_BYTES = -32702478,          /* 0xFE0CFFF2: negative */
  ZOETRA_OPEN_NULL_HANDLE = -32833550,            /* 0xFE0AFFF2 */
  ZOETRA_OPEN_FILE_MISSING = -32964622,           /* 0xFE08FFF2 */
  ZOETRA_OPEN_FILE_UNREADABLE = -33095694,        /* 0xFE06FFF2 */
  ZOETRA_OPEN_READ_FAILED = -33226766,            /* 0xFE04FFF2: the host's read failed */
  ZOETRA_OPEN_SEEK_FAILED = -33357838,            /* 0xFE02FFF2: the host's seek failed */
  ZOETRA_OPEN_NOT_PNG = -33488910,                /* 0xFE00FFF2 */
  ZOETRA_OPEN_STILL_PNG = -33619982,              /* 0xFDFEFFF2: no acTL before IDAT */
  ZOETRA_OPEN_TRUNCATED = -33751054,              /* 0xFDFCFFF2: ends before a frame */
  ZOETRA_OPEN_HEADER_CHECKSUM = -33882126,        /* 0xFDFAFFF2 */
  ZOETRA_OPEN_BAD_CHUNK_LENGTH = -34013198,       /* 0xFDF8FFF2 */
  ZOETRA_OPEN_HEADER_INVALID = -34144270,         /* 0xFDF6FFF2 */
  ZOETRA_OPEN_ACTL_REPEATED = -34275342,          /* 0xFDF4FFF2 */
  ZOETRA_OPEN_ACTL_AFTER_IMAGE = -34406414,       /* 0xFDF2FFF2 */
  ZOETRA_OPEN_BAD_FRAME_COUNT = -34537486,        /* 0xFDF0FFF2 */
  ZOETRA_OPEN_BAD_PLAY_COUNT = -34668558,         /* 0xFDEEFFF2 */
  ZOETRA_OPEN_FRAME_COUNT_MISMATCH = -34799630,   /* 0xFDECFFF2 */
  ZOETRA_OPEN_CHUNK_BEFORE_HEADER = -34930702,    /* 0xFDEAFFF2 */
  ZOETRA_OPEN_BAD_SEQUENCE = -35061774,           /* 0xFDE8FFF2 */
  ZOETRA_OPEN_FRAME_WITHOUT_DATA = -35192846,     /* 0xFDE6FFF2 */
  ZOETRA_OPEN_DATA_WITHOUT_FRAME = -35323918,     /* 0xFDE4FFF2 */
  ZOETRA_OPEN_FRAME_OUTSIDE_CANVAS = -35454990,   /* 0xFDE2FFF2 */
  ZOETRA_OPEN_BAD_DISPOSE_OP = -35586062,         /* 0xFDE0FFF2 */
  ZOETRA_OPEN_BAD_BLEND_OP = -35717134,           /* 0xFDDEFFF2 */
  ZOETRA_OPEN_FIRST_FRAME_NOT_CANVAS = -35848206, /* 0xFDDCFFF2 */
  ZOETRA_OPEN_DEFAULT_IMAGE_DAMAGED = -35979278,  /* 0xFDDAFFF2 */
  ZOETRA_OPEN_PICTURE_TOO_LARGE = -36110350,      /* 0xFDD8FFF2: over 2^31 - 1 bytes */
  ZOETRA_OPEN_OVER_PIXEL_LIMIT = -36241422,       /* 0xFDD6FFF2 */
  ZOETRA_OPEN_OVER_FRAME_LIMIT = -36372494,       /* 0xFDD4FFF2 */
  ZOETRA_OPEN_OVER_BYTE_LIMIT = -36503566,        /* 0xFDD2FFF2 */
  ZOETRA_OPEN_OUT_OF_MEMORY = -36634638,          /* 0xFDD0FFF2 */
  ZOETRA_OPEN_START_PAST_END = -36765710,         /* 0xFDCEFFF2: frames end first */
  ZOETRA_OPEN_START_DECODE_ERROR = -36896782,     /* 0xFDCCFFF2: a frame before it fails */
  ZOETRA_PROBE_NULL_DATA = -37027854,             /* 0xFDCAFFF2 */
  ZOETRA_PIXEL_FORMAT_NULL_HANDLE = -37158926,    /* 0xFDC8FFF2 */
  ZOETRA_LAST_FRAME_NULL_HANDLE = -37289998,      /* 0xFDC6FFF2 */
  ZOETRA_LAST_FRAME_NONE = -37421070,             /* 0xFDC4FFF2: none since open, rewind, seek */
  ZOETRA_SEEK_NOT_SEEKABLE = -37552142,           /* 0xFDC2FFF2: a stream without seek */
  ZOETRA_SEEK_TIME_NOT_SEEKABLE = -37683214,      /* 0xFDC0FFF2: a stream without seek */
  ZOETRA_BGRA_BUSY = -37814286,                   /* 0xFDBEFFF2: from its own callback */
  ZOETRA_READ_BUSY = -37945358,                   /* 0xFDBCFFF2 */
  ZOETRA_SEEK_BUSY = -38076430,                   /* 0xFDBAFFF2 */
  ZOETRA_CLOSE_BUSY = -38207502,                  /* 0xFDB8FFF2 */
  ZOETRA_SEEK_TIME_BUSY = -38338574,              /* 0xFDB6FFF2 */
  ZOETRA_VIEW_BUSY = -38469646,                   /* 0xFDB4FFF2 */
  ZOETRA_COPY_CHANGED_BUSY = -38600718,           /* 0xFDB2FFF2 */
  ZOETRA_OPEN_STREAM_OVER_LIMIT = -38731790,      /* 0xFDB0FFF2: endless chunks without seek */
  ZOETRA_OPEN_BAD_THREADS = -38862862,            /* 0xFDAEFFF2: threads < 0 */
  ZOETRA_OPEN_BAD_PIXELS = -38993934,             /* 0xFDACFFF2: not a layout to open with */
  ZOETRA_BGRA_FIXED_PIXELS = -39125006,           /* 0xFDAAFFF2: opened in a fixed layout */
  ZOETRA_FILE_FORMAT_NULL_HANDLE = -39256078,     /* 0xFDA8FFF2 */
  ZOETRA_FILE_FORMAT_NULL_OUT = -39387150         /* 0xFDA6FFF2 */
};

/*
 * Opens an APNG file. Returns null for a missing file, a file that is not
 * PNG, a still PNG (no animation control chunk), a damaged header, animation
 * chunks that break the APNG layout rules, or a picture too large to hold. A
 * file that merely ends early opens; its frames before the cut play. With
 * startTime > 0, frames are decoded and skipped until their time stamp
 * (88,000 us a frame) reaches startTime, polling stopCallback (if not null)
 * before each frame; null when the frames run out or fail first. Trace lines
 * go to standard output, libpng's texts to standard error, and no limits
 * apply but the 2,147,483,647 bytes of a picture: apiApngOpen is the open
 * for hosts.
 */
ZOETRA_API ApngHandle *ZOETRA_CALL apiApngLoad(const char *path, int64_t startTime,
                                               void *stopContext, ApngStopCallback stopCallback);

ZOETRA_API int32_t ZOETRA_CALL apiApngGetWidth(const ApngHandle *handle);
ZOETRA_API int32_t ZOETRA_CALL apiApngGetHeight(const ApngHandle *handle);
/* Bytes per row of the delivered picture: width x bytes a pixel, no padding. */
ZOETRA_API int32_t ZOETRA_CALL apiApngGetPitch(const ApngHandle *handle);
/* Number of animation frames the host will receive. */
ZOETRA_API int32_t ZOETRA_CALL apiApngGetFrames(const ApngHandle *handle);

/* Delivers later frames with red and blue exchanged (B,G,R,A; B,G,R): in the
 * file's own layout only, else ZOETRA_BGRA_FIXED_PIXELS. */
ZOETRA_API int32_t ZOETRA_CALL apiApngSetBGRAFormat(ApngHandle *handle);

/*
 * Decodes the next frame and copies the whole picture (pitch x height bytes)
 * to dest. *destSize holds the capacity on entry and the bytes written after
 * a delivered frame. *pts (when pts is not null) receives the time stamp in
 * microseconds: frames x frameDuration when frameDuration > 0, otherwise the
 * sum of the file's delays of every frame so far. Returns ZOETRA_OK,
 * ZOETRA_END or a status code. At ZOETRA_END *pts receives where the last
 * frame ends on this read's timeline: frames x frameDuration when
 * frameDuration > 0, otherwise the duration (apiApngGetDuration), however
 * the frames went by (read, skipped to a start time, or passed by a seek).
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
 * error).
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngSeekTime(ApngHandle *handle, int64_t time, void *stopContext,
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
 * apiApngSetBGRAFormat on a picture of three or four channels (a grey
 * picture has nothing to exchange). ZOETRA_CHANGED_NO_FRAME while no frame was delivered
 * since opening, the last rewind or seek.
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngGetChangedRect(const ApngHandle *handle, int32_t *x,
                                                     int32_t *y, int32_t *width, int32_t *height);

/*
 * enabled != 0: apiApngReadNextFrame copies only the changed rectangle when
 * dest is the buffer that the previous frame was copied to. The host
 * promises that the buffer still holds, unchanged, what that read left in
 * it. Any other buffer, and the first frame after a view read, a rewind, a
 * seek or apiApngSetBGRAFormat (three or four channels), is copied whole. enabled = 0 copies every
 * picture whole again.
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngSetCopyChangedOnly(ApngHandle *handle, int32_t enabled);

/*
 * Opening with options: any input (a path, the host's memory or the host's
 * own stream), a trace sink, resource limits. Every host should open this
 * way; apiApngLoad and apiApngLoadMemory are apiApngOpen with a path or
 * memory, no limits of the library's own and trace lines on standard output.
 */

/*
 * The host's stream. read stores up to `bytes` bytes at dest and returns how
 * many (fewer is fine: the library asks again), 0 at the end of the stream,
 * or a negative value when the stream fails. seek moves the stream to
 * `offset` bytes from its start and returns 0, or a negative value when it
 * cannot. size returns the stream's length in bytes, or a negative value
 * when it is not known.
 */
typedef int32_t(ZOETRA_CALL *ApngReadCallback)(void *streamContext, uint8_t *dest, int32_t bytes);
typedef int32_t(ZOETRA_CALL *ApngSeekCallback)(void *streamContext, int64_t offset);
typedef int64_t(ZOETRA_CALL *ApngSizeCallback)(void *streamContext);

/* What a trace line is. */
enum {
  ZOETRA_TRACE_FRAME = 1,       /* a frame was decoded: "  apiApngReadNextFrame  pts = <us> " */
  ZOETRA_TRACE_SKIPPED = 2,     /* a frame skipped on the way to startTime fell short of it */
  ZOETRA_TRACE_PNG_WARNING = 3, /* libpng's own warning text */
  ZOETRA_TRACE_PNG_ERROR = 4    /* libpng's own error text; the call then fails */
};

/*
 * Receives every line the library writes, without its line end, in the
 * order written, on the thread of the call that writes it. The text is
 * valid during the call only. It must not call the library on the same
 * handle.
 */
typedef void(ZOETRA_CALL *ApngTraceCallback)(void *traceContext, int32_t kind, const char *text);

/* The limits apiApngInitOptions sets: a desktop host's defaults. */
#define ZOETRA_DEFAULT_MAX_PIXELS 67108864 /* 8192 x 8192 */
#define ZOETRA_DEFAULT_MAX_FRAMES 100000
#define ZOETRA_DEFAULT_MAX_BYTES 1073741824 /* 1 GiB */

typedef struct ApngOpenOptions {
  /* sizeof(ApngOpenOptions) as the host was built: set by apiApngInitOptions. */
  uint32_t structSize;

  /* The input: exactly one of path, data (dataSize bytes, kept in place
   * and unchanged by the host until apiApngClose) or read. */
  const char *path;
  const void *data;
  size_t dataSize;
  ApngReadCallback read;
  ApngSeekCallback seek; /* optional; without it the stream is read once, forwards */
  ApngSizeCallback size; /* optional */
  void *streamContext;

  /* apiApngLoad's start time (88,000 us a frame) and stop callback. */
  int64_t startTime;
  ApngStopCallback stopCallback;
  void *stopContext;

  /* Null: the handle writes no trace lines, and libpng's texts go nowhere. */
  ApngTraceCallback trace;
  void *traceContext;

  /* Refused at open when exceeded; 0 sets no limit of the library's own. */
  int64_t maxPixels; /* canvas width x height */
  int32_t maxFrames; /* frames acTL declares */
  int64_t maxBytes;  /* memory the handle holds: pictures, buffers, frame index, libpng's */

  /* Threads decoding the frames: 1, the default, decodes on the calling
   * thread alone; N > 1 adds N - 1 workers that decode frames ahead while
   * the calling thread composes them in order; 0 chooses from the cores the
   * process may run on and the frames' size. Results are the same in every
   * case. A host's stream (read) is decoded on the calling thread alone. */
  int32_t threads;

  /* The layout of the delivered pictures: ZOETRA_PIXELS_FILE, the default,
   * follows the file; ZOETRA_PIXELS_RGBA, _BGRA, _RGBA_PREMULTIPLIED,
   * _BGRA_PREMULTIPLIED or _RGBA16 give every file that layout. */
  int32_t pixels;
} ApngOpenOptions;

/*
 * Fills the options with the defaults: no input, start time 0, no stop
 * callback, no trace sink, the ZOETRA_DEFAULT_MAX_ limits, one thread, the
 * file's own layout. structSize is sizeof(ApngOpenOptions) as the host sees
 * it.
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngInitOptions(ApngOpenOptions *options, uint32_t structSize);

/*
 * Opens the input the options name. Returns ZOETRA_OK with the handle at
 * *handle, or the status code that says why the file was refused (*handle
 * then null). Lines go to options->trace only.
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngOpen(const ApngOpenOptions *options, ApngHandle **handle);

/* A short English text for any status or result value; never null. */
ZOETRA_API const char *ZOETRA_CALL apiApngStatusText(int32_t status);

/* The loaded library's ZOETRA_VERSION_NUMBER. */
ZOETRA_API int32_t ZOETRA_CALL apiApngGetVersion(void);

/* What apiApngProbe tells of the first bytes of a file. */
enum {
  ZOETRA_PROBE_UNDECIDED = 0, /* the bytes end before it can be told */
  ZOETRA_PROBE_ANIMATED = 1,  /* a PNG with acTL before its first IDAT */
  ZOETRA_PROBE_STILL = 2,     /* a PNG whose image data comes first */
  ZOETRA_PROBE_NOT_PNG = 3
};

/*
 * Whether `size` bytes from the start of a file begin an animated PNG, for
 * hosts choosing a decoder (typefinders, demuxer probes, loaders). Chunks
 * are walked by their lengths only; nothing is checked or kept.
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngProbe(const void *data, size_t size);

/*
 * Pixel layouts. The file's own layout (ZOETRA_PIXELS_FILE at open) is one
 * of GRAY to RGBA, or BGR and BGRA after apiApngSetBGRAFormat: 8 bits a
 * sample, grey below 8 bits unscaled, alpha only where the file has it. The
 * fixed layouts RGBA to RGBA16, chosen at open, are the same for every file:
 * grey scaled to the full range, palettes and tRNS expanded, alpha 0 where
 * the canvas is transparent.
 */
enum {
  ZOETRA_PIXELS_FILE = 0,               /* options only: the file's own layout */
  ZOETRA_PIXELS_GRAY = 1,               /* 1 byte a pixel */
  ZOETRA_PIXELS_GRAY_ALPHA = 2,         /* 2 */
  ZOETRA_PIXELS_RGB = 3,                /* 3 */
  ZOETRA_PIXELS_RGBA = 4,               /* 4; also a fixed layout */
  ZOETRA_PIXELS_BGR = 5,                /* 3, after apiApngSetBGRAFormat */
  ZOETRA_PIXELS_BGRA = 6,               /* 4, after apiApngSetBGRAFormat; also a fixed layout */
  ZOETRA_PIXELS_RGBA_PREMULTIPLIED = 7, /* 4: R, G, B premultiplied by alpha */
  ZOETRA_PIXELS_BGRA_PREMULTIPLIED = 8, /* 4: the same in B, G, R, A order */
  ZOETRA_PIXELS_RGBA16 = 9              /* 8: 16-bit samples in the machine's byte order */
};
ZOETRA_API int32_t ZOETRA_CALL apiApngGetPixelFormat(const ApngHandle *handle);

/* What the file itself holds, from its header chunks: known at open, the same
 * in every layout. */
typedef struct ApngFileFormat {
  int32_t colorType;    /* IHDR colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA */
  int32_t bitDepth;     /* IHDR bit depth: 1, 2, 4, 8 or 16 */
  int32_t transparency; /* 1: an alpha channel or a tRNS chunk; else 0 */
  int32_t interlaced;   /* 1: Adam7; else 0 */
} ApngFileFormat;
ZOETRA_API int32_t ZOETRA_CALL apiApngGetFileFormat(const ApngHandle *handle,
                                                    ApngFileFormat *format);

/*
 * The frame last delivered (by either read): its index (0-based) at *index
 * and its start on the file's own timeline (the sum of the delays before it,
 * microseconds) at *startTime; either pointer may be null.
 * ZOETRA_LAST_FRAME_NONE while no frame was delivered since opening, the
 * last rewind or seek.
 */
ZOETRA_API int32_t ZOETRA_CALL apiApngGetLastFrame(const ApngHandle *handle, int32_t *index,
                                                   int64_t *startTime);

#ifdef __cplusplus
}
#endif

#endif /* ZOETRA_H */
