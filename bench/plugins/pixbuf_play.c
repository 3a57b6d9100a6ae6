/* Loads FILE as a GdkPixbufAnimation and takes every frame's pixbuf from an
 * iterator advanced by each frame's delay, as GtkImage and eog play one
 * (on a clock of its own, so as fast as the frames decode).
 * Usage: pixbuf_play FILE; prints FRAMES CPU_US (cpu_time.h). */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "cpu_time.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  GError *error = NULL;
  GdkPixbufAnimation *animation = gdk_pixbuf_animation_new_from_file(argv[1], &error);
  if (animation == NULL) {
    fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return 1;
  }
  GTimeVal now = {0, 0};
  GdkPixbufAnimationIter *iter = gdk_pixbuf_animation_get_iter(animation, &now);
  long frames = 1;
  gdk_pixbuf_animation_iter_get_pixbuf(iter);
  while (!gdk_pixbuf_animation_iter_on_currently_loading_frame(iter)) {
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    if (delay < 0) break;
    g_time_val_add(&now, (glong)delay * 1000);
    if (gdk_pixbuf_animation_iter_advance(iter, &now)) {
      gdk_pixbuf_animation_iter_get_pixbuf(iter);
      frames++;
    }
  }
  g_object_unref(iter);
  g_object_unref(animation);
  print_frames_and_cpu(frames);
  return 0;
}
G_GNUC_END_IGNORE_DEPRECATIONS
