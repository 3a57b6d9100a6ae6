// Opening: apiApngOpen, and apiApngLoad and apiApngLoadMemory on top of it.
#include "open.h"

#include <utility>

#include "handle.h"
#include "preroll.h"
#include "resume_points.h"
#include "threads.h"

namespace zoetra {
namespace {

// The deleter lets an early return in open free a half-opened handle, with whatever it has
// acquired by then.
struct HandleDelete {
  void operator()(ApngHandle *handle) const noexcept { delete handle; }
};
using OwnedHandle = std::unique_ptr<ApngHandle, HandleDelete>;

// Memory input reports no failure here, while a path or stream returns its own status. A kind that
// matches no case ends as ZOETRA_OPEN_NO_INPUT.
int32_t open_input(ApngHandle &handle, const OpenRequest &request) {
  switch (request.input) {
    case OpenRequest::InputKind::Path: return handle.input.open_file(request.path, handle.budget);
    case OpenRequest::InputKind::Memory:
      handle.input.open_memory(static_cast<const uint8_t *>(request.data), request.dataSize);
      return ZOETRA_OK;
    case OpenRequest::InputKind::Stream:
      return handle.input.open_stream(request.stream, handle.budget);
  }
  return ZOETRA_OPEN_NO_INPUT;
}

// Everything after the input is open: the frame index (walked now, or as
// libpng reads a stream that reads only forwards), libpng's reader, the
// pictures, the default image, the workers and the pre-roll to the start
// time.
int32_t open_handle(ApngHandle &handle, const OpenRequest &request) {
  int32_t status = open_input(handle, request);
  if (status != ZOETRA_OK) return status;
  // The walk reads the input that libpng must then read from its start, so an input that cannot
  // restart is left for libpng alone.
  const bool indexedNow = handle.input.can_restart();
  if (indexedNow) {
    status = index_frames(handle.input, handle.index, handle.budget, handle.limits);
    if (status != ZOETRA_OK) return status;
  }

  PictureLayout layout;
  status = start_reader(handle, request.pixels, layout);
  if (status != ZOETRA_OK) return status;
  // libpng reads the same chunks as the index; a disagreement means the
  // file changed in between.
  if (layout.defaultImageHidden != handle.index.defaultImageHidden ||
      static_cast<uint32_t>(layout.frameCount) != handle.index.declaredFrames) {
    // For example, an index that declares 10 frames against a layout of 12 ends the open here,
    // before any picture is allocated.
    return ZOETRA_OPEN_HEADER_INVALID;
  }
  // Stored before allocate_pictures, which takes its sizes from handle.layout. Resume points wait
  // until here too, because they depend on whether the layout has alpha.
  handle.layout = layout;
  if (indexedNow) mark_resume_points(handle.index, layout.alpha());

  if (!allocate_pictures(handle)) return memory_failure(handle);
  // A hidden default image belongs to no frame, so the reader has to get past it before the first
  // frame is decoded.
  if (layout.defaultImageHidden && !skip_default_image(handle)) {
    const int32_t failure = reader_failure(handle);
    // Only the general header status is renamed to blame the default image; other failures, such
    // as lack of memory, keep their own status.
    return failure == ZOETRA_OPEN_HEADER_INVALID ? ZOETRA_OPEN_DEFAULT_IMAGE_DAMAGED : failure;
  }
  start_workers(handle, request.threads);
  // A start time of zero or less skips the pre-roll, and the stop callback with it. A pre-roll
  // that returns anything but ZOETRA_OK fails the whole open.
  if (request.startTime > 0) {
    return preroll(handle, request.startTime, request.stopContext, request.stopCallback);
  }
  return ZOETRA_OK;
}

}  // namespace

int32_t open(const OpenRequest &request, ApngHandle **out) {
  *out = nullptr;
  OwnedHandle handle(new (std::nothrow) ApngHandle());
  if (!handle) return ZOETRA_OPEN_OUT_OF_MEMORY;
  // Set before open_handle, so that the limit already holds for the first charge the input or the
  // index makes.
  handle->budget.set_limit(request.maxBytes);
  handle->trace = request.trace;
  handle->limits = request.limits;
  handle->bgraOutput =
      request.pixels == ZOETRA_PIXELS_BGRA || request.pixels == ZOETRA_PIXELS_BGRA_PREMULTIPLIED;
  const int32_t status = open_handle(*handle, request);
  // Ownership passes to the caller only on success; otherwise *out stays null and the handle is
  // destroyed on return.
  if (status == ZOETRA_OK) *out = handle.release();
  return status;
}

}  // namespace zoetra

extern "C" ZOETRA_API ApngHandle *ZOETRA_CALL apiApngLoad(const char *path, int64_t startTime,
                                                          void *stopContext,
                                                          ApngStopCallback stopCallback) {
  using namespace zoetra;
  if (path == nullptr) return nullptr;
  OpenRequest request = OpenRequest::for_standard_streams(startTime, stopContext, stopCallback);
  request.input = OpenRequest::InputKind::Path;
  request.path = path;
  ApngHandle *handle = nullptr;
  // The status is dropped: the host learns of a failure only from the null that open leaves in
  // handle.
  open(request, &handle);
  return handle;
}

extern "C" ZOETRA_API ApngHandle *ZOETRA_CALL apiApngLoadMemory(const void *data, size_t size,
                                                                int64_t startTime,
                                                                void *stopContext,
                                                                ApngStopCallback stopCallback) {
  using namespace zoetra;
  // Only a null pointer is refused here; a size of 0 goes on to open like any other.
  if (data == nullptr) return nullptr;
  OpenRequest request = OpenRequest::for_standard_streams(startTime, stopContext, stopCallback);
  request.input = OpenRequest::InputKind::Memory;
  request.data = data;
  request.dataSize = size;
  ApngHandle *handle = nullptr;
  open(request, &handle);
  return handle;
}
