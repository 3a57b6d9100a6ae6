/* The typefinder that tells animated PNG files from still ones. */
#ifndef ZOETRA_GST_APNG_TYPEFIND_H
#define ZOETRA_GST_APNG_TYPEFIND_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* GStreamer files animated-picture formats under video/ (video/x-mng),
 * leaving image/png to still pictures and their decoders. */
#define ZOETRA_APNG_MEDIA_TYPE "video/x-apng"

gboolean zoetra_apng_typefind_register(GstPlugin* plugin);

G_END_DECLS

#endif
