// The frame inflater's oracle (src/frame_inflater.h) for both targets: the
// session a choice byte picks (tests/session_transcript.h) gives the host,
// call for call, exactly what the plain path gives it; a difference names
// itself on standard error and traps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zoetra::fuzz {

void check_plain_path_agrees(const uint8_t *file, std::size_t size, const char *path,
                             uint8_t choices, int32_t pixels,
                             const std::vector<uint8_t> &seekPicks);

}  // namespace zoetra::fuzz
