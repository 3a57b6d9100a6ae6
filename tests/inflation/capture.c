/*
 * Loaded before the library (LD_PRELOAD) into a test run: every file a
 * test opens, by name or from memory, is kept once in ZOETRA_CAPTURE_DIR,
 * named by its bytes' hash, and the call goes on to the library. A host's
 * own stream is not read here, whose bytes the tests keep in memory too.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "zoetra.h"

/* Files larger than this are not kept. */
#define MOST_BYTES (64L << 20)

static void keep(const void *data, size_t size) {
  const char *dir = getenv("ZOETRA_CAPTURE_DIR");
  if (dir == NULL || data == NULL || size > MOST_BYTES) return;
  unsigned long long hash = 14695981039346656037ULL;
  for (size_t i = 0; i < size; ++i) {
    hash = (hash ^ ((const unsigned char *)data)[i]) * 1099511628211ULL;
  }
  char name[4096];
  snprintf(name, sizeof name, "%s/%016llx-%zu.png", dir, hash, size);
  /* "x": a file kept already is left as it is. */
  FILE *file = fopen(name, "wbx");
  if (file == NULL) return;
  fwrite(data, 1, size, file);
  fclose(file);
}

static void keep_file(const char *path) {
  FILE *file = path != NULL ? fopen(path, "rb") : NULL;
  if (file == NULL) return;
  unsigned char *data = malloc(MOST_BYTES + 1);
  const size_t size = data != NULL ? fread(data, 1, MOST_BYTES + 1, file) : 0;
  fclose(file);
  if (size <= MOST_BYTES) keep(data, size);
  free(data);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ApngHandle *ZOETRA_CALL apiApngLoad(const char *path, int64_t startTime, void *stopContext,
                                    ApngStopCallback stopCallback) {
  keep_file(path);
  return NEXT(apiApngLoad)(path, startTime, stopContext, stopCallback);
}

ApngHandle *ZOETRA_CALL apiApngLoadMemory(const void *data, size_t size, int64_t startTime,
                                          void *stopContext, ApngStopCallback stopCallback) {
  keep(data, size);
  return NEXT(apiApngLoadMemory)(data, size, startTime, stopContext, stopCallback);
}

int32_t ZOETRA_CALL apiApngOpen(const ApngOpenOptions *options, ApngHandle **handle) {
  if (options != NULL && options->path != NULL) keep_file(options->path);
  if (options != NULL && options->data != NULL) keep(options->data, options->dataSize);
  return NEXT(apiApngOpen)(options, handle);
}

int64_t ZOETRA_CALL apiApngGetTotalTime(const char *path) {
  keep_file(path);
  return NEXT(apiApngGetTotalTime)(path);
}
