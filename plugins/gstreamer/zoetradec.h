/* zoetradec: plays an APNG file as raw video frames through Zoetra. */
#ifndef ZOETRA_GST_ZOETRADEC_H
#define ZOETRA_GST_ZOETRADEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ZOETRA_DEC (gst_zoetra_dec_get_type())
G_DECLARE_FINAL_TYPE(GstZoetraDec, gst_zoetra_dec, GST, ZOETRA_DEC, GstElement)

GST_ELEMENT_REGISTER_DECLARE(zoetradec);

/* The tag that carries the file's loop count (0 = forever). */
#define ZOETRA_TAG_LOOP_COUNT "loop-count"

G_END_DECLS

#endif
