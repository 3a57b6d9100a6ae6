/* Opening a file held in memory in the library's R,G,B,A layout with its
 * default limits, its trace lines and libpng's texts going to g_debug in
 * the "Zoetra" log domain; and the GErrors the loader reports. */
#ifndef ZOETRA_PIXBUF_OPEN_H
#define ZOETRA_PIXBUF_OPEN_H

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zoetra.h>

G_BEGIN_DECLS

/* apiApngOpen's result; the bytes must outlive the handle. */
int32_t zoetra_open(GBytes *file, ApngHandle **handle);

/* The most bytes of a file the loader holds: the library's default limit
 * of the memory a handle may hold. */
gsize zoetra_max_file_bytes(void);

/* A GError that names the library's reason for refusing the file. */
void zoetra_set_refusal_error(GError **error, int32_t status);

G_END_DECLS

#endif
