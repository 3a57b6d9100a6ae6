#include "apng-open.h"

static void ZOETRA_CALL trace_to_debug_log(void *context, int32_t kind, const char *text) {
  (void)context;
  switch (kind) {
    case ZOETRA_TRACE_PNG_WARNING: g_debug("libpng warning: %s", text); break;
    case ZOETRA_TRACE_PNG_ERROR: g_debug("libpng error: %s", text); break;
    default: g_debug("%s", text); break;
  }
}

int32_t zoetra_open(GBytes *file, ApngHandle **handle) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  gsize size = 0;
  options.data = g_bytes_get_data(file, &size);
  /* GLib gives no address for no bytes; the library then sees no input
   * rather than an empty one. */
  static const guint8 no_bytes[1];
  if (options.data == NULL) options.data = no_bytes;
  options.dataSize = size;
  options.trace = trace_to_debug_log;
  /* A pixbuf's samples, for every file: the canvas's transparency shows in
   * a file without alpha too. */
  options.pixels = ZOETRA_PIXELS_RGBA;
  return apiApngOpen(&options, handle);
}

gsize zoetra_max_file_bytes(void) {
  ApngOpenOptions options;
  apiApngInitOptions(&options, sizeof options);
  /* Nothing is opened: the options are initialised just to read the default. */
  return (gsize)options.maxBytes;
}

void zoetra_set_refusal_error(GError **error, int32_t status) {
  GdkPixbufError code;
  /* Exceeded limits are reported as lack of memory; a status not listed becomes a corrupt image. */
  switch (status) {
    case ZOETRA_OPEN_NOT_PNG: code = GDK_PIXBUF_ERROR_UNKNOWN_TYPE; break;
    case ZOETRA_OPEN_PICTURE_TOO_LARGE:
    case ZOETRA_OPEN_OVER_PIXEL_LIMIT:
    case ZOETRA_OPEN_OVER_FRAME_LIMIT:
    case ZOETRA_OPEN_OVER_BYTE_LIMIT:
    case ZOETRA_OPEN_OUT_OF_MEMORY: code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY; break;
    default: code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE; break;
  }
  g_set_error(error, GDK_PIXBUF_ERROR, code, "Cannot load the animated PNG: %s.",
              apiApngStatusText(status));
}
