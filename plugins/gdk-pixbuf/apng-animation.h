/* An APNG file as a GdkPixbufAnimation. Loading decodes every frame once,
 * to learn which frames play (those before any damage) and to keep the
 * first as the static image; each iterator then decodes the frames it shows
 * with a handle of its own, on the file's bytes the animation holds, as the
 * GIF loader composes its frames on demand. */
#ifndef ZOETRA_PIXBUF_ANIMATION_H
#define ZOETRA_PIXBUF_ANIMATION_H

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

G_BEGIN_DECLS

#define ZOETRA_TYPE_PIXBUF_ANIMATION (zoetra_pixbuf_animation_get_type())
G_DECLARE_FINAL_TYPE(ZoetraPixbufAnimation, zoetra_pixbuf_animation, ZOETRA, PIXBUF_ANIMATION,
                     GdkPixbufAnimation)

#define ZOETRA_TYPE_PIXBUF_ANIMATION_ITER (zoetra_pixbuf_animation_iter_get_type())
G_DECLARE_FINAL_TYPE(ZoetraPixbufAnimationIter, zoetra_pixbuf_animation_iter, ZOETRA,
                     PIXBUF_ANIMATION_ITER, GdkPixbufAnimationIter)

/* What loading found. */
typedef struct {
  int32_t status;     /* ZOETRA_OK, or why the file or its frame `damaged_frame` failed */
  gint damaged_frame; /* 0-based; -1 when status is ZOETRA_OK or the file was refused at open */
  gint file_frames;   /* the frames the file holds; 0 when it was refused at open */
} ZoetraLoadReport;

/* Opens the file (whose bytes it keeps) and decodes its frames once, or
 * only the first with `first_frame_only`. NULL when the library refuses the
 * file or its first frame cannot be shown; a file damaged after its first
 * frame gives an animation of the frames before the damage. */
ZoetraPixbufAnimation *zoetra_pixbuf_animation_new(GBytes *file, gboolean first_frame_only,
                                                   ZoetraLoadReport *report);

G_END_DECLS

#endif
