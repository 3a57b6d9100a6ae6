#include "zoetra.h"

extern "C" ZOETRA_API int32_t ZOETRA_CALL apiApngGetVersion(void) { return ZOETRA_VERSION_NUMBER; }
