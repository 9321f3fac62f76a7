/* The file work of one small import and nothing else, for the benchmark's
 * floor: what any program that enters a call the same way must pay, against
 * which kotix's own cost is seen. It runs in a benchmark tree (kotix.dat at
 * the working directory, drive C: at c/, every name in exact case) and makes
 * the same calls on the same files as kotix does in the usual case: the
 * settings, the lock, the callers (the last record only, which for a small
 * tree is one read either way), record 0 of lastcall.fd, the run record
 * that lets a later run finish this one, the history record and the log
 * entry, and one write per line of the transcript. It checks nothing and
 * formats nothing; the records it writes only have to differ from the old.
 *
 *     cc -O2 -o floor bench/floor.c    (and -static for the static floor)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kSettings = 247, kCaller = 145, kLastCall = 84, kHistory = 102, kRunRecord = 211 };

static void line(const char* text) {
  if (write(1, text, strlen(text)) < 0) _exit(2);
}

static int open_in(int folder, const char* name, int flags) {
  int fd = openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) _exit(3);
  return fd;
}

static void write_at(int fd, const void* data, size_t size, off_t offset) {
  if (pwrite(fd, data, size, offset) != (ssize_t)size) _exit(4);
}

int main(void) {
  char settings[kSettings], caller[kCaller], last_call[kLastCall], history[kHistory];
  char run[kRunRecord] = "FLOORRUN";
  const char banner[] = "banner line\n";
  for (int i = 0; i < 6; ++i) line(banner);

  int fd = open_in(AT_FDCWD, "kotix.dat", O_RDONLY);
  if (pread(fd, settings, sizeof settings, 0) != sizeof settings) _exit(5);
  close(fd);
  line("Reading KOTIX data file...done\n");

  int drive = open("c", O_PATH | O_DIRECTORY | O_CLOEXEC);
  int data = openat(drive, "TG/DATA", O_PATH | O_DIRECTORY | O_CLOEXEC);
  int frontdoor = openat(drive, "FD", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat status;
  if (fstatat(frontdoor, "FD.LOG", &status, AT_SYMLINK_NOFOLLOW) != 0) _exit(6);
  line("Verifing KOTIX config file...done\n");

  int lock = open_in(frontdoor, "lastcall.fd", O_RDWR);
  if (flock(lock, LOCK_EX) != 0) _exit(7);
  if (fstatat(frontdoor, "floor.run", &status, AT_SYMLINK_NOFOLLOW) == 0) _exit(8);

  int callers = open_in(data, "laston.dat", O_RDONLY);
  if (fstat(callers, &status) != 0 || status.st_size < kCaller) _exit(9);
  if (pread(callers, caller, kCaller, status.st_size - kCaller) != kCaller) _exit(9);
  close(callers);
  line("Reading Telegard data files...done\n");
  if (pread(lock, last_call, kLastCall, 0) != kLastCall) _exit(10);
  line("Reading Frontdoor data files...done\n");

  int record = openat(frontdoor, "floor.run", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (record < 0) _exit(11);
  write_at(record, run, sizeof run, 0);
  memcpy(last_call, caller + 41, 31); /* the caller's handle over the old name */
  write_at(lock, last_call, kLastCall, 0);
  line("Adding the caller into lastcall.fd...done\n");

  int his = open_in(frontdoor, "inbound.his", O_RDWR);
  if (fstat(his, &status) != 0 || status.st_size < kHistory) _exit(12);
  if (pread(his, history, kHistory, status.st_size - kHistory) != kHistory) _exit(12);
  write_at(record, run, sizeof run, 0);
  memcpy(history + 20, caller + 41, 31);
  write_at(his, history, kHistory, status.st_size);
  close(his);
  line("Adding the caller into fd history...done\n");

  int log = open_in(frontdoor, "FD.LOG", O_RDWR);
  char tail[128];
  if (fstat(log, &status) != 0 || pread(log, tail, sizeof tail, status.st_size - 128) < 0)
    _exit(13);
  write_at(record, run, sizeof run, 0);
  const char entry[] = "\r\n>>> USER: Night Owl -> From: Springfield, 1 call today\r\n";
  write_at(log, entry, sizeof entry - 1, status.st_size);
  close(log);
  line("Adding the caller into frontdoor log file...done\n");

  close(record);
  if (unlinkat(frontdoor, "floor.run", 0) != 0) _exit(14);
  close(lock);
  line("\n");
  return 0;
}
