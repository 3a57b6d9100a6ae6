/* Plays FILE in libvlc into memory as RGBA pictures, in real time (VLC
 * paces its output), as the VLC tests' host does without checking them.
 * Usage: vlc_play FILE; prints FRAMES CPU_US (cpu_time.h), FRAMES the
 * pictures displayed. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include "cpu_time.h"

static unsigned char *picture;
static long displayed;

/* Sets the picture format and returns the number of buffers allocated: 1, or 0 to report failure.
   Freeing the old picture first lets a second call change the size. */
static unsigned setup(void **opaque, char *chroma, unsigned *width, unsigned *height,
                      unsigned *pitches, unsigned *lines) {
  (void)opaque;
  memcpy(chroma, "RGBA", 4);
  pitches[0] = *width * 4;
  lines[0] = *height;
  free(picture);
  picture = malloc((size_t)pitches[0] * *height);
  return picture != NULL;
}

static void *lock(void *opaque, void **planes) {
  (void)opaque;
  /* One buffer serves all pictures, each overwriting the one before. */
  planes[0] = picture;
  return NULL;
}

static void display(void *opaque, void *id) {
  (void)opaque, (void)id;
  /* Runs on a VLC thread, hence the atomic; relaxed order is enough for a plain count that main
     reads after stopping the player. */
  __atomic_add_fetch(&displayed, 1, __ATOMIC_RELAXED);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  /* Late pictures are neither dropped nor skipped, so a slow machine does not lower the count. */
  const char *args[] = {
      "--ignore-config",       "--no-audio",      "--no-spu", "--no-osd", "--quiet", "--no-stats",
      "--no-drop-late-frames", "--no-skip-frames"};
  libvlc_instance_t *vlc = libvlc_new(sizeof args / sizeof args[0], args);
  if (vlc == NULL) return 1;
  libvlc_media_t *media = libvlc_media_new_path(vlc, argv[1]);
  libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);
  libvlc_video_set_callbacks(player, lock, NULL, display, NULL);
  libvlc_video_set_format_callbacks(player, setup, NULL);
  libvlc_media_player_play(player);
  libvlc_state_t state;
  /* Polls every 5 ms until playback ends or fails. */
  do {
    usleep(5000);
    state = libvlc_media_player_get_state(player);
  } while (state != libvlc_Ended && state != libvlc_Error);
  /* Stopping comes before the free below, because the callbacks write into `picture`. */
  libvlc_media_player_stop(player);
  libvlc_media_player_release(player);
  libvlc_media_release(media);
  libvlc_release(vlc);
  free(picture);
  print_frames_and_cpu(displayed);
  return state == libvlc_Ended ? 0 : 1;
}
