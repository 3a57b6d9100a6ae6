// The fuzz targets hand the decoder their input as a named file: one
// temporary file per process, rewritten for every input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zoetra::fuzz {

// Writes the bytes to the process's input file and returns its path.
const char *write_input_file(const uint8_t *data, std::size_t size);

}  // namespace zoetra::fuzz
