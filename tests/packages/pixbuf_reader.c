/*
 * A program as any other that loads images through gdk-pixbuf, with no
 * loader cache or MIME database of its own: it opens FILE with
 * gdk_pixbuf_animation_new_from_file and holds it to what expected_frames
 * wrote for it (BASE.size, BASE.times, BASE.rgba). Its data must have the
 * type image/apng, as gdk-pixbuf sniffs it to choose a loader (by content
 * alone: a name ending in .png would say image/png); it must open as an
 * animation through the apng loader, and an iterator stepped from frame
 * start to frame start must show every frame's picture, the library's, with
 * the frame's delay in milliseconds. For scripts/check-packages.sh.
 *
 * Usage: pixbuf_reader FILE BASE
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

/* frame < 0: the file as a whole. */
static int fail(int frame, const char *what) {
    if (frame < 0)
        printf("pixbuf_reader: FAIL: %s\n", what);
    else
        printf("pixbuf_reader: FAIL: frame %d: %s\n", frame, what);
    return 1;
}

static gchar *read_expected(const char *base, const char *suffix, gsize *size) {
    gchar *path = g_strconcat(base, suffix, NULL), *text = NULL;
    if (!g_file_get_contents(path, &text, size, NULL)) {
        fprintf(stderr, "pixbuf_reader: cannot read %s\n", path);
        exit(2);
    }
    g_free(path);
    return text;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE BASE\n", argv[0]);
        return 2;
    }
    gsize size;
    gchar *text = read_expected(argv[2], ".size", &size);
    int width = 0, height = 0;
    sscanf(text, "%d %d", &width, &height);
    g_free(text);
    text = read_expected(argv[2], ".times", &size);
    gint64 starts[256], delays[256];
    int frames = 0, used;
    for (const char *p = text; frames < 256 &&
                               sscanf(p, "%" G_GINT64_FORMAT " %" G_GINT64_FORMAT "%n",
                                      &starts[frames], &delays[frames], &used) == 2;
         p += used)
        frames++;
    g_free(text);
    gsize rgba_size;
    const guchar *rgba = (const guchar *)read_expected(argv[2], ".rgba", &rgba_size);
    const gsize row = (gsize)width * 4, frame_bytes = row * (gsize)height;
    if (width <= 0 || frames == 0 || rgba_size != frame_bytes * (gsize)frames) {
        fprintf(stderr, "pixbuf_reader: %s.* do not describe an animation\n", argv[2]);
        return 2;
    }

    gchar *data;
    gsize data_size;
    if (!g_file_get_contents(argv[1], &data, &data_size, NULL))
        return fail(-1, "cannot read the file");
    gchar *type = g_content_type_guess(NULL, (const guchar *)data, MIN(data_size, 4096), NULL);
    printf("type %s\n", type);
    if (strcmp(type, "image/apng") != 0)
        return fail(-1, "its data is not image/apng");
    g_free(type);
    g_free(data);

    GdkPixbufFormat *format = gdk_pixbuf_get_file_info(argv[1], NULL, NULL);
    GError *error = NULL;
    GdkPixbufAnimation *animation = gdk_pixbuf_animation_new_from_file(argv[1], &error);
    if (animation == NULL)
        return fail(-1, error->message);
    const gboolean still = gdk_pixbuf_animation_is_static_image(animation);
    printf("loader %s, %s\n", format != NULL ? gdk_pixbuf_format_get_name(format) : "(none)",
           still ? "a still image" : "an animation");
    if (format == NULL || strcmp(gdk_pixbuf_format_get_name(format), "apng") != 0 || still)
        return fail(-1, "not opened as an animation by the apng loader");

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS /* the iterator takes GTimeVal */
    GTimeVal now = {1000, 0};
    GdkPixbufAnimationIter *iter = gdk_pixbuf_animation_get_iter(animation, &now);
    for (int f = 0; f < frames; f++) {
        GdkPixbuf *pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter);
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        printf("frame %d %dx%d delay %d ms\n", f, gdk_pixbuf_get_width(pixbuf),
               gdk_pixbuf_get_height(pixbuf), delay);
        if (gdk_pixbuf_get_width(pixbuf) != width || gdk_pixbuf_get_height(pixbuf) != height ||
            !gdk_pixbuf_get_has_alpha(pixbuf) || gdk_pixbuf_get_n_channels(pixbuf) != 4)
            return fail(f, "not an R,G,B,A picture of the file's size");
        const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
        for (int y = 0; y < height; y++)
            if (memcmp(pixels + (gsize)y * (gsize)gdk_pixbuf_get_rowstride(pixbuf),
                       rgba + (gsize)f * frame_bytes + (gsize)y * row, row) != 0)
                return fail(f, "not the library's picture");
        /* Frame starts fall on whole milliseconds here, so the delay is the
         * file's exactly. */
        if (delay != (int)(delays[f] / 1000))
            return fail(f, "not the file's delay");
        g_time_val_add(&now, (glong)delays[f]);
        if (f + 1 < frames && !gdk_pixbuf_animation_iter_advance(iter, &now))
            return fail(f, "no next frame after its delay");
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(iter);
    g_object_unref(animation);
    printf("pixbuf_reader: ok\n");
    return 0;
}
