/* An nbdkit plugin that serves a file as a slow USB stick: each request waits as long as
 * the stick would take (bench/stick gives the figures), one request at a time, and the
 * counts of what it took are kept in a small file beside it for the bench to read.
 *
 *   nbdkit ./stick_plugin.so file=IMAGE counts=FILE [read_us=N] [write_us=N]
 *          [flush_us=N] [read_kib_s=N] [write_kib_s=N]
 *
 * A read or write waits its latency plus its bytes at the given rate; a flush waits
 * flush_us. The counts file holds one line: "READS READ_BYTES WRITES WRITTEN_BYTES
 * FLUSHES WAITED_US", rewritten after every request. */
#define NBDKIT_API_VERSION 2
#include <nbdkit-plugin.h>

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define THREAD_MODEL NBDKIT_THREAD_MODEL_SERIALIZE_ALL_REQUESTS

static const char *file, *counts_path;
static int fd = -1, counts_fd = -1;
static int64_t read_us = 550, write_us = 2000, flush_us = 2000;
static int64_t read_kib_s = 20 * 1024, write_kib_s = 6 * 1024;
static uint64_t reads, read_bytes, writes, written_bytes, flushes, waited_us;

static void wait_us(int64_t us) {
  struct timespec t = {us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {
  }
  waited_us += (uint64_t)us;
}

static void keep_counts(void) {
  char line[160];
  int n = snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64
                   " %" PRIu64 "\n", reads, read_bytes, writes, written_bytes, flushes, waited_us);
  if (counts_fd >= 0 && n > 0) {
    (void)!pwrite(counts_fd, line, (size_t)n, 0);
    (void)!ftruncate(counts_fd, n);
  }
}

static int stick_config(const char *key, const char *value) {
  if (strcmp(key, "file") == 0) file = value;
  else if (strcmp(key, "counts") == 0) counts_path = value;
  else if (strcmp(key, "read_us") == 0) read_us = atoll(value);
  else if (strcmp(key, "write_us") == 0) write_us = atoll(value);
  else if (strcmp(key, "flush_us") == 0) flush_us = atoll(value);
  else if (strcmp(key, "read_kib_s") == 0) read_kib_s = atoll(value);
  else if (strcmp(key, "write_kib_s") == 0) write_kib_s = atoll(value);
  else {
    nbdkit_error("unknown parameter %s", key);
    return -1;
  }
  return 0;
}

static int stick_get_ready(void) {
  if (file == NULL || counts_path == NULL) {
    nbdkit_error("file= and counts= are needed");
    return -1;
  }
  fd = open(file, O_RDWR);
  counts_fd = open(counts_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || counts_fd < 0) {
    nbdkit_error("open: %m");
    return -1;
  }
  keep_counts();
  return 0;
}

static void *stick_open(int readonly) {
  (void)readonly;
  return &fd;
}

static int64_t stick_get_size(void *h) {
  (void)h;
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

static int stick_can_flush(void *h) {
  (void)h;
  return 1;
}

static int stick_pread(void *h, void *buf, uint32_t count, uint64_t offset, uint32_t flags) {
  (void)h, (void)flags;
  wait_us(read_us + (int64_t)count * 1000000 / (read_kib_s * 1024));
  if (pread(fd, buf, count, (off_t)offset) != (ssize_t)count) {
    nbdkit_error("pread: %m");
    return -1;
  }
  reads++, read_bytes += count;
  keep_counts();
  return 0;
}

static int stick_pwrite(void *h, const void *buf, uint32_t count, uint64_t offset, uint32_t flags) {
  (void)h;
  wait_us(write_us + (int64_t)count * 1000000 / (write_kib_s * 1024));
  if (pwrite(fd, buf, count, (off_t)offset) != (ssize_t)count) {
    nbdkit_error("pwrite: %m");
    return -1;
  }
  writes++, written_bytes += count;
  if (flags & NBDKIT_FLAG_FUA) wait_us(flush_us), flushes++;
  keep_counts();
  return 0;
}

static int stick_flush(void *h, uint32_t flags) {
  (void)h, (void)flags;
  wait_us(flush_us);
  flushes++;
  keep_counts();
  return 0;
}

static struct nbdkit_plugin plugin = {
    .name = "stick",
    .config = stick_config,
    .get_ready = stick_get_ready,
    .open = stick_open,
    .get_size = stick_get_size,
    .can_flush = stick_can_flush,
    .pread = stick_pread,
    .pwrite = stick_pwrite,
    .flush = stick_flush,
};

NBDKIT_REGISTER_PLUGIN(plugin)
