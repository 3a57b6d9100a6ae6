// The start-time pre-roll of an open: frames decoded at the nominal
// 88,000 us a frame until the start time.
#pragma once

#include <cstdint>

#include "zoetra.h"

struct ApngHandle;

namespace zoetra {

// Decodes frames until the time stamp reaches start_time or the host's
// callback says stop. ZOETRA_OK, or ZOETRA_OPEN_START_PAST_END when the
// frames run out first, ZOETRA_OPEN_START_DECODE_ERROR when one fails.
int32_t preroll(ApngHandle &handle, int64_t start_time, void *stop_context,
                ApngStopCallback stop_callback);

}  // namespace zoetra
