// Where libpng's bytes come from: a named file, the host's memory, or the
// host's own stream through its callbacks. Each is read from the first byte
// on opening and again on every restart; a stream without a seek callback
// only once, forwards.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "chunk_source.h"
#include "memory.h"
#include "zoetra.h"

namespace zoetra {

struct FileClose {
  void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};

// The host's stream: read is required, seek and size are optional.
struct StreamCallbacks {
  ApngReadCallback read = nullptr;
  ApngSeekCallback seek = nullptr;
  ApngSizeCallback size = nullptr;
  void *context = nullptr;
};

class Input final : public ChunkSource {
 public:
  // ZOETRA_OK, or why the file cannot be read (missing, unreadable, no
  // memory for its buffer).
  int32_t open_file(const char *path, MemoryBudget &budget);
  // The host keeps the bytes in place and unchanged while the input is used.
  void open_memory(const uint8_t *data, std::size_t size);
  // ZOETRA_OK, or the status for no memory for the stream's buffer.
  int32_t open_stream(const StreamCallbacks &stream, MemoryBudget &budget);
  // For another reader at the same time: what `source` reads, the same
  // memory or the same file opened again by its name (can_share()).
  int32_t open_like(const Input &source, MemoryBudget &budget);
  // Another reader may read the same bytes at the same time: the host's
  // memory or a named file, not the host's stream.
  bool can_share() const { return kind_ != Kind::Stream; }

  // Back to the first byte. A file or a stream is read again as it is now;
  // a stream without a seek callback only from where it has not moved yet.
  bool restart();
  // Exactly `bytes` into dest; false if the input ends or fails first.
  bool read(void *dest, std::size_t bytes) override;
  // Moves `bytes` ahead unread; false if the input is known to end first,
  // or fails.
  bool skip(uint32_t bytes);
  // A file or a stream may change between reads; the host's memory may not.
  bool may_change() const { return kind_ != Kind::Memory; }
  // Can be read again from its start: all but a stream without a seek callback.
  bool can_restart() const { return kind_ != Kind::Stream || stream_.seek != nullptr; }
  // Bytes consumed since the first byte.
  uint64_t position() const { return position_; }
  uint64_t file_position() const override { return position_; }

  // The last read or skip that came short failed (rather than meeting the
  // end); and the status that names the failure for this kind of input.
  bool failed() const { return failed_; }
  int32_t failure_status() const;
  // The last read or skip that came short met the input's end.
  bool ended() const { return ended_; }

 private:
  enum class Kind { Memory, File, Stream };
  // Moves over `bytes` of the host's memory; false (at its end) if fewer are left.
  bool advance_in_memory(std::size_t bytes);
  bool read_stream(uint8_t *dest, std::size_t bytes);
  // One call of the host's read; false (and the reason noted) at the end or on failure.
  bool call_read(uint8_t *dest, std::size_t bytes, std::size_t &got);
  bool skip_stream(uint32_t bytes);
  bool seek_stream(uint64_t offset);
  bool read_through(uint32_t bytes);

  Kind kind_ = Kind::Memory;
  Buffer<char> path_;        // the file's name, for opening it again
  Buffer<char> fileBuffer_;  // stdio's buffer, declared before the file that uses it
  std::unique_ptr<std::FILE, FileClose> file_;
  const uint8_t *data_ = nullptr;
  std::size_t size_ = 0;
  StreamCallbacks stream_;
  int64_t streamSize_ = -1;  // the stream's size when its size callback tells it
  // What the host's stream handed over ahead of what was read, so that the
  // few bytes at a time the index and libpng read cost a call in a while.
  Buffer<uint8_t> streamBuffer_;
  std::size_t bufferedFrom_ = 0;  // the next byte to hand on
  std::size_t bufferedTo_ = 0;
  bool justSought_ = false;  // the stream was sought since the buffer was last filled
  uint64_t position_ = 0;
  bool failed_ = false;
  bool seekFailed_ = false;
  bool ended_ = false;
};

}  // namespace zoetra
