/*
 * Collects a PNG file in memory piece by piece and finds its end by walking the chunk headers.
 * Each add appends, checks the signature and resumes the walk at next_chunk, so chunks already
 * passed are not walked again. Init comes first, then adds for as long as they return
 * ZOETRA_BYTES_MORE, then either take, which hands the bytes over, or clear, which drops them.
 */
#include "apng-bytes.h"

#include <string.h>

#include "apng-open.h"

#define PNG_SIGNATURE_BYTES 8
/* A length, a type, the data, a CRC. */
#define CHUNK_OVERHEAD 12
/* Readers refuse chunk lengths from 2^31 on. */
#define LONGEST_CHUNK 0x7FFFFFFFu

static const guint8 png_signature[PNG_SIGNATURE_BYTES] = {0x89, 'P',  'N',  'G',
                                                          '\r', '\n', 0x1a, '\n'};

void zoetra_file_bytes_init(ZoetraFileBytes *file) {
  file->bytes = g_byte_array_new();
  file->limit = zoetra_max_file_bytes();
  file->next_chunk = PNG_SIGNATURE_BYTES;
  file->walking = TRUE;
  file->complete = FALSE;
}

void zoetra_file_bytes_clear(ZoetraFileBytes *file) {
  g_clear_pointer(&file->bytes, g_byte_array_unref);
}

static guint32 big_endian32(const guint8 *bytes) {
  return (guint32)bytes[0] << 24 | (guint32)bytes[1] << 16 | (guint32)bytes[2] << 8 | bytes[3];
}

/* The end of the file, once IEND's header has arrived; 0 before. */
static gsize file_end(ZoetraFileBytes *file) {
  const guint8 *data = file->bytes->data;
  const gsize held = file->bytes->len;
  /* next_chunk may lie beyond the bytes held while a chunk's data is still arriving; the walk then
     waits for a later add. */
  while (file->walking && file->next_chunk + 8 <= held) {
    const guint8 *chunk = data + file->next_chunk;
    const guint32 length = big_endian32(chunk);
    if (length > LONGEST_CHUNK) {
      /* The library finds the damage; the bytes go on to the end or the limit. */
      file->walking = FALSE;
      break;
    }
    const gsize end = file->next_chunk + CHUNK_OVERHEAD + length;
    /* IHDR at 8 with 13 data bytes ends at 8 + 12 + 13 = 33. At IEND next_chunk stays put, so a
       call made before the CRC arrives finds the same end again. */
    if (memcmp(chunk + 4, "IEND", 4) == 0) return end;
    file->next_chunk = end;
  }
  return 0;
}

ZoetraBytesResult zoetra_file_bytes_add(ZoetraFileBytes *file, const guint8 *data, gsize size) {
  if (file->complete) return ZOETRA_BYTES_COMPLETE;
  /* What does not fit is cut off here but reported only at the end, since IEND may still lie
     within the part that fits. */
  const gsize room = file->limit - file->bytes->len;
  g_byte_array_append(file->bytes, data, (guint)MIN(size, room));
  const gsize held = file->bytes->len;
  if (memcmp(file->bytes->data, png_signature, MIN(held, PNG_SIGNATURE_BYTES)) != 0)
    return ZOETRA_BYTES_NOT_PNG;
  const gsize end = file_end(file);
  if (end != 0 && end <= held) {
    g_byte_array_set_size(file->bytes, (guint)end);
    file->complete = TRUE;
    return ZOETRA_BYTES_COMPLETE;
  }
  return size > room ? ZOETRA_BYTES_OVER_LIMIT : ZOETRA_BYTES_MORE;
}

GBytes *zoetra_file_bytes_take(ZoetraFileBytes *file) {
  GBytes *bytes = g_byte_array_free_to_bytes(file->bytes);
  file->bytes = NULL;
  return bytes;
}
