#include "input.h"

#include <cstring>

namespace zoetra {
namespace {

// Called by libpng; png_error returns through its error return, so this
// owns nothing with a destructor.
void read_for_png(png_structp reader, png_bytep dest, std::size_t bytes) {
  auto *input = static_cast<Input *>(png_get_io_ptr(reader));
  if (!input->read(dest, bytes)) png_error(reader, "Read Error");
}

}  // namespace

bool Input::open_file(const char *path) {
  file_.reset(std::fopen(path, "rb"));
  position_ = 0;
  if (!file_) return false;
  // Chunk headers are read a few bytes at a time, by the frame index and by
  // libpng: a larger buffer asks the system less often.
  std::setvbuf(file_.get(), nullptr, _IOFBF, 65536);
  return true;
}

void Input::open_memory(const uint8_t *data, std::size_t size) {
  file_.reset();
  data_ = data;
  size_ = size;
  position_ = 0;
}

bool Input::restart() {
  position_ = 0;
  if (!file_) return true;
  // The stream may still hold the file's first bytes from before, and a seek
  // within them would not read the file again: drop them, so that the file
  // is read as it is now.
  std::fflush(file_.get());
  return std::fseek(file_.get(), 0, SEEK_SET) == 0;
}

bool Input::read(void *dest, std::size_t bytes) {
  if (file_) {
    // A handle is used by one thread at a time, so the stream's lock, taken
    // for every few bytes of chunk header, is not needed.
#if defined(__GLIBC__)
    const std::size_t got = fread_unlocked(dest, 1, bytes, file_.get());
#else
    const std::size_t got = std::fread(dest, 1, bytes, file_.get());
#endif
    position_ += got;
    return got == bytes;
  }
  const uint64_t from = position_;
  if (!advance_in_memory(bytes)) return false;
  std::memcpy(dest, data_ + from, bytes);
  return true;
}

bool Input::skip(uint32_t bytes) {
  if (file_) {
    // stdio asks the system for the file position at every seek, which costs
    // more than reading a short distance through its buffer.
    constexpr uint32_t kReadThrough = 4096;
    if (bytes <= kReadThrough) {
      uint8_t scratch[kReadThrough];
      return read(scratch, bytes);
    }
    // A file's end shows at the next read; chunk lengths stay below 2^31.
    if (bytes > INT32_MAX || std::fseek(file_.get(), static_cast<long>(bytes), SEEK_CUR) != 0) {
      return false;
    }
    position_ += bytes;
    return true;
  }
  return advance_in_memory(bytes);
}

bool Input::advance_in_memory(std::size_t bytes) {
  if (position_ > size_ || bytes > size_ - position_) {
    position_ = size_;
    return false;
  }
  position_ += bytes;
  return true;
}

void Input::attach(png_structp reader) { png_set_read_fn(reader, this, read_for_png); }

}  // namespace zoetra
