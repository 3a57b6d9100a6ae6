// The plugin's logging category, "zoetra.imageformats": the library's trace
// lines and libpng's texts as debug messages, the reason a file fails as a
// warning.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcZoetraImageFormats)
