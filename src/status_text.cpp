// apiApngStatusText: one short English text for every status and result
// value, for hosts' messages.
#include "zoetra.h"

// Needs no handle and keeps no state. The texts are string literals, so the pointer stays valid
// for as long as the library is loaded and the host must not free it.
extern "C" ZOETRA_API const char *ZOETRA_CALL apiApngStatusText(int32_t status) {
  // Two statuses with the same value would not compile here, so a new one needs a number of its
  // own.
  switch (status) {
    // apiApngSeekFrame gives this even when restarting fails on a seekable input; the handle is
    // then marked failed and later reads report the error.
    case ZOETRA_OK: return "success";
    case ZOETRA_END: return "every frame was delivered";
    // apiApngSeekTime returns this when the callback gives anything but 0. Frames decoded up to
    // then are not undone, so the handle stands between its old position and the target.
    case ZOETRA_STOPPED: return "stopped by the host's callback";
    // Each function has a null-handle status of its own, so the number alone tells which call was
    // wrong.
    case ZOETRA_WIDTH_NULL_HANDLE: return "apiApngGetWidth: handle is null";
    case ZOETRA_HEIGHT_NULL_HANDLE: return "apiApngGetHeight: handle is null";
    case ZOETRA_PITCH_NULL_HANDLE: return "apiApngGetPitch: handle is null";
    case ZOETRA_FRAMES_NULL_HANDLE: return "apiApngGetFrames: handle is null";
    case ZOETRA_SEEK_NULL_HANDLE: return "apiApngSeekFrame: handle is null";
    case ZOETRA_BGRA_NULL_HANDLE: return "apiApngSetBGRAFormat: handle is null";
    case ZOETRA_READ_NULL_HANDLE: return "apiApngReadNextFrame: handle is null";
    case ZOETRA_READ_NULL_DEST: return "apiApngReadNextFrame: dest is null";
    case ZOETRA_READ_NULL_SIZE: return "apiApngReadNextFrame: destSize is null";
    // With a pitch of 400 and a height of 50, 20000 bytes are enough and 19999 are not.
    case ZOETRA_READ_SMALL_BUFFER:
      return "apiApngReadNextFrame: the buffer is smaller than pitch x height";
    case ZOETRA_READ_DECODE_ERROR: return "the file is damaged at this frame";
    case ZOETRA_CLOSE_NULL_HANDLE: return "apiApngClose: handle is null";
    case ZOETRA_LOOPS_NULL_HANDLE: return "apiApngGetLoopCount: handle is null";
    case ZOETRA_DURATION_NULL_HANDLE: return "apiApngGetDuration: handle is null";
    case ZOETRA_DELAY_NULL_HANDLE: return "apiApngGetFrameDelay: handle is null";
    case ZOETRA_DELAY_BAD_INDEX:
      return "apiApngGetFrameDelay: no such frame, or its delay is not known";
    case ZOETRA_SEEK_TIME_NULL_HANDLE: return "apiApngSeekTime: handle is null";
    // Also covers a restart or resume that could not be made, for instance when indexing a changed
    // file again fails.
    case ZOETRA_SEEK_TIME_DECODE_ERROR: return "the file is damaged before the seek position";
    case ZOETRA_VIEW_NULL_HANDLE: return "apiApngReadNextFrameView: handle is null";
    case ZOETRA_VIEW_NULL_PIXELS: return "apiApngReadNextFrameView: pixels is null";
    case ZOETRA_VIEW_DECODE_ERROR: return "the file is damaged at this frame";
    case ZOETRA_CHANGED_NULL_HANDLE: return "apiApngGetChangedRect: handle is null";
    case ZOETRA_CHANGED_NULL_X: return "apiApngGetChangedRect: x is null";
    case ZOETRA_CHANGED_NULL_Y: return "apiApngGetChangedRect: y is null";
    case ZOETRA_CHANGED_NULL_WIDTH: return "apiApngGetChangedRect: width is null";
    case ZOETRA_CHANGED_NULL_HEIGHT: return "apiApngGetChangedRect: height is null";
    // Both statuses mean the same to a host. A seek forgets the delivered picture even after
    // decoding frames on the way, so they can follow a successful seek.
    case ZOETRA_CHANGED_NO_FRAME:
    case ZOETRA_LAST_FRAME_NONE:
      return "no frame was delivered since opening, rewinding or seeking";
    case ZOETRA_COPY_CHANGED_NULL_HANDLE: return "apiApngSetCopyChangedOnly: handle is null";
    case ZOETRA_OPTIONS_NULL: return "apiApngInitOptions: options is null";
    case ZOETRA_OPTIONS_BAD_SIZE:
      // Adjacent literals are joined with nothing between them, so the space that ends the first
      // piece has to stay.
      return "apiApngInitOptions: structSize is not the size of any ApngOpenOptions this library "
             "knows";
    case ZOETRA_OPEN_NULL_OPTIONS: return "apiApngOpen: options is null";
    case ZOETRA_OPEN_BAD_OPTIONS_SIZE:
      return "apiApngOpen: the options' structSize is not one this library knows (fill them in "
             "with apiApngInitOptions)";
    // With the next status this asks for exactly one of path, data and read.
    case ZOETRA_OPEN_NO_INPUT: return "apiApngOpen: the options name no input (path, data or read)";
    case ZOETRA_OPEN_TWO_INPUTS: return "apiApngOpen: the options name more than one input";
    case ZOETRA_OPEN_BAD_MAX_PIXELS: return "apiApngOpen: maxPixels is negative";
    case ZOETRA_OPEN_BAD_MAX_FRAMES: return "apiApngOpen: maxFrames is negative";
    case ZOETRA_OPEN_BAD_MAX_BYTES: return "apiApngOpen: maxBytes is negative";
    case ZOETRA_OPEN_NULL_HANDLE: return "apiApngOpen: handle is null";
    // Texts about the input's content, unlike those about arguments, name no function.
    case ZOETRA_OPEN_FILE_MISSING: return "no such file";
    case ZOETRA_OPEN_FILE_UNREADABLE: return "the file cannot be read";
    case ZOETRA_OPEN_READ_FAILED: return "the host's stream could not be read";
    case ZOETRA_OPEN_SEEK_FAILED: return "the host's stream could not seek";
    case ZOETRA_OPEN_NOT_PNG: return "not a PNG file";
    case ZOETRA_OPEN_STILL_PNG:
      return "a still PNG, not an animation (no acTL before the image data)";
    case ZOETRA_OPEN_TRUNCATED: return "the file ends before its first frame";
    case ZOETRA_OPEN_HEADER_CHECKSUM:
      return "a header chunk (IHDR, PLTE, tRNS, acTL or the first fcTL) fails its checksum";
    case ZOETRA_OPEN_BAD_CHUNK_LENGTH:
      return "an IHDR, acTL, fcTL or fdAT chunk has the wrong length";
    case ZOETRA_OPEN_HEADER_INVALID: return "the PNG header is invalid";
    case ZOETRA_OPEN_ACTL_REPEATED: return "more than one acTL chunk";
    case ZOETRA_OPEN_ACTL_AFTER_IMAGE: return "the acTL chunk comes after the image data";
    // 2^31 - 1 is the largest int32_t, the type the API uses for frame numbers.
    case ZOETRA_OPEN_BAD_FRAME_COUNT: return "acTL declares no frames, or more than 2^31 - 1";
    // A play count of 0 is not an error: in APNG it means looping without end.
    case ZOETRA_OPEN_BAD_PLAY_COUNT: return "acTL's play count is over 2^31 - 1";
    case ZOETRA_OPEN_FRAME_COUNT_MISMATCH:
      return "the number of frame controls (fcTL) differs from acTL's frame count";
    case ZOETRA_OPEN_CHUNK_BEFORE_HEADER: return "an fcTL or fdAT chunk comes before IHDR";
    // Both chunk types share one count, for example fcTL 0, fcTL 1, fdAT 2, fdAT 3.
    case ZOETRA_OPEN_BAD_SEQUENCE: return "the fcTL and fdAT sequence numbers are out of order";
    case ZOETRA_OPEN_FRAME_WITHOUT_DATA: return "a frame control (fcTL) has no frame data after it";
    case ZOETRA_OPEN_DATA_WITHOUT_FRAME: return "frame data (fdAT) has no frame control before it";
    // On a canvas 100 wide, a frame at x 60 with width 50 would end at 110.
    case ZOETRA_OPEN_FRAME_OUTSIDE_CANVAS: return "a frame is empty or reaches outside the canvas";
    case ZOETRA_OPEN_BAD_DISPOSE_OP: return "a frame's dispose op is not 0, 1 or 2";
    case ZOETRA_OPEN_BAD_BLEND_OP: return "a frame's blend op is not 0 or 1";
    case ZOETRA_OPEN_FIRST_FRAME_NOT_CANVAS:
      // A control before the image data makes the default image the first frame, and that image
      // has the size of the canvas.
      return "the first frame's control comes before the image data but does not cover the canvas";
    case ZOETRA_OPEN_DEFAULT_IMAGE_DAMAGED:
      return "the default image before the animation is damaged";
    // A fixed bound, apart from the host's limits below: 16384 x 16384 pixels of 8 bytes make
    // 2,147,483,648, one byte too many.
    case ZOETRA_OPEN_PICTURE_TOO_LARGE: return "the picture is larger than 2,147,483,647 bytes";
    case ZOETRA_OPEN_OVER_PIXEL_LIMIT: return "the picture has more pixels than the limit allows";
    case ZOETRA_OPEN_OVER_FRAME_LIMIT: return "the file declares more frames than the limit allows";
    case ZOETRA_OPEN_OVER_BYTE_LIMIT: return "the file needs more memory than the limit allows";
    case ZOETRA_OPEN_OUT_OF_MEMORY: return "not enough memory";
    case ZOETRA_OPEN_START_PAST_END: return "the frames end before the start time";
    case ZOETRA_OPEN_START_DECODE_ERROR: return "a frame before the start time is damaged";
    case ZOETRA_PROBE_NULL_DATA: return "apiApngProbe: data is null";
    case ZOETRA_PIXEL_FORMAT_NULL_HANDLE: return "apiApngGetPixelFormat: handle is null";
    case ZOETRA_LAST_FRAME_NULL_HANDLE: return "apiApngGetLastFrame: handle is null";
    // Given only once a frame was read or the handle failed; before that, a rewind of such an
    // input has nothing to do and succeeds.
    case ZOETRA_SEEK_NOT_SEEKABLE: return "the input reads only forwards and cannot be rewound";
    // Such a seek still succeeds when the next frame to be read is the one on screen at that time.
    case ZOETRA_SEEK_TIME_NOT_SEEKABLE:
      return "the input reads only forwards and cannot seek to that time";
    // The busy statuses answer calls made while the handle is inside a host callback, such as a
    // seek made from the stop callback of apiApngSeekTime on the same handle.
    case ZOETRA_BGRA_BUSY:
      return "apiApngSetBGRAFormat: called from one of this handle's own callbacks";
    case ZOETRA_READ_BUSY:
      return "apiApngReadNextFrame: called from one of this handle's own callbacks";
    case ZOETRA_SEEK_BUSY:
      return "apiApngSeekFrame: called from one of this handle's own callbacks";
    case ZOETRA_CLOSE_BUSY: return "apiApngClose: called from one of this handle's own callbacks";
    case ZOETRA_SEEK_TIME_BUSY:
      return "apiApngSeekTime: called from one of this handle's own callbacks";
    case ZOETRA_VIEW_BUSY:
      return "apiApngReadNextFrameView: called from one of this handle's own callbacks";
    case ZOETRA_COPY_CHANGED_BUSY:
      return "apiApngSetCopyChangedOnly: called from one of this handle's own callbacks";
    // The count runs between frame controls, not over the whole stream. StreamIndex::refusal()
    // reports it ahead of any chunk rule that was broken.
    case ZOETRA_OPEN_STREAM_OVER_LIMIT:
      return "a stream without seek holds more bytes from one frame control to the next than the "
             "byte limit allows";
    // 0 leaves the number to the library and 1 means no workers. A larger number includes the
    // calling thread, so 4 asks for 3 workers.
    case ZOETRA_OPEN_BAD_THREADS: return "apiApngOpen: threads is negative";
    case ZOETRA_OPEN_BAD_PIXELS:
      return "apiApngOpen: pixels is not ZOETRA_PIXELS_FILE or a fixed layout (RGBA, BGRA, "
             "RGBA_PREMULTIPLIED, BGRA_PREMULTIPLIED, RGBA16)";
    case ZOETRA_BGRA_FIXED_PIXELS:
      return "apiApngSetBGRAFormat: the handle was opened in a fixed layout, which it keeps";
    case ZOETRA_FILE_FORMAT_NULL_HANDLE: return "apiApngGetFileFormat: handle is null";
    case ZOETRA_FILE_FORMAT_NULL_OUT: return "apiApngGetFileFormat: format is null";
    // A status added without a case here still compiles and gets the text below, so the two have
    // to be added together.
    default: break;
  }
  // Unknown numbers get a text as well, so the result is not null and a host can print it
  // unchecked.
  return "unknown status code";
}
