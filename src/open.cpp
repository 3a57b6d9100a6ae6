// Opening a file: apiApngLoad.
#include "handle.h"

namespace zoetra {
namespace {

struct HandleDelete {
  void operator()(ApngHandle *handle) const noexcept { delete handle; }
};
using OwnedHandle = std::unique_ptr<ApngHandle, HandleDelete>;

// Allocates the canvas and every buffer that frame assembly needs, once for
// the life of the handle. OVER frames on an alpha layout are blended a row
// at a time as libpng delivers them, or, interlaced, from a whole frame.
bool allocate_pictures(ApngHandle &handle) {
  const std::size_t bytes = canvas_bytes(handle);
  const auto rowCount = static_cast<std::size_t>(handle.height);
  handle.canvas = allocate_buffer<uint8_t>(bytes);
  handle.rows = allocate_buffer<png_bytep>(rowCount);
  handle.saved = allocate_buffer<uint8_t>(bytes);
  handle.frameRows = allocate_buffer<png_bytep>(rowCount);
  if (has_alpha(static_cast<uint32_t>(handle.channels))) {
    if (handle.interlaced) {
      handle.frame = allocate_buffer<uint8_t>(bytes);
      if (!handle.frame) return false;
    } else {
      handle.row = allocate_buffer<uint8_t>(static_cast<std::size_t>(handle.pitch));
      if (!handle.row) return false;
    }
  }
  if (!handle.canvas || !handle.rows || !handle.saved || !handle.frameRows) return false;
  for (std::size_t i = 0; i < rowCount; ++i) {
    handle.rows[i] = handle.canvas.get() + i * static_cast<std::size_t>(handle.pitch);
  }
  return true;
}

}  // namespace
}  // namespace zoetra

extern "C" ZOETRA_API ApngHandle *ZOETRA_CALL apiApngLoad(const char *path, int64_t startTime,
                                                          void *stopContext,
                                                          ApngStopCallback stopCallback) {
  using namespace zoetra;
  if (path == nullptr) return nullptr;

  OwnedHandle handle(new (std::nothrow) ApngHandle());
  if (!handle) return nullptr;
  handle->file.reset(std::fopen(path, "rb"));
  if (!handle->file) return nullptr;

  PictureLayout layout;
  if (!start_reader(*handle, layout)) return nullptr;
  handle->width = layout.width;
  handle->height = layout.height;
  handle->channels = layout.channels;
  handle->pitch = layout.width * layout.channels;
  handle->frameCount = layout.frameCount;
  handle->defaultImageHidden = layout.defaultImageHidden;
  handle->interlaced = layout.interlaced;

  if (!allocate_pictures(*handle)) return nullptr;
  if (handle->defaultImageHidden && !skip_default_image(*handle)) return nullptr;

  if (startTime > 0 && !preroll(*handle, startTime, stopContext, stopCallback)) return nullptr;
  return handle.release();
}
