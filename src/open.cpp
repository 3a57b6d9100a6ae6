// Opening: apiApngOpen, and apiApngLoad and apiApngLoadMemory on top of it.
#include <utility>

#include "handle.h"
#include "open_request.h"

namespace zoetra {
namespace {

struct HandleDelete {
  void operator()(ApngHandle *handle) const noexcept { delete handle; }
};
using OwnedHandle = std::unique_ptr<ApngHandle, HandleDelete>;

// Allocates the canvas and the row tables, once for the life of the handle,
// and what the file's frames need.
bool allocate_pictures(ApngHandle &handle) {
  const std::size_t bytes = canvas_bytes(handle);
  const auto rowCount = static_cast<std::size_t>(handle.height);
  handle.canvas = allocate_buffer<uint8_t>(handle.budget, bytes);
  if (!handle.canvas) return false;
  handle.rows = allocate_buffer<png_bytep>(handle.budget, rowCount);
  handle.frameRows = allocate_buffer<png_bytep>(handle.budget, rowCount);
  if (!handle.rows || !handle.frameRows || !allocate_frame_buffers(handle)) return false;
  for (std::size_t i = 0; i < rowCount; ++i) {
    handle.rows[i] = handle.canvas.get() + i * static_cast<std::size_t>(handle.pitch);
  }
  return true;
}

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
// pictures, the default image and the pre-roll to the start time.
int32_t open_handle(ApngHandle &handle, const OpenRequest &request) {
  int32_t status = open_input(handle, request);
  if (status != ZOETRA_OK) return status;
  const bool indexedNow = handle.input.can_restart();
  if (indexedNow) {
    status = index_frames(handle.input, handle.index, handle.budget, handle.limits);
    if (status != ZOETRA_OK) return status;
  }

  PictureLayout layout;
  status = start_reader(handle, layout);
  if (status != ZOETRA_OK) return status;
  // libpng reads the same chunks as the index; a disagreement means the
  // file changed in between.
  if (layout.defaultImageHidden != handle.index.defaultImageHidden ||
      static_cast<uint32_t>(layout.frameCount) != handle.index.declaredFrames) {
    return ZOETRA_OPEN_HEADER_INVALID;
  }
  handle.width = layout.width;
  handle.height = layout.height;
  handle.channels = layout.channels;
  handle.pitch = layout.width * layout.channels;
  handle.frameCount = layout.frameCount;
  handle.defaultImageHidden = layout.defaultImageHidden;
  handle.interlaced = layout.interlaced;
  if (indexedNow)
    mark_resume_points(handle.index, has_alpha(static_cast<uint32_t>(handle.channels)));

  if (!allocate_pictures(handle)) return memory_failure(handle);
  if (handle.defaultImageHidden && !skip_default_image(handle)) {
    const int32_t failure = reader_failure(handle);
    return failure == ZOETRA_OPEN_HEADER_INVALID ? ZOETRA_OPEN_DEFAULT_IMAGE_DAMAGED : failure;
  }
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
  handle->budget.set_limit(request.maxBytes);
  handle->trace = request.trace;
  handle->limits = request.limits;
  const int32_t status = open_handle(*handle, request);
  if (status == ZOETRA_OK) *out = handle.release();
  return status;
}

bool ensure_frame_buffers(ApngHandle &handle, const FrameRecord &frame) {
  const std::size_t bytes = canvas_bytes(handle);
  if (frame.dispose == Dispose::Previous && !handle.saved) {
    handle.saved = allocate_buffer<uint8_t>(handle.budget, bytes);
    if (!handle.saved) return false;
  }
  if (frame.blend != Blend::Over || !has_alpha(static_cast<uint32_t>(handle.channels))) return true;
  if (handle.interlaced && !handle.frame) {
    handle.frame = allocate_buffer<uint8_t>(handle.budget, bytes);
    if (!handle.frame) return false;
  } else if (!handle.interlaced && !handle.row) {
    handle.row = allocate_buffer<uint8_t>(handle.budget, static_cast<std::size_t>(handle.pitch));
    if (!handle.row) return false;
  }
  return true;
}

bool allocate_frame_buffers(ApngHandle &handle) {
  const FrameIndex &index = handle.index;
  for (uint32_t i = 0; i < index.count; ++i) {
    if (!ensure_frame_buffers(handle, index.frames[i])) return false;
  }
  return true;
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
  open(request, &handle);
  return handle;
}

extern "C" ZOETRA_API ApngHandle *ZOETRA_CALL apiApngLoadMemory(const void *data, size_t size,
                                                                int64_t startTime,
                                                                void *stopContext,
                                                                ApngStopCallback stopCallback) {
  using namespace zoetra;
  if (data == nullptr) return nullptr;
  OpenRequest request = OpenRequest::for_standard_streams(startTime, stopContext, stopCallback);
  request.input = OpenRequest::InputKind::Memory;
  request.data = data;
  request.dataSize = size;
  ApngHandle *handle = nullptr;
  open(request, &handle);
  return handle;
}
