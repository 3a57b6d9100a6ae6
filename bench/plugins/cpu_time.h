/* What each plugin host prints when it is done: the frames it was given and
 * the CPU time its whole process took (every thread), in microseconds. */
#ifndef ZOETRA_BENCH_CPU_TIME_H
#define ZOETRA_BENCH_CPU_TIME_H

#include <stdio.h>
#include <sys/resource.h>

static inline void print_frames_and_cpu(long frames) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const long long us = ((long long)usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
                       usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  printf("%ld %lld\n", frames, us);
}

#endif
