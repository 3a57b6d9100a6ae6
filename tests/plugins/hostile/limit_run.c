/* Runs a command with a ceiling on its address space (as ulimit -v sets it)
 * and a time limit, and tells how it ended, how long it took and the peak
 * resident memory of its largest process.
 *
 * Usage: limit_run MEGABYTES SECONDS COMMAND [ARGUMENT...]
 * Prints one line on standard error:
 *   limit_run: exit N|signal N|timeout 9 seconds S peak_mb M
 * and exits with the command's status (128 + N for a signal, 124 for the
 * time limit, when the whole process group is killed).
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds_since(const struct timespec *start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start->tv_sec) + (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

/* The largest peak resident memory (VmHWM, in kB) of the processes still in
 * group `group`: what a killed command reached, which no wait reports. */
static long group_peak_kb(pid_t group) {
  long peak = 0;
  DIR *proc = opendir("/proc");
  if (proc == NULL) return 0;
  struct dirent *entry;
  while ((entry = readdir(proc)) != NULL) {
    const long pid = strtol(entry->d_name, NULL, 10);
    if (pid <= 0 || getpgid((pid_t)pid) != group) continue;
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%ld/status", pid);
    FILE *status = fopen(path, "r");
    if (status == NULL) continue;
    while (fgets(line, sizeof line, status) != NULL) {
      long kb = 0;
      if (sscanf(line, "VmHWM: %ld", &kb) == 1 && kb > peak) peak = kb;
    }
    fclose(status);
  }
  closedir(proc);
  return peak;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: limit_run MEGABYTES SECONDS COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const rlim_t bytes = (rlim_t)strtoull(argv[1], NULL, 10) * 1024 * 1024;
  const double limit = strtod(argv[2], NULL);

  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) {
    perror("limit_run: fork");
    return 2;
  }
  if (child == 0) {
    /* A group of its own, so that a pipeline is killed whole. */
    setpgid(0, 0);
    const struct rlimit address_space = {bytes, bytes};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) {
      perror("limit_run: setrlimit");
      _exit(2);
    }
    execvp(argv[3], argv + 3);
    perror("limit_run: exec");
    _exit(127);
  }
  setpgid(child, child);

  int status = 0;
  int timed_out = 0;
  long killed_peak_kb = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      perror("limit_run: waitpid");
      return 2;
    }
    if (!timed_out && seconds_since(&start) > limit) {
      killed_peak_kb = group_peak_kb(child);
      kill(-child, SIGKILL);
      timed_out = 1;
    }
    usleep(2000);
  }
  const double took = seconds_since(&start);
  /* Whatever the command left running in its group goes too. */
  kill(-child, SIGKILL);

  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  const long peak_kb = usage.ru_maxrss > killed_peak_kb ? usage.ru_maxrss : killed_peak_kb;
  const long peak_mb = (peak_kb + 1023) / 1024;
  int code;
  if (timed_out) {
    fprintf(stderr, "limit_run: timeout %d seconds %.2f peak_mb %ld\n", SIGKILL, took, peak_mb);
    code = 124;
  } else if (WIFSIGNALED(status)) {
    fprintf(stderr, "limit_run: signal %d seconds %.2f peak_mb %ld\n", WTERMSIG(status), took,
            peak_mb);
    code = 128 + WTERMSIG(status);
  } else {
    fprintf(stderr, "limit_run: exit %d seconds %.2f peak_mb %ld\n", WEXITSTATUS(status), took,
            peak_mb);
    code = WEXITSTATUS(status);
  }
  return code;
}
