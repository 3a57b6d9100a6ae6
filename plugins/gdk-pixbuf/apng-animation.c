#include "apng-animation.h"

#include <zoetra.h>

#include "apng-open.h"
#include "apng-picture.h"

/* A frame is shown for at least this long: a delay of 0 asks for the next
 * frame as soon as possible, and this is gdk-pixbuf's bound for that (its
 * GIF loader lets no frame play faster than 50 frames a second). A file
 * whose delays are all 0 therefore plays its frames in order, and no
 * caller is made to wake up more often. */
#define SHORTEST_DELAY_US (20 * G_TIME_SPAN_MILLISECOND)

struct _ZoetraPixbufAnimation {
  GdkPixbufAnimation parent_instance;
  GBytes *file;
  ZoetraPicture picture;
  GdkPixbuf *first; /* the first frame: the static image */
  gint frames;      /* the frames that play: those before any damage */
  /* frames + 1 entries: where each frame starts in one play of the
   * animation, in microseconds; the last entry is the play's length. */
  gint64 *starts;
  gint plays; /* 0: forever */
};

struct _ZoetraPixbufAnimationIter {
  GdkPixbufAnimationIter parent_instance;
  ZoetraPixbufAnimation *animation;
  gint64 start_time; /* microseconds, g_get_current_time's clock */
  gint64 position;   /* microseconds into the current play */
  gint frame;        /* on screen */
  gboolean finished; /* the last play has ended: its last frame stays */

  /* Frames after the first are decoded by a handle of the iterator's own,
   * opened when first needed, into a picture of its own that is recycled
   * from frame to frame, as gdk-pixbuf allows for iterators. */
  ApngHandle *handle;
  gboolean handle_failed;
  gint decoded; /* the frame the handle delivered last; -1 for none */
  GdkPixbuf *picture;
  gint pictured; /* the frame `picture` holds; -1 for none */
};

G_DEFINE_TYPE(ZoetraPixbufAnimation, zoetra_pixbuf_animation, GDK_TYPE_PIXBUF_ANIMATION)
G_DEFINE_TYPE(ZoetraPixbufAnimationIter, zoetra_pixbuf_animation_iter,
              GDK_TYPE_PIXBUF_ANIMATION_ITER)

/* Animation */

static void zoetra_pixbuf_animation_finalize(GObject *object) {
  ZoetraPixbufAnimation *self = ZOETRA_PIXBUF_ANIMATION(object);
  g_clear_object(&self->first);
  g_free(self->starts);
  g_bytes_unref(self->file);
  G_OBJECT_CLASS(zoetra_pixbuf_animation_parent_class)->finalize(object);
}

static gboolean zoetra_pixbuf_animation_is_static_image(GdkPixbufAnimation *animation) {
  return ZOETRA_PIXBUF_ANIMATION(animation)->frames == 1;
}

static GdkPixbuf *zoetra_pixbuf_animation_get_static_image(GdkPixbufAnimation *animation) {
  return ZOETRA_PIXBUF_ANIMATION(animation)->first;
}

static void zoetra_pixbuf_animation_get_size(GdkPixbufAnimation *animation, int *width,
                                             int *height) {
  const ZoetraPixbufAnimation *self = ZOETRA_PIXBUF_ANIMATION(animation);
  if (width != NULL) *width = self->picture.width;
  if (height != NULL) *height = self->picture.height;
}

static gboolean iter_move_to(ZoetraPixbufAnimationIter *self, gint64 now);

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
static gint64 microseconds_of(const GTimeVal *time) {
  return (gint64)time->tv_sec * G_USEC_PER_SEC + time->tv_usec;
}

static GdkPixbufAnimationIter *zoetra_pixbuf_animation_get_iter(GdkPixbufAnimation *animation,
                                                                const GTimeVal *start_time) {
  ZoetraPixbufAnimationIter *iter = g_object_new(ZOETRA_TYPE_PIXBUF_ANIMATION_ITER, NULL);
  iter->animation = g_object_ref(ZOETRA_PIXBUF_ANIMATION(animation));
  iter->start_time = microseconds_of(start_time);
  iter_move_to(iter, iter->start_time);
  return GDK_PIXBUF_ANIMATION_ITER(iter);
}
G_GNUC_END_IGNORE_DEPRECATIONS

static void zoetra_pixbuf_animation_class_init(ZoetraPixbufAnimationClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = zoetra_pixbuf_animation_finalize;
  GdkPixbufAnimationClass *animation_class = GDK_PIXBUF_ANIMATION_CLASS(klass);
  animation_class->is_static_image = zoetra_pixbuf_animation_is_static_image;
  animation_class->get_static_image = zoetra_pixbuf_animation_get_static_image;
  animation_class->get_size = zoetra_pixbuf_animation_get_size;
  animation_class->get_iter = zoetra_pixbuf_animation_get_iter;
}

static void zoetra_pixbuf_animation_init(ZoetraPixbufAnimation *self) { (void)self; }

/* The frame's delay as it plays: the file's, or the shortest delay. */
static gint64 shown_delay(const ApngHandle *handle, gint frame) {
  const int64_t delay = apiApngGetFrameDelay(handle, frame);
  return delay < SHORTEST_DELAY_US ? SHORTEST_DELAY_US : delay;
}

/* Decodes the frames after the first, counting those that play; the
 * report tells of a damaged one. */
static gint count_playing_frames(ApngHandle *handle, ZoetraLoadReport *report) {
  gint frames = 1;
  for (;;) {
    const uint8_t *pixels = NULL;
    const int32_t result = apiApngReadNextFrameView(handle, &pixels, NULL, 0);
    if (result == ZOETRA_END) return frames;
    if (result != ZOETRA_OK) {
      report->status = result;
      report->damaged_frame = frames;
      return frames;
    }
    frames++;
  }
}

ZoetraPixbufAnimation *zoetra_pixbuf_animation_new(GBytes *file, gboolean first_frame_only,
                                                   ZoetraLoadReport *report) {
  *report = (ZoetraLoadReport){ZOETRA_OK, -1, 0};
  ApngHandle *handle = NULL;
  report->status = zoetra_open(file, &handle);
  if (report->status != ZOETRA_OK) return NULL;
  report->file_frames = apiApngGetFrames(handle);

  ZoetraPixbufAnimation *self = g_object_new(ZOETRA_TYPE_PIXBUF_ANIMATION, NULL);
  self->file = g_bytes_ref(file);
  zoetra_picture_init(&self->picture, handle);
  self->first = zoetra_picture_new_pixbuf(&self->picture);
  if (self->first == NULL) {
    report->status = ZOETRA_OPEN_OUT_OF_MEMORY;
    goto fail;
  }
  const uint8_t *pixels = NULL;
  const int32_t result = apiApngReadNextFrameView(handle, &pixels, NULL, 0);
  if (result != ZOETRA_OK) {
    report->status = result;
    report->damaged_frame = 0;
    goto fail;
  }
  zoetra_picture_copy(&self->picture, pixels, 0, 0, self->picture.width, self->picture.height,
                      self->first);

  /* No more frames than the library delivered, which it bounds by its
   * frame limit. */
  self->frames = first_frame_only ? 1 : count_playing_frames(handle, report);
  self->starts = g_new(gint64, (gsize)self->frames + 1);
  self->starts[0] = 0;
  for (gint i = 0; i < self->frames; i++)
    self->starts[i + 1] = self->starts[i] + shown_delay(handle, i);
  self->plays = apiApngGetLoopCount(handle);
  apiApngClose(handle);
  return self;

fail:
  apiApngClose(handle);
  g_object_unref(self);
  return NULL;
}

/* Iterator */

static void zoetra_pixbuf_animation_iter_finalize(GObject *object) {
  ZoetraPixbufAnimationIter *self = ZOETRA_PIXBUF_ANIMATION_ITER(object);
  if (self->handle != NULL) apiApngClose(self->handle);
  g_clear_object(&self->picture);
  g_clear_object(&self->animation);
  G_OBJECT_CLASS(zoetra_pixbuf_animation_iter_parent_class)->finalize(object);
}

/* The frame on screen `position` microseconds into a play. */
static gint frame_at(const ZoetraPixbufAnimation *animation, gint64 position) {
  gint low = 0, high = animation->frames - 1;
  while (low < high) {
    const gint middle = low + (high - low + 1) / 2;
    if (animation->starts[middle] <= position)
      low = middle;
    else
      high = middle - 1;
  }
  return low;
}

/* Moves to the frame on screen at `now`; TRUE when that changes what the
 * iterator shows or how long it stays. */
static gboolean iter_move_to(ZoetraPixbufAnimationIter *self, gint64 now) {
  const ZoetraPixbufAnimation *animation = self->animation;
  if (now < self->start_time) self->start_time = now; /* the clock was set back */
  const gint64 elapsed = now - self->start_time;
  const gint64 length = animation->starts[animation->frames];
  const gint previous_frame = self->frame;
  const gboolean was_finished = self->finished;
  if (animation->plays > 0 && elapsed / length >= animation->plays) {
    self->finished = TRUE;
    self->frame = animation->frames - 1;
    self->position = length;
  } else {
    self->finished = FALSE;
    self->position = elapsed % length;
    self->frame = frame_at(animation, self->position);
  }
  return self->frame != previous_frame || self->finished != was_finished;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
/* Reports a change when the frame changes, and once when the last play
 * ends: the picture stays, but its delay becomes -1. Callers that advance
 * until a change (eog does) then wait for that delay instead of spinning,
 * as they do with the GIF loader. */
static gboolean zoetra_pixbuf_animation_iter_advance(GdkPixbufAnimationIter *iter,
                                                     const GTimeVal *current_time) {
  return iter_move_to(ZOETRA_PIXBUF_ANIMATION_ITER(iter), microseconds_of(current_time));
}
G_GNUC_END_IGNORE_DEPRECATIONS

/* Milliseconds until the next frame, rounded up so that an advance after
 * that long finds it; -1 (the picture stays) after the last play and for a
 * single frame. */
static int zoetra_pixbuf_animation_iter_get_delay_time(GdkPixbufAnimationIter *iter) {
  const ZoetraPixbufAnimationIter *self = ZOETRA_PIXBUF_ANIMATION_ITER(iter);
  const ZoetraPixbufAnimation *animation = self->animation;
  if (self->finished || animation->frames == 1) return -1;
  const gint64 remaining = animation->starts[self->frame + 1] - self->position;
  return (int)((remaining + G_TIME_SPAN_MILLISECOND - 1) / G_TIME_SPAN_MILLISECOND);
}

/* Decodes up to `frame` and brings it into the iterator's picture: the
 * changed rectangle when the picture holds the frame just before it, else
 * the whole canvas. FALSE when the frame cannot be decoded now (memory). */
static gboolean show_frame(ZoetraPixbufAnimationIter *self, gint frame) {
  const ZoetraPixbufAnimation *animation = self->animation;
  /* The picture before the handle, whose canvas then comes after it in
   * memory. Two pictures of a size that is a multiple of 4 KiB, allocated
   * one after the other, lie 16 bytes apart modulo 4 KiB, and a copy into
   * the one just ahead of its source stalls x86 processors on the false
   * dependency (4K aliasing): at 640x480, 450 us a frame instead of 60. */
  if (self->picture == NULL) {
    self->picture = zoetra_picture_new_pixbuf(&animation->picture);
    if (self->picture == NULL) return FALSE;
    self->pictured = -1;
  }
  if (self->handle == NULL) {
    if (self->handle_failed) return FALSE;
    const int32_t status = zoetra_open(animation->file, &self->handle);
    if (status != ZOETRA_OK) {
      g_debug("an iterator cannot open the file again: %s", apiApngStatusText(status));
      self->handle_failed = TRUE;
      return FALSE;
    }
    self->decoded = -1;
  }
  if (self->decoded >= frame) {
    if (apiApngSeekFrame(self->handle) != ZOETRA_OK) return FALSE;
    self->decoded = -1;
  }
  const gboolean next_to_picture = self->decoded == frame - 1 && self->pictured == frame - 1;
  const uint8_t *pixels = NULL;
  while (self->decoded < frame) {
    const int32_t result = apiApngReadNextFrameView(self->handle, &pixels, NULL, 0);
    if (result != ZOETRA_OK) {
      /* Only frames that decoded at load are asked for: this is memory. */
      g_debug("frame %d cannot be decoded now: %s", self->decoded + 2, apiApngStatusText(result));
      apiApngClose(self->handle);
      self->handle = NULL;
      return FALSE;
    }
    self->decoded++;
  }
  int32_t x = 0, y = 0, width = animation->picture.width, height = animation->picture.height;
  if (next_to_picture) apiApngGetChangedRect(self->handle, &x, &y, &width, &height);
  zoetra_picture_copy(&animation->picture, pixels, x, y, width, height, self->picture);
  self->pictured = frame;
  return TRUE;
}

static GdkPixbuf *zoetra_pixbuf_animation_iter_get_pixbuf(GdkPixbufAnimationIter *iter) {
  ZoetraPixbufAnimationIter *self = ZOETRA_PIXBUF_ANIMATION_ITER(iter);
  if (self->frame == 0) return self->animation->first;
  if (self->pictured == self->frame || show_frame(self, self->frame)) return self->picture;
  /* The frame shown before, or the first. */
  return self->pictured >= 0 ? self->picture : self->animation->first;
}

/* The whole file is loaded before gdk-pixbuf sees the animation; as with
 * the GIF loader, the last frame counts as the one loading. */
static gboolean zoetra_pixbuf_animation_iter_on_currently_loading_frame(
    GdkPixbufAnimationIter *iter) {
  const ZoetraPixbufAnimationIter *self = ZOETRA_PIXBUF_ANIMATION_ITER(iter);
  return self->frame == self->animation->frames - 1;
}

static void zoetra_pixbuf_animation_iter_class_init(ZoetraPixbufAnimationIterClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = zoetra_pixbuf_animation_iter_finalize;
  GdkPixbufAnimationIterClass *iter_class = GDK_PIXBUF_ANIMATION_ITER_CLASS(klass);
  iter_class->get_delay_time = zoetra_pixbuf_animation_iter_get_delay_time;
  iter_class->get_pixbuf = zoetra_pixbuf_animation_iter_get_pixbuf;
  iter_class->on_currently_loading_frame = zoetra_pixbuf_animation_iter_on_currently_loading_frame;
  iter_class->advance = zoetra_pixbuf_animation_iter_advance;
}

static void zoetra_pixbuf_animation_iter_init(ZoetraPixbufAnimationIter *self) {
  self->decoded = -1;
  self->pictured = -1;
}
