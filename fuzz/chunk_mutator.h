// The structure-aware target's mutator: edits an APNG file at chunk level
// (frame control fields, animation control counts, frames duplicated,
// dropped, reordered and spliced, image data replaced by freshly compressed
// pixels, layouts and canvas sizes changed) and writes every checksum
// afresh. Most outputs are then brought back in line with the APNG rules
// (sequence numbers, frame count, rectangles inside the canvas); a minority
// are left breaking them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chunks.h"

namespace zoetra::fuzz {

// The mutated input (option bytes and file), at most maxSize bytes.
Bytes mutate_input(const uint8_t *data, std::size_t size, std::size_t maxSize, unsigned seed);

// The first input's file with frames taken from the second's.
Bytes cross_inputs(const uint8_t *first, std::size_t firstSize, const uint8_t *second,
                   std::size_t secondSize, std::size_t maxSize, unsigned seed);

}  // namespace zoetra::fuzz
