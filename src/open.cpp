// Opening a file or the host's memory: apiApngLoad and apiApngLoadMemory.
#include <utility>

#include "handle.h"

namespace zoetra {
namespace {

struct HandleDelete {
  void operator()(ApngHandle *handle) const noexcept { delete handle; }
};
using OwnedHandle = std::unique_ptr<ApngHandle, HandleDelete>;

// Allocates the canvas and every buffer that frame assembly needs, once for
// the life of the handle.
bool allocate_pictures(ApngHandle &handle) {
  const std::size_t bytes = canvas_bytes(handle);
  const auto rowCount = static_cast<std::size_t>(handle.height);
  handle.canvas = allocate_buffer<uint8_t>(bytes);
  handle.rows = allocate_buffer<png_bytep>(rowCount);
  handle.saved = allocate_buffer<uint8_t>(bytes);
  handle.frameRows = allocate_buffer<png_bytep>(rowCount);
  if (has_alpha(static_cast<uint32_t>(handle.channels))) {
    handle.frame = allocate_buffer<uint8_t>(bytes);
    if (!handle.frame) return false;
  }
  if (!handle.canvas || !handle.rows || !handle.saved || !handle.frameRows) return false;
  for (std::size_t i = 0; i < rowCount; ++i) {
    handle.rows[i] = handle.canvas.get() + i * static_cast<std::size_t>(handle.pitch);
  }
  return true;
}

// Everything after the input is open, shared by both kinds of input: the
// frame index, libpng's reader, the pictures, the default image and the
// pre-roll to the start time.
ApngHandle *open_handle(OwnedHandle handle, int64_t startTime, void *stopContext,
                        ApngStopCallback stopCallback) {
  if (!index_frames(handle->input, handle->index)) return nullptr;

  PictureLayout layout;
  if (!start_reader(*handle, layout)) return nullptr;
  // libpng reads the same chunks as the index; a disagreement means the
  // file changed in between.
  if (layout.defaultImageHidden != handle->index.defaultImageHidden ||
      static_cast<uint32_t>(layout.frameCount) != handle->index.declaredFrames) {
    return nullptr;
  }
  handle->width = layout.width;
  handle->height = layout.height;
  handle->channels = layout.channels;
  handle->pitch = layout.width * layout.channels;
  handle->frameCount = layout.frameCount;
  handle->defaultImageHidden = layout.defaultImageHidden;

  if (!allocate_pictures(*handle)) return nullptr;
  if (handle->defaultImageHidden && !skip_default_image(*handle)) return nullptr;

  if (startTime > 0 && !preroll(*handle, startTime, stopContext, stopCallback)) return nullptr;
  return handle.release();
}

}  // namespace
}  // namespace zoetra

extern "C" ZOETRA_API ApngHandle *ZOETRA_CALL apiApngLoad(const char *path, int64_t startTime,
                                                          void *stopContext,
                                                          ApngStopCallback stopCallback) {
  using namespace zoetra;
  if (path == nullptr) return nullptr;
  OwnedHandle handle(new (std::nothrow) ApngHandle());
  if (!handle || !handle->input.open_file(path)) return nullptr;
  return open_handle(std::move(handle), startTime, stopContext, stopCallback);
}

extern "C" ZOETRA_API ApngHandle *ZOETRA_CALL apiApngLoadMemory(const void *data, size_t size,
                                                                int64_t startTime,
                                                                void *stopContext,
                                                                ApngStopCallback stopCallback) {
  using namespace zoetra;
  if (data == nullptr) return nullptr;
  OwnedHandle handle(new (std::nothrow) ApngHandle());
  if (!handle) return nullptr;
  handle->input.open_memory(static_cast<const uint8_t *>(data), size);
  return open_handle(std::move(handle), startTime, stopContext, stopCallback);
}
