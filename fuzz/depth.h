// How deep fuzzing reaches, counted per process in builds with
// ZOETRA_FUZZ_DEPTH (scripts/fuzz-depth.sh): executions, the share that
// open, that decode two and four frames, and the distinct frame-assembly
// states reached (layout, dispose op before the frame, the frame's own ops,
// whole or partial rectangle, kinds of 16-pixel runs). Elsewhere a no-op.
#pragma once

#include <cstddef>
#include <cstdint>

#include "expected_frames.h"

namespace zoetra::fuzz {

#ifdef ZOETRA_FUZZ_DEPTH
void record_depth(const char *target, const Expectation &expected, bool opened,
                  int32_t framesDelivered);
void record_depth(const char *target, const uint8_t *file, std::size_t size, bool opened,
                  int32_t framesDelivered);
#else
inline void record_depth(const char *, const Expectation &, bool, int32_t) {}
inline void record_depth(const char *, const uint8_t *, std::size_t, bool, int32_t) {}
#endif

}  // namespace zoetra::fuzz
