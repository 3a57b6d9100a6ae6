// The floors Zoetra is measured against: libpng alone reading every frame
// of a file into one canvas-sized buffer, with the library's
// transformations, and (for the copying read) one copy of the whole canvas
// to the host's buffer per frame. No disposal, no blending, no time stamps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zoetra::bench {

// Plays the file at `path`, copying each picture to `host` unless it is
// null; false if libpng reports an error, the file has a default image
// outside the animation, or `capacity` is too small. `frames` receives the
// frames read; `callsAfterFirst`, when not null, the process's allocation
// count right after the first frame.
bool floor_playthrough(const char *path, uint8_t *host, std::size_t capacity, uint32_t *frames,
                       uint64_t *callsAfterFirst);

}  // namespace zoetra::bench
