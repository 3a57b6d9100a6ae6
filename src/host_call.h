// A call from the host that changes a handle. The handle's callbacks (the
// stop callback, the trace sink, the host's stream) run inside such calls:
// a callback that called back into the same handle would find it half-way
// through, so such a call is refused and the handle left as it is.
#pragma once

#include "handle.h"

namespace zoetra {

class HostCall {
 public:
  explicit HostCall(ApngHandle &handle) : handle_(handle) { handle.inHostCall = true; }
  ~HostCall() { handle_.inHostCall = false; }
  HostCall(const HostCall &) = delete;
  HostCall &operator=(const HostCall &) = delete;

 private:
  ApngHandle &handle_;
};

}  // namespace zoetra
