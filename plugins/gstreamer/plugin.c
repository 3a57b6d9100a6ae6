/* The zoetra plugin: APNG playback for GStreamer through libzoetra. */
#include <gst/gst.h>

#include "apng_typefind.h"
#include "zoetradec.h"

static gboolean plugin_init(GstPlugin *plugin) {
  /* The tag must be known before the element builds a tag list with it, which happens when a file
     opens. */
  gst_tag_register(ZOETRA_TAG_LOOP_COUNT, GST_TAG_FLAG_META, G_TYPE_UINT, "loop count",
                   "how many times the animation plays, 0 = forever", gst_tag_merge_use_first);
  gboolean registered = zoetra_apng_typefind_register(plugin);
  /* With &= the element is registered even if the typefinder was not, and either failure makes the
     result FALSE. */
  registered &= GST_ELEMENT_REGISTER(zoetradec, plugin);
  return registered;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zoetra,
                  "Animated PNG (APNG) playback through the Zoetra library", plugin_init,
                  ZOETRA_VERSION, "MIT/X11", "Zoetra", "Zoetra")
