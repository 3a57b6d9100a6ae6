// Where a handle's trace lines and libpng's own texts go: to standard
// output and libpng's default handlers (standard error) for apiApngLoad and
// apiApngLoadMemory, or to the host's sink, or nowhere.
#pragma once

#include <png.h>

#include <cstdint>

#include "zoetra.h"

namespace zoetra {

struct Trace {
  bool toStandardStreams = false;
  ApngTraceCallback sink = nullptr;  // used when not to the standard streams; may be null
  void *context = nullptr;

  // A frame was decoded, with its time stamp.
  void frame(int64_t stamp) const;
  // A frame decoded on the way to the start time fell short of it.
  void skipped(int64_t stamp) const;
};

// libpng's error and warning functions for a reader whose error pointer is
// the trace; both null (libpng's own, on standard error) for the standard
// streams.
png_error_ptr error_function(const Trace &trace);
png_error_ptr warning_function(const Trace &trace);

}  // namespace zoetra
