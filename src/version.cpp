/*
 * Reports the library's version as one number, after a compile-time check that it matches its
 * parts.
 */
#include "zoetra.h"

static_assert(ZOETRA_VERSION_NUMBER ==
                  ZOETRA_VERSION_MAJOR * 10000 + ZOETRA_VERSION_MINOR * 100 + ZOETRA_VERSION_PATCH,
              "the header's version number and its parts disagree");

extern "C" ZOETRA_API int32_t ZOETRA_CALL apiApngGetVersion(void) { return ZOETRA_VERSION_NUMBER; }
