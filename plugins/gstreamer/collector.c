/*
 * Gathers a pushed file piece by piece and decides after each one whether to go on.
 * zoetra_collector_add appends what fits, asks apiApngProbe until the file proves animated, and
 * walks the chunk headers to find where IEND ends. The walk resumes from next_chunk, so headers
 * already passed are not read again.
 */
#include "collector.h"

#include <string.h>
#include <zoetra.h>

#define PNG_SIGNATURE_BYTES 8
/* A length, a type, the data, a CRC. */
#define CHUNK_OVERHEAD 12
/* Readers refuse chunk lengths from 2^31 on. */
#define LONGEST_CHUNK 0x7FFFFFFFu

void zoetra_collector_init(ZoetraCollector *collector) {
  collector->bytes = g_byte_array_new();
  collector->animated = FALSE;
  collector->refusal = ZOETRA_OK;
  collector->next_chunk = PNG_SIGNATURE_BYTES;
  collector->walking = TRUE;
}

void zoetra_collector_clear(ZoetraCollector *collector) {
  g_clear_pointer(&collector->bytes, g_byte_array_unref);
}

/* The end of the file, once IEND's header has arrived; 0 before. */
static guint64 file_end(ZoetraCollector *collector) {
  const guint8 *data = collector->bytes->data;
  const guint64 held = collector->bytes->len;
  while (collector->walking && collector->next_chunk + 8 <= held) {
    const guint8 *chunk = data + collector->next_chunk;
    const guint32 length = GST_READ_UINT32_BE(chunk);
    if (length > LONGEST_CHUNK) {
      /* The library finds the damage; the bytes go on to the end or the limit. */
      collector->walking = FALSE;
      break;
    }
    /* After the signature's 8 bytes and an IHDR with 13 bytes of data, the next chunk lies at 8 +
       12 + 13 = 33. The sum is 64 bits wide, so a long chunk cannot wrap it. */
    const guint64 end = collector->next_chunk + CHUNK_OVERHEAD + length;
    if (memcmp(chunk + 4, "IEND", 4) == 0) return end;
    collector->next_chunk = end;
  }
  return 0;
}

ZoetraCollectResult zoetra_collector_add(ZoetraCollector *collector, const guint8 *data, gsize size,
                                         guint64 limit) {
  /* GByteArray counts in guint. */
  if (limit == 0 || limit > G_MAXUINT) limit = G_MAXUINT;
  /* MIN keeps the unsigned subtraction from wrapping when a call brings a limit below what is
     already held; room is then 0. */
  const guint64 room = limit - MIN(limit, (guint64)collector->bytes->len);
  g_byte_array_append(collector->bytes, data, (guint)MIN((guint64)size, room));

  if (!collector->animated) {
    const int32_t kind = apiApngProbe(collector->bytes->data, collector->bytes->len);
    if (kind == ZOETRA_PROBE_NOT_PNG || kind == ZOETRA_PROBE_STILL) {
      collector->refusal =
          kind == ZOETRA_PROBE_NOT_PNG ? ZOETRA_OPEN_NOT_PNG : ZOETRA_OPEN_STILL_PNG;
      return ZOETRA_COLLECT_NOT_APNG;
    }
    collector->animated = kind == ZOETRA_PROBE_ANIMATED;
  }
  const guint64 end = file_end(collector);
  /* Tested before the limit: a piece cut short by `room` still completes the file if IEND ends
     within what was kept. */
  if (end != 0 && end <= collector->bytes->len) {
    g_byte_array_set_size(collector->bytes, (guint)end);
    return ZOETRA_COLLECT_COMPLETE;
  }
  return size > room ? ZOETRA_COLLECT_OVER_LIMIT : ZOETRA_COLLECT_MORE;
}

int32_t zoetra_collector_refusal(const ZoetraCollector *collector) { return collector->refusal; }

GBytes *zoetra_collector_take(ZoetraCollector *collector) {
  GBytes *file = g_byte_array_free_to_bytes(collector->bytes);
  /* The old array went with the bytes, so a new one must be in place before the next add. */
  zoetra_collector_init(collector);
  return file;
}
