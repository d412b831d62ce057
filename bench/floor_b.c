/* The durable floor of the weekly run: the least a week can cost when it is
 * kept as safely as BLVANALY keeps it, with no analysis at all.
 *
 *     cd FOLDER && floor_b TRANSCRIPT_BYTES < keys > transcript
 *
 * reads every key from standard input, reads FOLDER/MARKET.DAT in blocks and
 * writes the same bytes into a temporary file beside it, syncs that file,
 * renames it over MARKET.DAT, syncs the folder, and writes TRANSCRIPT_BYTES
 * bytes to standard output. Every system call BLVANALY needs to move the
 * same bytes durably is made once per block, and nothing else is done, so
 * the run's time over this program's is what the analysis and the printing
 * cost. Any failure ends it with status 1 and a line on standard error: a
 * floor that skipped a step would flatter the run.
 *
 * Built by bench/weekly_floor.sh with the system's C compiler; plain C and
 * POSIX only, so that no start-up of a larger runtime counts in the floor.
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { BLOCK = 65536 };

static char block[BLOCK];

static void fail(const char* what) {
  fprintf(stderr, "floor_b: %s: %s\n", what, strerror(errno));
  exit(1);
}

/* write(2) until all of [data, data + size) is out. */
static void writeAll(int fd, const char* data, size_t size, const char* what) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(what);
    }
    data += n;
    size -= (size_t)n;
  }
}

/* read(2) into block; the count read, 0 at the end. */
static size_t readBlock(int fd, const char* what) {
  for (;;) {
    ssize_t n = read(fd, block, BLOCK);
    if (n >= 0) return (size_t)n;
    if (errno != EINTR) fail(what);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor_b TRANSCRIPT_BYTES < keys > transcript\n");
    return 2;
  }
  char* end = NULL;
  errno = 0;
  unsigned long long transcript = strtoull(argv[1], &end, 10);
  if (errno != 0 || end == argv[1] || *end != '\0') {
    fprintf(stderr, "floor_b: not a byte count: %s\n", argv[1]);
    return 2;
  }

  while (readBlock(0, "keys") > 0) {
  }

  static const char TEMPORARY[] = ".MARKET.DAT.floor";
  int market = open("MARKET.DAT", O_RDONLY | O_CLOEXEC);
  if (market < 0) fail("MARKET.DAT");
  int temporary = open(TEMPORARY, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (temporary < 0) fail(TEMPORARY);
  for (size_t n; (n = readBlock(market, "MARKET.DAT")) > 0;)
    writeAll(temporary, block, n, TEMPORARY);
  if (fsync(temporary) != 0) fail(TEMPORARY);
  if (close(temporary) != 0) fail(TEMPORARY);
  if (rename(TEMPORARY, "MARKET.DAT") != 0) fail("rename");
  int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || fsync(folder) != 0) fail("the folder");
  close(folder);
  close(market);

  /* Text-like bytes, so that no file system can store them as a hole. */
  for (size_t i = 0; i < BLOCK; ++i) block[i] = (i % 80 == 79) ? '\n' : (char)('A' + i % 26);
  while (transcript > 0) {
    size_t n = transcript < BLOCK ? (size_t)transcript : BLOCK;
    writeAll(1, block, n, "the transcript");
    transcript -= n;
  }
  return 0;
}
