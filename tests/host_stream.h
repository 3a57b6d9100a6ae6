// A host's own stream over bytes in memory, handed to apiApngOpen through
// its read, seek and size callbacks: reads of at most `chunk` bytes, with or
// without a seek callback, and a read or seek that fails on purpose.
#pragma once

#include <cstdint>
#include <cstring>

#include "apng_writer.h"
#include "zoetra.h"

namespace zoetra::testing {

struct HostStream {
  const fixtures::Bytes *bytes = nullptr;
  int32_t chunk = INT32_MAX;  // the most bytes one read hands over
  bool seekable = true;
  bool sized = true;
  int64_t failReadAt = -1;      // this read call (counted from 0) and every later one fail
  int64_t failSeekAt = -1;      // likewise for seeks
  bool refusesPastEnd = false;  // a seek past the end fails, as some hosts' streams do
  uint64_t position = 0;
  int64_t reads = 0;
  int64_t seeks = 0;
  int64_t seeksRefused = 0;

  // Default options with this stream as the input.
  ApngOpenOptions options() {
    ApngOpenOptions o;
    apiApngInitOptions(&o, sizeof o);
    o.read = read;
    o.seek = seekable ? seek : nullptr;
    o.size = sized ? size : nullptr;
    o.streamContext = this;
    return o;
  }

  static int32_t ZOETRA_CALL read(void *context, uint8_t *dest, int32_t wanted) {
    auto *s = static_cast<HostStream *>(context);
    const int64_t call = s->reads++;
    if (s->failReadAt >= 0 && call >= s->failReadAt) return -1;
    const uint64_t left =
        s->bytes->size() - (s->position < s->bytes->size() ? s->position : s->bytes->size());
    int32_t n = wanted < s->chunk ? wanted : s->chunk;
    if (static_cast<uint64_t>(n) > left) n = static_cast<int32_t>(left);
    if (n > 0) std::memcpy(dest, s->bytes->data() + s->position, static_cast<std::size_t>(n));
    s->position += static_cast<uint64_t>(n);
    return n;
  }
  static int32_t ZOETRA_CALL seek(void *context, int64_t offset) {
    auto *s = static_cast<HostStream *>(context);
    const int64_t call = s->seeks++;
    if (s->failSeekAt >= 0 && call >= s->failSeekAt) return -1;
    if (s->refusesPastEnd && static_cast<uint64_t>(offset) > s->bytes->size()) {
      ++s->seeksRefused;
      return -1;
    }
    s->position = static_cast<uint64_t>(offset);
    return 0;
  }
  static int64_t ZOETRA_CALL size(void *context) {
    return static_cast<int64_t>(static_cast<HostStream *>(context)->bytes->size());
  }
};

}  // namespace zoetra::testing
