// Counts every heap allocation in the process (the library's, libpng's and
// zlib's all reach malloc through src/memory.cpp), by replacing malloc and
// its relatives with thin wrappers around glibc's own.
#pragma once

#include <cstdint>

namespace zoetra::bench {

struct AllocationStats {
  uint64_t calls = 0;   // successful allocations since the process started
  int64_t live = 0;     // bytes allocated and not yet freed
  int64_t peak = 0;     // the most live bytes since the last reset_peak
};

AllocationStats allocation_stats();

// Starts a new peak from the bytes live now.
void reset_peak();

}  // namespace zoetra::bench
