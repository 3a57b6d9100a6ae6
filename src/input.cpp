#include "input.h"

#include <cerrno>
#include <cstring>

namespace zoetra {
namespace {

// Chunk headers are read a few bytes at a time, by the frame index and by
// libpng: a larger buffer asks the system less often.
constexpr std::size_t kFileBufferBytes = 65536;

// Skips up to this far are read through rather than sought: a seek costs
// more than reading a short distance through a buffer.
constexpr uint32_t kReadThrough = 4096;

// The host's stream is asked for this much at a time; larger reads go
// straight to their destination. Right after a seek only a little is asked
// for: the walk at open seeks over frame data, then reads a chunk header.
constexpr std::size_t kStreamBufferBytes = 4096;
constexpr std::size_t kAfterSeekBytes = 256;

}  // namespace

int32_t Input::open_file(const char *path, MemoryBudget &budget) {
  kind_ = Kind::File;
  position_ = 0;
  const std::size_t pathBytes = std::strlen(path) + 1;
  path_ = allocate_buffer<char>(budget, pathBytes);
  fileBuffer_ = allocate_buffer<char>(budget, kFileBufferBytes);
  if (!path_ || !fileBuffer_)
    return budget.refused() ? ZOETRA_OPEN_OVER_BYTE_LIMIT : ZOETRA_OPEN_OUT_OF_MEMORY;
  std::memcpy(path_.get(), path, pathBytes);
  errno = 0;
  file_.reset(std::fopen(path, "rb"));
  if (!file_) return errno == ENOENT ? ZOETRA_OPEN_FILE_MISSING : ZOETRA_OPEN_FILE_UNREADABLE;
  std::setvbuf(file_.get(), fileBuffer_.get(), _IOFBF, kFileBufferBytes);
  return ZOETRA_OK;
}

void Input::open_memory(const uint8_t *data, std::size_t size) {
  kind_ = Kind::Memory;
  data_ = data;
  size_ = size;
  position_ = 0;
}

int32_t Input::open_stream(const StreamCallbacks &stream, MemoryBudget &budget) {
  kind_ = Kind::Stream;
  stream_ = stream;
  position_ = 0;
  streamBuffer_ = allocate_buffer<uint8_t>(budget, kStreamBufferBytes);
  if (!streamBuffer_) {
    return budget.refused() ? ZOETRA_OPEN_OVER_BYTE_LIMIT : ZOETRA_OPEN_OUT_OF_MEMORY;
  }
  streamSize_ = stream.size != nullptr ? stream.size(stream.context) : -1;
  return ZOETRA_OK;
}

int32_t Input::open_like(const Input &source, MemoryBudget &budget) {
  switch (source.kind_) {
    case Kind::Memory: open_memory(source.data_, source.size_); return ZOETRA_OK;
    case Kind::File: return open_file(source.path_.get(), budget);
    case Kind::Stream: break;
  }
  return ZOETRA_OPEN_NO_INPUT;
}

bool Input::restart() {
  failed_ = false;
  seekFailed_ = false;
  ended_ = false;
  switch (kind_) {
    case Kind::Memory: break;
    case Kind::File:
      // The stream may still hold the file's first bytes from before, and a
      // seek within them would not read the file again: drop them, so that
      // the file is read as it is now.
      std::fflush(file_.get());
      if (std::fseek(file_.get(), 0, SEEK_SET) != 0) return false;
      break;
    case Kind::Stream:
      if (stream_.seek == nullptr) return position_ == 0;
      if (!seek_stream(0)) return false;
      bufferedFrom_ = bufferedTo_ = 0;
      break;
  }
  position_ = 0;
  return true;
}

bool Input::read(void *dest, std::size_t bytes) {
  switch (kind_) {
    case Kind::Memory: {
      const uint64_t from = position_;
      if (!advance_in_memory(bytes)) return false;
      std::memcpy(dest, data_ + from, bytes);
      return true;
    }
    case Kind::File: {
      // A handle is used by one thread at a time, so the stream's lock,
      // taken for every few bytes of chunk header, is not needed.
#if defined(__GLIBC__)
      const std::size_t got = fread_unlocked(dest, 1, bytes, file_.get());
#else
      const std::size_t got = std::fread(dest, 1, bytes, file_.get());
#endif
      position_ += got;
      if (got == bytes) return true;
      failed_ = std::ferror(file_.get()) != 0;
      ended_ = !failed_;
      return false;
    }
    case Kind::Stream: return read_stream(static_cast<uint8_t *>(dest), bytes);
  }
  return false;
}

bool Input::skip(uint32_t bytes) {
  switch (kind_) {
    case Kind::Memory: return advance_in_memory(bytes);
    case Kind::File:
      if (bytes <= kReadThrough) return read_through(bytes);
      // A file's end shows at the next read; chunk lengths stay below 2^31.
      if (bytes > INT32_MAX || std::fseek(file_.get(), static_cast<long>(bytes), SEEK_CUR) != 0) {
        failed_ = true;
        return false;
      }
      position_ += bytes;
      return true;
    case Kind::Stream: return skip_stream(bytes);
  }
  return false;
}

int32_t Input::failure_status() const {
  switch (kind_) {
    case Kind::File: return ZOETRA_OPEN_FILE_UNREADABLE;
    case Kind::Stream: return seekFailed_ ? ZOETRA_OPEN_SEEK_FAILED : ZOETRA_OPEN_READ_FAILED;
    case Kind::Memory: break;
  }
  return ZOETRA_OPEN_READ_FAILED;
}

bool Input::advance_in_memory(std::size_t bytes) {
  if (position_ > size_ || bytes > size_ - position_) {
    position_ = size_;
    ended_ = true;
    return false;
  }
  position_ += bytes;
  return true;
}

bool Input::read_through(uint32_t bytes) {
  uint8_t scratch[kReadThrough];
  while (bytes > 0) {
    const uint32_t part = bytes < kReadThrough ? bytes : kReadThrough;
    if (!read(scratch, part)) return false;
    bytes -= part;
  }
  return true;
}

// The host may hand over fewer bytes than asked for; the library asks again.
bool Input::read_stream(uint8_t *dest, std::size_t bytes) {
  while (bytes > 0) {
    std::size_t got = 0;
    if (bufferedFrom_ < bufferedTo_) {
      got = bytes < bufferedTo_ - bufferedFrom_ ? bytes : bufferedTo_ - bufferedFrom_;
      std::memcpy(dest, streamBuffer_.get() + bufferedFrom_, got);
      bufferedFrom_ += got;
    } else if (bytes >= kStreamBufferBytes) {
      if (!call_read(dest, bytes, got)) return false;
    } else {
      const std::size_t fill = justSought_ ? kAfterSeekBytes : kStreamBufferBytes;
      justSought_ = false;
      if (!call_read(streamBuffer_.get(), fill, bufferedTo_)) return false;
      bufferedFrom_ = 0;
      continue;
    }
    dest += got;
    bytes -= got;
    position_ += got;
  }
  return true;
}

bool Input::call_read(uint8_t *dest, std::size_t bytes, std::size_t &got) {
  const int32_t wanted = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
  const int32_t result = stream_.read(stream_.context, dest, wanted);
  if (result <= 0 || result > wanted) {
    failed_ = result != 0;
    ended_ = result == 0;
    return false;
  }
  got = static_cast<std::size_t>(result);
  return true;
}

bool Input::skip_stream(uint32_t bytes) {
  const std::size_t buffered = bufferedTo_ - bufferedFrom_;
  if (bytes <= buffered) {
    bufferedFrom_ += bytes;
    position_ += bytes;
    return true;
  }
  if (stream_.seek == nullptr || bytes - buffered <= kReadThrough) return read_through(bytes);
  const uint64_t target = position_ + bytes;
  // A stream's end shows at the next read, unless its size tells it now.
  if (streamSize_ >= 0 && target > static_cast<uint64_t>(streamSize_)) {
    position_ = static_cast<uint64_t>(streamSize_);
    ended_ = true;
    return false;
  }
  if (!seek_stream(target)) {
    // A host's stream may refuse to seek past its end, which a file cut
    // short asks for: from where it stood, the bytes are read instead.
    failed_ = false;
    seekFailed_ = false;
    bufferedFrom_ = bufferedTo_ = 0;
    return seek_stream(position_) && read_through(bytes);
  }
  bufferedFrom_ = bufferedTo_ = 0;
  justSought_ = true;
  position_ = target;
  return true;
}

bool Input::seek_stream(uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX) ||
      stream_.seek(stream_.context, static_cast<int64_t>(offset)) != 0) {
    failed_ = true;
    seekFailed_ = true;
    return false;
  }
  return true;
}

}  // namespace zoetra
