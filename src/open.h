// What an open asks for, however the host asked: apiApngOpen's options, or
// the arguments of apiApngLoad and apiApngLoadMemory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chunk_walk.h"
#include "input.h"
#include "trace.h"
#include "zoetra.h"

namespace zoetra {

struct OpenRequest {
  enum class InputKind { Path, Memory, Stream };
  InputKind input = InputKind::Path;
  const char *path = nullptr;
  const void *data = nullptr;
  std::size_t dataSize = 0;
  StreamCallbacks stream;

  int64_t startTime = 0;
  void *stopContext = nullptr;
  ApngStopCallback stopCallback = nullptr;

  Trace trace;
  IndexLimits limits;
  uint64_t maxBytes = 0;                // 0: no limit
  int32_t threads = 1;                  // as ApngOpenOptions::threads
  int32_t pixels = ZOETRA_PIXELS_FILE;  // as ApngOpenOptions::pixels

  // apiApngLoad's and apiApngLoadMemory's: trace lines on standard output,
  // libpng's texts on standard error, no limits of the library's own.
  static OpenRequest for_standard_streams(int64_t startTime, void *stopContext,
                                          ApngStopCallback stopCallback) {
    OpenRequest request;
    request.startTime = startTime;
    request.stopContext = stopContext;
    request.stopCallback = stopCallback;
    request.trace.toStandardStreams = true;
    return request;
  }
};

// ZOETRA_OK with the new handle at *handle, or the status that refuses the
// file (*handle null).
int32_t open(const OpenRequest &request, ApngHandle **handle);

}  // namespace zoetra
