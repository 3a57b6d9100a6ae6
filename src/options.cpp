// apiApngInitOptions and apiApngOpen: the options a host fills in, read as
// far as the host's build of the header knows them.
#include <cstddef>
#include <cstring>

#include "open.h"

namespace zoetra {
namespace {

// The options as hosts built against version 1.1's header have them, before
// `pixels`. Where `pixels` takes what was padding at the end (on 64-bit
// machines, and on 32-bit Windows) the two sizes are the same, and such a
// host's apiApngInitOptions left the padding zero: ZOETRA_PIXELS_FILE.
struct OptionsBeforePixels {
  uint32_t structSize;
  const char *path;
  const void *data;
  size_t dataSize;
  ApngReadCallback read;
  ApngSeekCallback seek;
  ApngSizeCallback size;
  void *streamContext;
  int64_t startTime;
  ApngStopCallback stopCallback;
  void *stopContext;
  ApngTraceCallback trace;
  void *traceContext;
  int64_t maxPixels;
  int32_t maxFrames;
  int64_t maxBytes;
  int32_t threads;
};
static_assert(offsetof(OptionsBeforePixels, threads) == offsetof(ApngOpenOptions, threads),
              "the earlier options are this header's up to threads");

// Every structSize a host built against this header or an earlier one may
// pass.
bool is_known_size(uint32_t size) {
  return size == sizeof(ApngOpenOptions) || size == sizeof(OptionsBeforePixels);
}

// The options hold `pixels`.
bool has_pixels(uint32_t size) {
  return size >= offsetof(ApngOpenOptions, pixels) + sizeof(ApngOpenOptions::pixels);
}

// Picks the one input the host set, judged by its pointers alone: dataSize without data, or seek
// without read, counts as no input.
int32_t read_input(const ApngOpenOptions &options, OpenRequest &request) {
  // Each comparison adds 0 or 1, so path and read together give 2 and are refused rather than one
  // silently winning.
  const int given =
      (options.path != nullptr) + (options.data != nullptr) + (options.read != nullptr);
  if (given == 0) return ZOETRA_OPEN_NO_INPUT;
  if (given > 1) return ZOETRA_OPEN_TWO_INPUTS;
  if (options.path != nullptr) {
    request.input = OpenRequest::InputKind::Path;
    request.path = options.path;
  } else if (options.data != nullptr) {
    request.input = OpenRequest::InputKind::Memory;
    request.data = options.data;
    request.dataSize = options.dataSize;
  } else {
    request.input = OpenRequest::InputKind::Stream;
    request.stream =
        StreamCallbacks{options.read, options.seek, options.size, options.streamContext};
  }
  return ZOETRA_OK;
}

// Negative limits are refused before the casts, which would turn a maxBytes of -1 into a huge
// unsigned limit. Zero is accepted, and for maxBytes means no limit.
int32_t read_limits(const ApngOpenOptions &options, OpenRequest &request) {
  if (options.maxPixels < 0) return ZOETRA_OPEN_BAD_MAX_PIXELS;
  if (options.maxFrames < 0) return ZOETRA_OPEN_BAD_MAX_FRAMES;
  if (options.maxBytes < 0) return ZOETRA_OPEN_BAD_MAX_BYTES;
  request.limits.pixels = static_cast<uint64_t>(options.maxPixels);
  request.limits.frames = static_cast<uint32_t>(options.maxFrames);
  request.maxBytes = static_cast<uint64_t>(options.maxBytes);
  // One host setting bounds two things: the handle's whole budget and the bytes the index allows
  // per frame.
  request.limits.bytesPerFrame = request.maxBytes;
  return ZOETRA_OK;
}

// Only negative counts are refused; 0 is passed on as it is.
int32_t read_threads(const ApngOpenOptions &options, OpenRequest &request) {
  if (options.threads < 0) return ZOETRA_OPEN_BAD_THREADS;
  request.threads = options.threads;
  return ZOETRA_OK;
}

int32_t read_pixels(const ApngOpenOptions &options, OpenRequest &request) {
  if (!has_pixels(options.structSize)) return ZOETRA_OK;
  switch (options.pixels) {
    case ZOETRA_PIXELS_FILE:
    case ZOETRA_PIXELS_RGBA:
    case ZOETRA_PIXELS_BGRA:
    case ZOETRA_PIXELS_RGBA_PREMULTIPLIED:
    case ZOETRA_PIXELS_BGRA_PREMULTIPLIED:
    case ZOETRA_PIXELS_RGBA16: request.pixels = options.pixels; return ZOETRA_OK;
    default: return ZOETRA_OPEN_BAD_PIXELS;
  }
}

}  // namespace
}  // namespace zoetra

extern "C" {

// The size is checked before anything is written, so memset can't run past the host's struct. No
// input is set, so apiApngOpen refuses the options until the host fills one in.
ZOETRA_API int32_t ZOETRA_CALL apiApngInitOptions(ApngOpenOptions *options, uint32_t structSize) {
  if (options == nullptr) return ZOETRA_OPTIONS_NULL;
  if (!zoetra::is_known_size(structSize)) return ZOETRA_OPTIONS_BAD_SIZE;
  std::memset(options, 0, structSize);
  options->structSize = structSize;
  options->maxPixels = ZOETRA_DEFAULT_MAX_PIXELS;
  options->maxFrames = ZOETRA_DEFAULT_MAX_FRAMES;
  options->maxBytes = ZOETRA_DEFAULT_MAX_BYTES;
  options->threads = 1;
  return ZOETRA_OK;
}

ZOETRA_API int32_t ZOETRA_CALL apiApngOpen(const ApngOpenOptions *options, ApngHandle **handle) {
  using namespace zoetra;
  if (handle != nullptr) *handle = nullptr;
  if (options == nullptr) return ZOETRA_OPEN_NULL_OPTIONS;
  if (!is_known_size(options->structSize)) return ZOETRA_OPEN_BAD_OPTIONS_SIZE;
  OpenRequest request;
  int32_t status = read_input(*options, request);
  if (status == ZOETRA_OK) status = read_limits(*options, request);
  if (status == ZOETRA_OK) status = read_threads(*options, request);
  if (status == ZOETRA_OK) status = read_pixels(*options, request);
  if (status != ZOETRA_OK) return status;
  if (handle == nullptr) return ZOETRA_OPEN_NULL_HANDLE;
  request.startTime = options->startTime;
  request.stopCallback = options->stopCallback;
  request.stopContext = options->stopContext;
  request.trace.sink = options->trace;
  request.trace.context = options->traceContext;
  return open(request, handle);
}

}  // extern "C"
