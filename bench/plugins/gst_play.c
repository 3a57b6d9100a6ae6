/* Plays FILE through zoetradec into fakesink, as fast as it decodes, in
 * the format the element chooses for a sink that takes any.
 * Usage: gst_play FILE; prints FRAMES CPU_US (cpu_time.h). */
#include <gst/gst.h>

#include "cpu_time.h"

static void count_frame(GstElement *sink, GstBuffer *buffer, GstPad *pad, gpointer frames) {
  (void)sink, (void)buffer, (void)pad;
  ++*(long *)frames;
}

int main(int argc, char **argv) {
  gst_init(&argc, &argv);
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  gchar *description = g_strdup_printf(
      "filesrc location=\"%s\" ! zoetradec ! fakesink name=sink signal-handoffs=true", argv[1]);
  GstElement *pipeline = gst_parse_launch(description, NULL);
  g_free(description);
  if (pipeline == NULL) return 1;
  long frames = 0;
  GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  g_signal_connect(sink, "handoff", G_CALLBACK(count_frame), &frames);
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus *bus = gst_element_get_bus(pipeline);
  GstMessage *end =
      gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
  const gboolean played = GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
  gst_message_unref(end);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  print_frames_and_cpu(frames);
  return played ? 0 : 1;
}
