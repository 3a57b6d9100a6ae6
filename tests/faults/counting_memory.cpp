// A counting replacement for src/memory.cpp; see allocation_ledger.h.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "allocation_ledger.h"
#include "memory.h"

namespace zoetra {
namespace {

// Each block carries its size in front, so that release() can count bytes.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Both numbers count from restart(): failAt is an absolute position in calls, with 0 for disarmed,
// not a distance still to go.
struct Ledger {
  std::size_t calls = 0;
  std::size_t failAt = 0;
  bool hit = false;
  std::size_t liveBlocks = 0;
  std::size_t liveBytes = 0;
  std::size_t peakBytes = 0;
  bool failSpares = false;
};
Ledger ledgerState;
// Worker threads allocate too.
std::mutex ledgerLock;

void *take(std::size_t bytes, bool zeroed, bool spare = false) {
  std::lock_guard<std::mutex> lock(ledgerLock);
  Ledger &l = ledgerState;
  // Spares leave calls untouched, so they never shift which allocation an armed failure hits.
  if (spare) {
    if (l.failSpares) return nullptr;
  } else {
    l.calls += 1;
    // Equality makes the failure strike once: later calls have passed failAt and go through.
    if (l.failAt != 0 && l.calls == l.failAt) {
      l.hit = true;
      return nullptr;
    }
  }
  void *block = zeroed ? std::calloc(1, kHeader + bytes) : std::malloc(kHeader + bytes);
  if (block == nullptr) return nullptr;
  // Only the requested size is recorded, so the byte counts leave out the header.
  std::memcpy(block, &bytes, sizeof bytes);
  l.liveBlocks += 1;
  l.liveBytes += bytes;
  if (l.liveBytes > l.peakBytes) l.peakBytes = l.liveBytes;
  // A header as long as the strictest fundamental alignment keeps the returned pointer aligned as
  // malloc's was.
  return static_cast<unsigned char *>(block) + kHeader;
}

}  // namespace

void *allocate(std::size_t bytes) { return take(bytes, false); }

void *allocate_zeroed(std::size_t bytes) { return take(bytes, true); }

void *allocate_large(std::size_t bytes) { return take(bytes, false); }

void *allocate_spare(std::size_t bytes) { return take(bytes, false, true); }

void release(void *block) noexcept {
  if (block == nullptr) return;
  // Steps back to the address malloc gave, so the block must have come from take().
  unsigned char *start = static_cast<unsigned char *>(block) - kHeader;
  std::size_t bytes = 0;
  std::memcpy(&bytes, start, sizeof bytes);
  std::lock_guard<std::mutex> lock(ledgerLock);
  ledgerState.liveBlocks -= 1;
  ledgerState.liveBytes -= bytes;
  std::free(start);
}

namespace ledger {

void restart() {
  ledgerState.calls = 0;
  ledgerState.failAt = 0;
  ledgerState.hit = false;
  // Blocks still held count towards the new peak.
  ledgerState.peakBytes = ledgerState.liveBytes;
}

void fail_at(std::size_t n) {
  // After 7 calls, fail_at(1) stores 8, the very next call. Disarming clears hit too, so read
  // failure_hit() first.
  ledgerState.failAt = n == 0 ? 0 : ledgerState.calls + n;
  ledgerState.hit = false;
}

bool failure_hit() { return ledgerState.hit; }
std::size_t calls() { return ledgerState.calls; }
std::size_t live_blocks() { return ledgerState.liveBlocks; }
std::size_t live_bytes() { return ledgerState.liveBytes; }
std::size_t peak_bytes() { return ledgerState.peakBytes; }
// Stays on across restart(), until switched off here.
void fail_spares(bool on) { ledgerState.failSpares = on; }

}  // namespace ledger
}  // namespace zoetra
