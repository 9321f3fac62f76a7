// The file services and probes on a POSIX host: DOS and OS/2 names found on
// the host, DOS error numbers, and files left as they were when a write fails.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "host/posix/name_walk.h"
#include "platform/file_io.h"
#include "platform/platform.h"

namespace kotix {
namespace {

// The window is read to the same place within a page of memory as it has
// within a page of the file: the host copies from its cache several times
// slower when the target lies a few bytes after the source within a page
// (6 times on AMD EPYC), which is where the allocator's buffer happens to put it.
constexpr size_t kPageSize = 4096;
static_assert(sizeof(off_t) == sizeof(int64_t), "file offsets of 64 bits");

int WriteErrorNumber(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EROFS:
      return kWriteProtected;
    case EACCES:
    case EPERM:
    case EBADF:  // a file opened for reading only
      return kAccessDenied;
    default:
      return kWriteFault;
  }
}

int ReadErrorNumber(int error) {
  return (error == EACCES || error == EPERM) ? kAccessDenied : kReadFault;
}

// A close fails on network file systems when written data could not be stored:
// a device error or a full disk says so; anything else is reported as denied.
int CloseErrorNumber(int error) {
  switch (error) {
    case EIO:
      return kWriteFault;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    default:
      return kAccessDenied;
  }
}

// Where the read-ahead's first byte, the file's byte `start`, lies in its
// buffer: at the same place within a page of memory as within a page of the
// file, which makes copying a large window several times faster. A buffer of
// less than a page, for a small file, has no room to spare: it starts there.
size_t WindowLead(const ReadAheadBuffer& buffer, uint64_t start) {
  if (buffer.capacity() < kPageSize) return 0;
  return static_cast<size_t>((start - reinterpret_cast<uintptr_t>(buffer.data())) % kPageSize);
}

// How many bytes of the file, from `start` on, the read-ahead holds.
size_t WindowSize(const ReadAheadBuffer& buffer, uint64_t start) {
  const size_t lead = WindowLead(buffer, start);
  return buffer.size() > lead ? buffer.size() - lead : 0;
}

// Reads the read-ahead anew from byte `offset` of the file, which must give at
// least `size` bytes; 0 or the error number. The window then starts at
// `offset`, and `endSeen` tells whether it reached the end of the file. Kept
// out of line: it is the rare case.
[[gnu::noinline]] int NewWindow(int fd, ReadAheadBuffer& buffer, uint64_t& start, bool& endSeen,
                                uint64_t offset, size_t size, uint64_t lengthSeen) {
  size_t window = buffer.empty() ? FirstWindow(lengthSeen, offset) : kReadAhead;
#ifdef POSIX_FADV_SEQUENTIAL
  // More than one window to go: the host may read ahead further than it
  // would for a file read here and there, which a scan that starts with the
  // file out of the cache feels.
  if (buffer.empty() && lengthSeen > offset && lengthSeen - offset > kReadAhead) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
#endif
  window = std::max(window, size);
  // Room for the window at any place within the first page, where the buffer
  // holds a page or more (see WindowLead).
  buffer.resize(window);
  if (buffer.capacity() >= kPageSize) buffer.resize(window + kPageSize - 1);
  const size_t lead = WindowLead(buffer, offset);
  const int64_t got = ReadAt(fd, buffer.data() + lead, window, offset);
  if (got < 0) {
    const int number = ReadErrorNumber(errno);
    buffer.clear();
    return number;
  }
  buffer.resize(lead + static_cast<size_t>(got));
  start = offset;
  endSeen = static_cast<size_t>(got) < window;
  return static_cast<size_t>(got) < size ? kReadPastEnd : 0;
}

// The host path a failing name reached, for the sysop's message; none when a
// folder on the way is missing, which the message then explains.
std::string_view ReachedPath(const Reached& reached) {
  return reached.number == kPathNotFound ? std::string_view() : std::string_view(reached.path);
}

uint8_t AttributesOf(const struct stat& status) {
  uint8_t attributes = (status.st_mode & S_IWUSR) == 0 ? kReadOnly : 0;
  if (S_ISDIR(status.st_mode)) {
    attributes |= kDirectory;
  } else if (S_ISREG(status.st_mode)) {
    attributes |= kArchive;
  } else {
    attributes |= kSystem;
  }
  return attributes;
}

}  // namespace

// --- The host's reads and writes ---------------------------------------------

int64_t ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool WriteAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t put = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = ENOSPC;  // a write that takes nothing: the medium is full
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return true;
}

bool LengthOf(int fd, uint64_t& length) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return false;
  length = static_cast<uint64_t>(status.st_size);
  return true;
}

bool CutTo(int fd, uint64_t length) {
  int result;
  do {
    result = ::ftruncate(fd, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool CloseFd(int fd) {
  // Linux releases the descriptor even when close reports EINTR.
  return ::close(fd) == 0 || errno == EINTR;
}

int LastWriteError() { return WriteErrorNumber(errno); }
int LastReadError() { return ReadErrorNumber(errno); }
int LastCloseError() { return CloseErrorNumber(errno); }

int ReopenForWriting(const std::string& path, uint64_t device, uint64_t inode) {
  return ReopenHostFile(path, device, inode, O_WRONLY);
}

// --- Bindings ---------------------------------------------------------------

void RecordFile::RemoveIfMadeHere() {
  if (!createdHere_) return;
  RemoveHostFile(hostPath_, device_, inode_);
  Release();
}

int RecordFile::ReadWindow(uint64_t offset) {
  const int number =
      NewWindow(fd_, buffer_, bufferStart_, endSeen_, offset, recordSize_, lengthSeen_);
  // The window starts at this record, also when it holds less than all of it.
  windowFirst_ = position_;
  windowRecords_ = recordSize_ == 0 ? 0 : WindowSize(buffer_, bufferStart_) / recordSize_;
  windowData_ = windowRecords_ == 0 ? nullptr : buffer_.data() + WindowLead(buffer_, bufferStart_);
  return number;
}

// --- Names and probes -------------------------------------------------------

NameContext Platform::FileNames() const {
  return NameContext{baseDirectory_, [this](std::string_view name) { return HostVariable(name); },
                     &nameCache_, ownNames_};
}

uint8_t Platform::GetAttributes(std::string_view path) {
  const Reached reached =
      ReachName(CutName(path, std::string_view::npos), FileNames(), Access::kProbe);
  if (reached.number == 0) return AttributesOf(reached.status);
  if (!CountsAsMissing(reached.number))
    FileStop(reached.number, {Service::Open, 0}, path, ReachedPath(reached));
  return 0;
}

bool Platform::FindFirstEntry(std::string_view path, uint8_t mask) {
  const uint8_t refused = (kHidden | kSystem | kVolumeLabel | kDirectory) & ~mask;
  int number = 0;
  const bool found = SearchEntries(
      CutName(path, build_.fileNameLimit), FileNames(),
      [refused](const struct stat& status) { return (AttributesOf(status) & refused) == 0; },
      number);
  if (number != 0) FileStop(number, {Service::Open, 0}, path, {});
  return found;
}

// --- Record files -----------------------------------------------------------

void Platform::OpenExistingRecordFile(RecordFile& file, std::string_view name, size_t recordSize,
                                      bool writing) {
  file.Release();
  Concern(name);
  const Reached reached = ReachName(CutName(name, build_.fileNameLimit), FileNames(),
                                    writing ? Access::kWrite : Access::kRead);
  if (reached.number != 0) {
    FileStop(reached.number, {Service::Open, 0}, name, ReachedPath(reached), reached.reason);
  }
  file.fd_ = reached.fd;
  file.recordSize_ = recordSize;
  file.name_ = name;
  file.hostPath_ = reached.path;
  file.device_ = static_cast<uint64_t>(reached.status.st_dev);
  file.inode_ = static_cast<uint64_t>(reached.status.st_ino);
  file.lengthSeen_ = static_cast<uint64_t>(reached.status.st_size);
}

void Platform::CreateRecordFile(RecordFile& file, std::string_view name, size_t recordSize) {
  file.Release();
  Concern(name);
  const Reached reached =
      ReachName(CutName(name, build_.fileNameLimit), FileNames(), Access::kCreate);
  const ErrorPlace place{Service::Create, 0};
  if (reached.number != 0) {
    FileStop(reached.number, place, name, ReachedPath(reached), reached.reason);
  }
  if (!reached.created && !CutTo(reached.fd, 0)) {
    const int number = WriteErrorNumber(errno);
    ::close(reached.fd);
    FileStop(number, place, name, ReachedPath(reached));
  }
  file.fd_ = reached.fd;
  file.recordSize_ = recordSize;
  file.name_ = name;
  file.hostPath_ = reached.path;
  file.device_ = static_cast<uint64_t>(reached.status.st_dev);
  file.inode_ = static_cast<uint64_t>(reached.status.st_ino);
  file.createdHere_ = reached.created;
}

size_t RecordFile::WindowBytes() const { return WindowSize(buffer_, bufferStart_); }

// --- The lock ---------------------------------------------------------------

Platform::~Platform() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool Platform::HoldLock(std::string_view name) {
  if (lockFd_ >= 0) return true;
  const Reached reached =
      ReachName(CutName(name, build_.fileNameLimit), FileNames(), Access::kRead);
  // Never skipped for want of a descriptor; a file that cannot be opened is
  // reported by the open that follows.
  if (reached.number == kTooManyOpenFiles) {
    FileStop(reached.number, {Service::Lock, 0}, name, ReachedPath(reached));
  }
  if (reached.number != 0) return true;
  const int fd = reached.fd;
  lockFd_ = fd;  // closed with the platform, also when a break ends the wait
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  // The wait goes in short steps rather than one blocking call, so that a break
  // key that comes at any moment, even just before the wait, ends it at once.
  for (;;) {
    CheckBreak();
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // A file system without locks: the run goes on without one.
      ::close(fd);
      lockFd_ = -1;
      return true;
    }
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t waited =
        (now.tv_sec - start.tv_sec) * int64_t{1'000'000'000} + (now.tv_nsec - start.tv_nsec);
    if (waited >= int64_t{kLockWaitSeconds} * 1'000'000'000) break;
    const struct timespec step { 0, 20'000'000 };
    ::nanosleep(&step, nullptr);
  }
  // A holder that is stopped or hung: this run gives up rather than pile up
  // behind it with the runs after it.
  ::close(fd);
  lockFd_ = -1;
  TellSysop(DescribeName(name) + ": another run held its lock for " +
            std::to_string(kLockWaitSeconds) + " seconds; this run entered nothing");
  return false;
}

void Platform::RemoveFile(std::string_view name) {
  RemoveName(CutName(name, build_.fileNameLimit), FileNames());
}

// --- Text files -------------------------------------------------------------

void Platform::CreateText(TextFile& file, std::string_view name) {
  file.Release();
  Concern(name);
  const Reached reached =
      ReachName(CutName(name, build_.fileNameLimit), FileNames(), Access::kCreate);
  if (reached.number != 0) {
    FileStop(reached.number, {Service::Create, 0}, name, ReachedPath(reached), reached.reason);
  }
  // An existing file is emptied only when the new text is in place, at CloseText.
  file.fd_ = reached.fd;
  file.name_ = name;
  file.hostPath_ = reached.path;
  file.device_ = static_cast<uint64_t>(reached.status.st_dev);
  file.inode_ = static_cast<uint64_t>(reached.status.st_ino);
  file.createdHere_ = reached.created;
  file.originalLength_ = reached.created ? 0 : static_cast<uint64_t>(reached.status.st_size);
}

void Platform::AppendText(TextFile& file, std::string_view name) {
  file.Release();
  Concern(name);
  const ErrorPlace place{Service::Append, 0};
  const Reached reached =
      ReachName(CutName(name, build_.fileNameLimit), FileNames(), Access::kWrite);
  if (reached.number != 0)
    FileStop(reached.number, place, name, ReachedPath(reached), reached.reason);
  const int fd = reached.fd;
  const uint64_t length = static_cast<uint64_t>(reached.status.st_size);
  if (const int number = file.StartAppend(fd, length)) {
    CloseFd(fd);
    FileStop(number, place, name, ReachedPath(reached));
  }
  file.name_ = name;
  file.hostPath_ = reached.path;
  file.device_ = static_cast<uint64_t>(reached.status.st_dev);
  file.inode_ = static_cast<uint64_t>(reached.status.st_ino);
}

}  // namespace kotix
