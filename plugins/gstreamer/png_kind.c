/*
 * Classifies a file by hopping from one chunk header to the next through a peek callback, until
 * acTL, image data or IEND decides it. The memory variant supplies a callback that bounds each
 * read to the buffer. Chunk data and CRCs are skipped unread.
 */
#include "png_kind.h"

#include <string.h>

static const guint8 png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

/* Chunks before acTL are few (IHDR, PLTE, tRNS, colour and text chunks);
 * a file with more than this many is not worth the typefinder's time. */
#define MAX_CHUNKS_BEFORE_ANIMATION 1024

ZoetraPngKind zoetra_png_kind(ZoetraPeek peek, gpointer context) {
  const guint8 *bytes = peek(context, 0, sizeof png_signature);
  if (bytes == NULL) return ZOETRA_PNG_UNDECIDED;
  if (memcmp(bytes, png_signature, sizeof png_signature) != 0) return ZOETRA_PNG_NOT_PNG;

  guint64 offset = sizeof png_signature;
  /* Each header is used up before the next peek, so a callback may reuse its storage between
     calls. */
  for (guint chunk = 0; chunk < MAX_CHUNKS_BEFORE_ANIMATION; chunk++) {
    const guint8 *header = peek(context, offset, 8);
    if (header == NULL) return ZOETRA_PNG_UNDECIDED;
    const guint32 length = GST_READ_UINT32_BE(header);
    const guint8 *type = header + 4;
    if (chunk == 0 && memcmp(type, "IHDR", 4) != 0) return ZOETRA_PNG_NOT_PNG;
    if (memcmp(type, "acTL", 4) == 0) return ZOETRA_PNG_ANIMATED;
    if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0) return ZOETRA_PNG_STILL;
    /* length, type, data, CRC */
    offset += 12 + (guint64)length;
  }
  /* Reaching the chunk limit without an answer counts as undecided too, just like running out of
     bytes. */
  return ZOETRA_PNG_UNDECIDED;
}

typedef struct {
  const guint8 *data;
  gsize size;
} Memory;

static const guint8 *peek_memory(gpointer context, guint64 offset, guint size) {
  const Memory *memory = context;
  /* The first test keeps the subtraction from wrapping, and the subtraction avoids an offset +
     size that could. */
  if (offset > memory->size || memory->size - offset < size) return NULL;
  return memory->data + offset;
}

ZoetraPngKind zoetra_png_kind_of_memory(const guint8 *data, gsize size) {
  Memory memory = {data, size};
  return zoetra_png_kind(peek_memory, &memory);
}
