/* A preloaded library for the fault tests: it fails the N-th call of one
 * system-call wrapper (and the calls after it) with a chosen errno, or makes
 * reads and writes short, on the files whose path holds a chosen text.
 *
 * Set in the environment of the program under test (LD_PRELOAD=libfailcall.so):
 *   FAILCALL_FUNCTION  open, close, read, write, pread, pwrite, fstat, stat,
 *                      lstat, ftruncate, flock, unlink, opendir, readdir, fcntl,
 *                      readlink; "*" counts every call on a named file (the
 *                      calls that FAILCALL_TRACE lists; not those on the
 *                      standard streams). The calls relative to a folder's
 *                      descriptor count as these (openat as open, fstatat as
 *                      stat or lstat, unlinkat as unlink, fdopendir as
 *                      opendir), with the folder's path joined to the name
 *   FAILCALL_PATH      only calls on a path holding this text (in any case) count (an fd
 *                      takes the path it was opened with; standard output is
 *                      "<stdout>"); unset: every call counts
 *   FAILCALL_NTH       the first counted call that fails, from 1 (default 1)
 *   FAILCALL_TIMES     how many calls fail from there (default: all the rest)
 *   FAILCALL_ERRNO     EIO, ENOSPC, EINTR, EFBIG, EACCES, EROFS, or a number
 *   FAILCALL_SHORT     set: read, write, pread and pwrite move one byte
 *                      instead of failing (a short transfer, not an error)
 *   FAILCALL_STOP      set: the chosen calls do not fail; the process stops
 *                      itself (SIGSTOP) before each, so that a test can hold
 *                      it at that point, start it together with another, or
 *                      kill it there
 *   FAILCALL_KILL      set: the process kills itself (SIGKILL) before the
 *                      first chosen call, as a power cut or `kill -9` would
 *   FAILCALL_TRACE     a file that gets one line "function<TAB>path" per
 *                      intercepted call on a named file, to list what a run does
 *
 * A failing close still closes the descriptor, as Linux does whatever close
 * reports. Nothing here allocates: the paths live in fixed tables. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FDS 1024
#define MAX_DIRS 64
#define PATH_CAP 512

static char fdPaths[MAX_FDS][PATH_CAP];
static struct {
  DIR* dir;
  char path[PATH_CAP];
} dirPaths[MAX_DIRS];

static int configured = 0;
static const char* wantedFunction = NULL;
static const char* wantedPath = NULL;
static long firstFailing = 1;
static long failingTimes = -1; /* -1: all the rest */
static int injectedErrno = EIO;
static int shortTransfers = 0;
static int stopInstead = 0;
static int killInstead = 0;
static int traceFd = -1;
static long counted = 0;
static int inside = 0; /* our own calls to the real functions are not counted */

static int ErrnoByName(const char* text) {
  static const struct {
    const char* name;
    int value;
  } names[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EINTR", EINTR},  {"EFBIG", EFBIG},
               {"EACCES", EACCES}, {"EROFS", EROFS},   {"EPERM", EPERM},  {"EMFILE", EMFILE},
               {"ENOENT", ENOENT}, {"EDQUOT", EDQUOT}, {"EAGAIN", EAGAIN}};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (strcmp(names[i].name, text) == 0) return names[i].value;
  }
  return atoi(text);
}

static void Configure(void) {
  if (configured) return;
  configured = 1;
  wantedFunction = getenv("FAILCALL_FUNCTION");
  wantedPath = getenv("FAILCALL_PATH");
  if (wantedPath != NULL && wantedPath[0] == '\0') wantedPath = NULL;
  const char* text = getenv("FAILCALL_NTH");
  if (text != NULL) firstFailing = atol(text);
  text = getenv("FAILCALL_TIMES");
  if (text != NULL && text[0] != '\0') failingTimes = atol(text);
  text = getenv("FAILCALL_ERRNO");
  if (text != NULL) injectedErrno = ErrnoByName(text);
  text = getenv("FAILCALL_SHORT");
  shortTransfers = text != NULL && text[0] != '\0';
  text = getenv("FAILCALL_STOP");
  stopInstead = text != NULL && text[0] != '\0';
  text = getenv("FAILCALL_KILL");
  killInstead = text != NULL && text[0] != '\0';
  text = getenv("FAILCALL_TRACE");
  if (text != NULL && text[0] != '\0') {
    int (*realOpen)(const char*, int, ...) = dlsym(RTLD_NEXT, "open");
    traceFd = realOpen(text, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  /* The standard streams have names of their own. */
  strcpy(fdPaths[0], "<stdin>");
  strcpy(fdPaths[1], "<stdout>");
  strcpy(fdPaths[2], "<stderr>");
}

static void* Real(const char* name) { return dlsym(RTLD_NEXT, name); }

static const char* PathOfFd(int fd) {
  return (fd >= 0 && fd < MAX_FDS && fdPaths[fd][0] != '\0') ? fdPaths[fd] : "";
}

static void RememberFd(int fd, const char* path) {
  if (fd < 0 || fd >= MAX_FDS || path == NULL) return;
  snprintf(fdPaths[fd], PATH_CAP, "%s", path);
}

static void ForgetFd(int fd) {
  if (fd >= 0 && fd < MAX_FDS) fdPaths[fd][0] = '\0';
}

static const char* PathOfDir(DIR* dir) {
  for (int i = 0; i < MAX_DIRS; ++i) {
    if (dirPaths[i].dir == dir) return dirPaths[i].path;
  }
  return "";
}

static void RememberDir(DIR* dir, const char* path) {
  if (dir == NULL) return;
  for (int i = 0; i < MAX_DIRS; ++i) {
    if (dirPaths[i].dir == NULL) {
      dirPaths[i].dir = dir;
      snprintf(dirPaths[i].path, PATH_CAP, "%s", path);
      return;
    }
  }
}

static void Trace(const char* function, const char* path) {
  if (traceFd < 0 || path[0] == '\0' || path[0] == '<') return;
  char line[PATH_CAP + 32];
  int length = snprintf(line, sizeof line, "%s\t%s\n", function, path);
  if (length > 0) {
    ssize_t (*realWrite)(int, const void*, size_t) = Real("write");
    realWrite(traceFd, line, (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
  }
}

/* 0: do the call; 1: fail it with the injected errno; 2: make it short. */
static int Decide(const char* function, const char* path) {
  Configure();
  if (inside) return 0;
  Trace(function, path);
  if (wantedFunction == NULL) return 0;
  if (strcmp(wantedFunction, "*") == 0) {
    if (path[0] == '\0' || path[0] == '<') return 0;
  } else if (strcmp(wantedFunction, function) != 0) {
    return 0;
  }
  if (wantedPath != NULL && strcasestr(path, wantedPath) == NULL) return 0;
  ++counted;
  if (counted < firstFailing) return 0;
  if (failingTimes >= 0 && counted >= firstFailing + failingTimes) return 0;
  if (killInstead) raise(SIGKILL);
  if (stopInstead) {
    raise(SIGSTOP);
    return 0;
  }
  return shortTransfers ? 2 : 1;
}

static int Fail(void) {
  errno = injectedErrno;
  return -1;
}

/* The path of a name relative to a folder's descriptor, in `joined`. */
static const char* JoinedPath(int folder, const char* name, char* joined) {
  if (name[0] == '/' || folder == AT_FDCWD || PathOfFd(folder)[0] == '\0') return name;
  snprintf(joined, PATH_CAP, "%s/%s", PathOfFd(folder), name);
  return joined;
}

/* The mode that an open which may create a file passes after its flags. */
#define TAKE_MODE(flags, mode)                 \
  do {                                         \
    if ((flags) & (O_CREAT | O_TMPFILE)) {     \
      va_list arguments;                       \
      va_start(arguments, flags);              \
      (mode) = (mode_t)va_arg(arguments, int); \
      va_end(arguments);                       \
    }                                          \
  } while (0)

/* open and openat alike: the real openat, the descriptor known by `path`. */
static int OpenCounted(int folder, const char* name, int flags, mode_t mode) {
  char joined[PATH_CAP];
  const char* path = JoinedPath(folder, name, joined);
  if (Decide("open", path) == 1) return Fail();
  int (*real)(int, const char*, int, ...) = Real("openat");
  const int fd = real(folder, name, flags, mode);
  if (fd >= 0) RememberFd(fd, path);
  return fd;
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, mode);
  return OpenCounted(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* name, int flags, ...) {
  mode_t mode = 0;
  TAKE_MODE(flags, mode);
  return OpenCounted(folder, name, flags, mode);
}

int fstatat(int folder, const char* name, struct stat* status, int flags) {
  char joined[PATH_CAP];
  const char* path = JoinedPath(folder, name, joined);
  if (Decide((flags & AT_SYMLINK_NOFOLLOW) ? "lstat" : "stat", path) == 1) return Fail();
  int (*real)(int, const char*, struct stat*, int) = Real("fstatat");
  return real(folder, name, status, flags);
}

int unlinkat(int folder, const char* name, int flags) {
  char joined[PATH_CAP];
  if (Decide("unlink", JoinedPath(folder, name, joined)) == 1) return Fail();
  int (*real)(int, const char*, int) = Real("unlinkat");
  return real(folder, name, flags);
}

ssize_t readlinkat(int folder, const char* name, char* text, size_t size) {
  char joined[PATH_CAP];
  if (Decide("readlink", JoinedPath(folder, name, joined)) == 1) return Fail();
  ssize_t (*real)(int, const char*, char*, size_t) = Real("readlinkat");
  return real(folder, name, text, size);
}

int close(int fd) {
  const int decision = Decide("close", PathOfFd(fd));
  int (*real)(int) = Real("close");
  const int result = real(fd);
  ForgetFd(fd);
  if (decision == 1) return Fail();
  return result;
}

ssize_t read(int fd, void* data, size_t size) {
  const int decision = Decide("read", PathOfFd(fd));
  if (decision == 1) return Fail();
  ssize_t (*real)(int, void*, size_t) = Real("read");
  return real(fd, data, decision == 2 && size > 1 ? 1 : size);
}

ssize_t write(int fd, const void* data, size_t size) {
  const int decision = Decide("write", PathOfFd(fd));
  if (decision == 1) return Fail();
  ssize_t (*real)(int, const void*, size_t) = Real("write");
  return real(fd, data, decision == 2 && size > 1 ? 1 : size);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  const int decision = Decide("pread", PathOfFd(fd));
  if (decision == 1) return Fail();
  ssize_t (*real)(int, void*, size_t, off_t) = Real("pread");
  return real(fd, data, decision == 2 && size > 1 ? 1 : size, offset);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  const int decision = Decide("pwrite", PathOfFd(fd));
  if (decision == 1) return Fail();
  ssize_t (*real)(int, const void*, size_t, off_t) = Real("pwrite");
  return real(fd, data, decision == 2 && size > 1 ? 1 : size, offset);
}

int fstat(int fd, struct stat* status) {
  if (Decide("fstat", PathOfFd(fd)) == 1) return Fail();
  int (*real)(int, struct stat*) = Real("fstat");
  return real(fd, status);
}

int stat(const char* path, struct stat* status) {
  if (Decide("stat", path) == 1) return Fail();
  int (*real)(const char*, struct stat*) = Real("stat");
  return real(path, status);
}

int lstat(const char* path, struct stat* status) {
  if (Decide("lstat", path) == 1) return Fail();
  int (*real)(const char*, struct stat*) = Real("lstat");
  return real(path, status);
}

int ftruncate(int fd, off_t length) {
  if (Decide("ftruncate", PathOfFd(fd)) == 1) return Fail();
  int (*real)(int, off_t) = Real("ftruncate");
  return real(fd, length);
}

int flock(int fd, int operation) {
  if (Decide("flock", PathOfFd(fd)) == 1) return Fail();
  int (*real)(int, int) = Real("flock");
  return real(fd, operation);
}

int unlink(const char* path) {
  if (Decide("unlink", path) == 1) return Fail();
  int (*real)(const char*) = Real("unlink");
  return real(path);
}

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  long argument = va_arg(arguments, long);
  va_end(arguments);
  if (Decide("fcntl", PathOfFd(fd)) == 1) return Fail();
  int (*real)(int, int, ...) = Real("fcntl");
  return real(fd, command, argument);
}

DIR* opendir(const char* path) {
  if (Decide("opendir", path) == 1) {
    errno = injectedErrno;
    return NULL;
  }
  DIR* (*real)(const char*) = Real("opendir");
  inside = 1; /* the library's own open is none of the program's calls */
  DIR* dir = real(path);
  inside = 0;
  RememberDir(dir, path);
  return dir;
}

DIR* fdopendir(int fd) {
  char path[PATH_CAP];
  snprintf(path, sizeof path, "%s", PathOfFd(fd));
  if (Decide("opendir", path) == 1) {
    errno = injectedErrno;
    return NULL;
  }
  DIR* (*real)(int) = Real("fdopendir");
  DIR* dir = real(fd);
  RememberDir(dir, path);
  return dir;
}

struct dirent* readdir(DIR* dir) {
  if (Decide("readdir", PathOfDir(dir)) == 1) {
    errno = injectedErrno;
    return NULL;
  }
  struct dirent* (*real)(DIR*) = Real("readdir");
  inside = 1;
  struct dirent* entry = real(dir);
  inside = 0;
  return entry;
}

int closedir(DIR* dir) {
  ForgetFd(dirfd(dir));
  for (int i = 0; i < MAX_DIRS; ++i) {
    if (dirPaths[i].dir == dir) dirPaths[i].dir = NULL;
  }
  int (*real)(DIR*) = Real("closedir");
  inside = 1;
  const int result = real(dir);
  inside = 0;
  return result;
}
