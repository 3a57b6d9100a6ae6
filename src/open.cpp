// Opening a file or the host's memory: apiApngLoad and apiApngLoadMemory.
#include <utility>

#include "handle.h"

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
  handle.canvas = allocate_buffer<uint8_t>(bytes);
  handle.rows = allocate_buffer<png_bytep>(rowCount);
  handle.frameRows = allocate_buffer<png_bytep>(rowCount);
  if (!handle.canvas || !handle.rows || !handle.frameRows || !allocate_frame_buffers(handle)) {
    return false;
  }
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
  handle->interlaced = layout.interlaced;
  mark_resume_points(handle->index, has_alpha(static_cast<uint32_t>(handle->channels)));

  if (!allocate_pictures(*handle)) return nullptr;
  if (handle->defaultImageHidden && !skip_default_image(*handle)) return nullptr;

  if (startTime > 0 && !preroll(*handle, startTime, stopContext, stopCallback)) return nullptr;
  return handle.release();
}

}  // namespace

bool allocate_frame_buffers(ApngHandle &handle) {
  bool previous = false;
  bool over = false;
  const FrameIndex &index = handle.index;
  for (uint32_t i = 0; i < index.count; ++i) {
    previous = previous || index.frames[i].dispose == Dispose::Previous;
    over = over || index.frames[i].blend == Blend::Over;
  }
  const std::size_t bytes = canvas_bytes(handle);
  if (previous && !handle.saved) {
    handle.saved = allocate_buffer<uint8_t>(bytes);
    if (!handle.saved) return false;
  }
  if (!over || !has_alpha(static_cast<uint32_t>(handle.channels))) return true;
  if (handle.interlaced && !handle.frame) {
    handle.frame = allocate_buffer<uint8_t>(bytes);
    if (!handle.frame) return false;
  } else if (!handle.interlaced && !handle.row) {
    handle.row = allocate_buffer<uint8_t>(static_cast<std::size_t>(handle.pitch));
    if (!handle.row) return false;
  }
  return true;
}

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
