#include "logging.h"

// Debug messages are off unless the application's logging rules enable them.
Q_LOGGING_CATEGORY(lcZoetraImageFormats, "zoetra.imageformats", QtWarningMsg)
