// The fault tests' stand-in for src/memory.cpp: every allocation the
// decoder makes, libpng's and zlib's included, is counted here, and the one
// a test names fails. Built only into zoetra_fault_tests.
#pragma once

#include <cstddef>

namespace zoetra::ledger {

// Starts counting calls and the peak afresh (live blocks stay as they are)
// and arms nothing.
void restart();
// The n-th allocation from now (1 = the next) returns null; 0 disarms.
void fail_at(std::size_t n);
// Whether the armed allocation was reached (and failed).
bool failure_hit();
// Allocation calls since restart(), the failed one included.
std::size_t calls();
std::size_t live_blocks();
std::size_t live_bytes();
// The most bytes live at once since restart().
std::size_t peak_bytes();
// Allocations the decoder can do without (allocate_spare) are counted in
// the bytes but not among the calls, and fail while this is on.
void fail_spares(bool on);

}  // namespace zoetra::ledger
