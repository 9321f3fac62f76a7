// The file services and probes on a Windows host: DOS and OS/2 names found on
// the host, DOS error numbers, and files left as they were when a write fails.
// A binding's descriptor is a C runtime descriptor over the file's handle.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "host/windows/wide.h"
#include "platform/file_io.h"
#include "platform/names.h"
#include "platform/platform.h"

namespace kotix {
namespace {

// Other programs (the mailer, the board, DOSBox) keep using the files while
// kotix has them open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// kotix's lock between runs is one byte far beyond the end of any file, so
// that no other program's reads or writes ever meet it.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFF00;

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

int OpenErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_NOT_READY:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kDiskFull;
    case ERROR_WRITE_PROTECT:
      return kWriteProtected;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_IO_DEVICE:
      return kReadFault;
    default:
      return kAccessDenied;
  }
}

int WriteErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return kDiskFull;
    case ERROR_WRITE_PROTECT:
      return kWriteProtected;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return kAccessDenied;
    default:
      return kWriteFault;
  }
}

int ReadErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return kAccessDenied;
    default:
      return kReadFault;
  }
}

int NumberForState(NameState state) {
  switch (state) {
    case NameState::kPathMissing:
      return kPathNotFound;
    case NameState::kRefused:
      return kAccessDenied;
    default:
      return kFileNotFound;
  }
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

void Remove(const std::string& path) { ::DeleteFileW(Wide(path).c_str()); }

// Which file on the host an open file is: its volume and its file index.
void IdentityOf(int fd, uint64_t& volume, uint64_t& index) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(HandleOf(fd), &information)) return;
  volume = information.dwVolumeSerialNumber;
  index = static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
}

// Whether the host path still names the file of that identity.
bool StillNames(const std::string& path, uint64_t volume, uint64_t index) {
  HANDLE handle = ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool same = ::GetFileInformationByHandle(handle, &information) &&
                    information.dwVolumeSerialNumber == volume &&
                    (static_cast<uint64_t>(information.nFileIndexHigh) << 32 |
                     information.nFileIndexLow) == index;
  ::CloseHandle(handle);
  return same;
}

// The kinds of opening.
enum class Way { kExisting, kNew, kReadOnly };

// Opens the host path as a regular file on a disk; 0 or the error number. What
// is checked is what was opened: a device (CON, NUL, COM1), a directory or a
// file with the read-only attribute is refused for writing, whoever runs the
// program, as on DOS. A new file is never made through a link.
int OpenPath(const std::string& path, Way way, int& fd) {
  const DWORD access = way == Way::kReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD disposition = way == Way::kNew ? CREATE_NEW : OPEN_EXISTING;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (way == Way::kNew ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle =
      ::CreateFileW(Wide(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenErrorNumber(::GetLastError());
  BY_HANDLE_FILE_INFORMATION information;
  int number = 0;
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    number = kAccessDenied;
  } else if (!::GetFileInformationByHandle(handle, &information)) {
    number = OpenErrorNumber(::GetLastError());
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    number = kAccessDenied;
  } else if (way != Way::kReadOnly &&
             (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    number = kAccessDenied;
  }
  if (number == 0) {
    fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd >= 0) return 0;
    number = kTooManyOpenFiles;
  }
  ::CloseHandle(handle);
  if (way == Way::kNew) Remove(path);  // made just now but not usable
  return number;
}

bool Refused(NameState state) {
  return state == NameState::kPathMissing || state == NameState::kLastMissing ||
         state == NameState::kRefused;
}

// Opens an existing regular file for reading and writing, or for reading
// only; 0 or the error number.
int OpenExisting(const HostName& host, int& fd, Way way = Way::kExisting) {
  if (Refused(host.state)) return NumberForState(host.state);
  return OpenPath(host.path, way, fd);
}

// The host path that a name reached, for the sysop's message; none where a
// folder on the way is missing, so that the message says which.
std::string_view ReachedPath(const HostName& host) {
  return host.state == NameState::kPathMissing ? std::string_view() : host.path;
}

// Why a name was refused where the error number does not say.
std::string_view RefusalReason(const HostName& host) {
  if (host.state != NameState::kRefused) return {};
  return "a symbolic link or junction on the way is not followed, since it belongs neither to "
         "the administrators nor to the owner of what it points to";
}

// Opens a file for reading and writing, made anew when it does not exist (then
// `created` is set); 0 or the error number. An existing file keeps its bytes.
int OpenOrMake(const HostName& host, int& fd, bool& created) {
  created = false;
  if (host.state == NameState::kPathMissing || host.state == NameState::kRefused) {
    return NumberForState(host.state);
  }
  // The entry may come or go between the look and the open: try again a few
  // times. A link that points nowhere is never made through.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int number = OpenPath(host.path, Way::kExisting, fd);
    if (number != kFileNotFound) return number;
    number = OpenPath(host.path, Way::kNew, fd);
    if (number == 0) created = true;
    if (number != kAccessDenied || ::GetLastError() != ERROR_FILE_EXISTS) return number;
  }
  return kAccessDenied;
}

uint8_t AttributesOf(DWORD attributes) {
  uint8_t result = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? kReadOnly : 0;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result |= kDirectory;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    result |= kSystem;
  } else {
    result |= kArchive;
  }
  return result;
}

// The attributes of what a host path leads to, a followed link counting as
// what it points to; false when it cannot be examined. A device name such as
// NUL is a system entry.
bool Examine(const std::string& path, uint8_t& attributes) {
  HANDLE handle = ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  bool known = true;
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    attributes = kSystem;
  } else if (::GetFileInformationByHandle(handle, &information)) {
    attributes = AttributesOf(information.dwFileAttributes);
  } else {
    known = false;
  }
  ::CloseHandle(handle);
  return known;
}

bool CanExamine(NameState state) {
  return state == NameState::kExists || state == NameState::kUnchecked;
}

// Reads the read-ahead anew from byte `offset` of the file, which must give at
// least `size` bytes; 0 or the error number. The window then starts at
// `offset`, and `endSeen` tells whether it reached the end of the file.
[[gnu::noinline]] int NewWindow(int fd, ReadAheadBuffer& buffer, uint64_t& start, bool& endSeen,
                                uint64_t offset, size_t size, uint64_t lengthSeen) {
  size_t window = buffer.empty() ? FirstWindow(lengthSeen, offset) : kReadAhead;
  window = std::max(window, size);
  buffer.resize(window);
  const int64_t got = ReadAt(fd, buffer.data(), window, offset);
  if (got < 0) {
    const int number = ReadErrorNumber(::GetLastError());
    buffer.clear();
    return number;
  }
  buffer.resize(static_cast<size_t>(got));
  start = offset;
  endSeen = static_cast<size_t>(got) < window;
  return static_cast<size_t>(got) < size ? kReadPastEnd : 0;
}

}  // namespace

// --- The host's reads and writes ---------------------------------------------

int64_t ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
  const HANDLE handle = HandleOf(fd);
  size_t done = 0;
  while (done < size) {
    OVERLAPPED place = At(offset + done);
    const DWORD asked = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle, data + done, asked, &got, &place)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

bool WriteAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
  const HANDLE handle = HandleOf(fd);
  while (size > 0) {
    OVERLAPPED place = At(offset);
    const DWORD asked = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(handle, data, asked, &put, &place)) return false;
    if (put == 0) {
      ::SetLastError(ERROR_DISK_FULL);  // a write that takes nothing: the medium is full
      return false;
    }
    data += put;
    size -= put;
    offset += put;
  }
  return true;
}

bool LengthOf(int fd, uint64_t& length) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(HandleOf(fd), &size)) return false;
  length = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool CutTo(int fd, uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return ::SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end) != 0;
}

// Data written reaches the file system at WriteFile; closing the handle
// cannot lose it.
bool CloseFd(int fd) {
  ::_close(fd);
  return true;
}

int LastWriteError() { return WriteErrorNumber(::GetLastError()); }
int LastReadError() { return ReadErrorNumber(::GetLastError()); }
int LastCloseError() { return WriteErrorNumber(::GetLastError()); }

void RemoveHostFile(const std::string& path, uint64_t volume, uint64_t index) {
  if (StillNames(path, volume, index)) Remove(path);
}

int ReopenForWriting(const std::string& path, uint64_t volume, uint64_t index) {
  int fd = -1;
  if (!StillNames(path, volume, index) || OpenPath(path, Way::kExisting, fd) != 0) return -1;
  return fd;
}

// --- Bindings ---------------------------------------------------------------

void RecordFile::RemoveIfMadeHere() {
  if (!createdHere_) return;
  const std::string path = hostPath_;
  const uint64_t volume = device_;
  const uint64_t index = inode_;
  Release();
  RemoveHostFile(path, volume, index);
}

int RecordFile::ReadWindow(uint64_t offset) {
  const int number =
      NewWindow(fd_, buffer_, bufferStart_, endSeen_, offset, recordSize_, lengthSeen_);
  // The window starts at this record, also when it holds less than all of it.
  windowFirst_ = position_;
  windowRecords_ = recordSize_ == 0 ? 0 : buffer_.size() / recordSize_;
  windowData_ = windowRecords_ == 0 ? nullptr : buffer_.data();
  return number;
}

size_t RecordFile::WindowBytes() const { return buffer_.size(); }

// --- Names and probes -------------------------------------------------------

NameContext Platform::FileNames() const {
  return NameContext{baseDirectory_, [this](std::string_view name) { return HostVariable(name); },
                     &nameCache_};
}

uint8_t Platform::GetAttributes(std::string_view path) {
  const HostName host = TranslateName(CutName(path, std::string_view::npos), FileNames());
  uint8_t attributes = 0;
  if (!CanExamine(host.state) || !Examine(host.path, attributes)) return 0;
  return attributes;
}

bool Platform::FindFirstEntry(std::string_view path, uint8_t mask) {
  const SearchTarget target = TranslateSearch(CutName(path, build_.fileNameLimit), FileNames());
  if (target.pattern.empty() || !CanExamine(target.directory.state)) return false;
  const uint8_t refused = (kHidden | kSystem | kVolumeLabel | kDirectory) & ~mask;
  auto passes = [&](std::string_view entry) {
    const HostName host = TranslateName(JoinHostPath(target.directory.path, entry), {});
    uint8_t attributes = 0;
    return CanExamine(host.state) && Examine(host.path, attributes) && (attributes & refused) == 0;
  };
  if (!HasWildcards(target.pattern) && passes(target.pattern)) return true;
  for (const std::string& entry : MatchingEntries(target.directory.path, target.pattern)) {
    if (passes(entry)) return true;
  }
  return false;
}

// --- Record files -----------------------------------------------------------

void Platform::OpenExistingRecordFile(RecordFile& file, std::string_view name, size_t recordSize,
                                      bool writing) {
  file.Release();
  Concern(name);
  const HostName host = TranslateName(CutName(name, build_.fileNameLimit), FileNames());
  int fd = -1;
  if (int number = OpenExisting(host, fd, writing ? Way::kExisting : Way::kReadOnly)) {
    FileStop(number, {Service::Open, 0}, name, ReachedPath(host), RefusalReason(host));
  }
  file.fd_ = fd;
  file.recordSize_ = recordSize;
  file.name_ = name;
  file.hostPath_ = host.path;
  IdentityOf(fd, file.device_, file.inode_);
  // Sizes the first read-ahead only: a failure to say leaves it at a whole window.
  if (!LengthOf(fd, file.lengthSeen_)) file.lengthSeen_ = 0;
}

void Platform::CreateRecordFile(RecordFile& file, std::string_view name, size_t recordSize) {
  file.Release();
  const HostName host = TranslateName(CutName(name, build_.fileNameLimit), FileNames());
  int fd = -1;
  bool created = false;
  Concern(name);
  if (int number = OpenOrMake(host, fd, created)) {
    FileStop(number, {Service::Create, 0}, name, ReachedPath(host), RefusalReason(host));
  }
  if (!created && !CutTo(fd, 0)) {
    const int number = WriteErrorNumber(::GetLastError());
    CloseFd(fd);
    FileStop(number, {Service::Create, 0}, name, ReachedPath(host));
  }
  file.fd_ = fd;
  file.recordSize_ = recordSize;
  file.name_ = name;
  file.hostPath_ = host.path;
  IdentityOf(fd, file.device_, file.inode_);
  file.createdHere_ = created;
}

// --- The lock ---------------------------------------------------------------

Platform::~Platform() {
  if (lockFd_ >= 0) CloseFd(lockFd_);
}

bool Platform::HoldLock(std::string_view name) {
  if (lockFd_ >= 0) return true;
  const HostName host = TranslateName(CutName(name, build_.fileNameLimit), FileNames());
  int fd = -1;
  if (!CanExamine(host.state)) return true;
  const int opened = OpenPath(host.path, Way::kReadOnly, fd);
  // Never skipped for want of a handle; a file that cannot be opened is
  // reported by the open that follows.
  if (opened == kTooManyOpenFiles) FileStop(opened, {Service::Lock, 0}, name, ReachedPath(host));
  if (opened != 0) return true;
  lockFd_ = fd;  // closed with the platform, also when a break ends the wait
  const ULONGLONG start = ::GetTickCount64();
  // The wait goes in short steps rather than one blocking call, so that a break
  // key that comes at any moment, even just before the wait, ends it at once.
  for (;;) {
    CheckBreak();
    OVERLAPPED place{};
    place.Offset = kLockOffsetLow;
    place.OffsetHigh = kLockOffsetHigh;
    if (::LockFileEx(HandleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &place)) {
      return true;
    }
    if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) {
      // A file system without locks: the run goes on without one.
      CloseFd(fd);
      lockFd_ = -1;
      return true;
    }
    if (::GetTickCount64() - start >= ULONGLONG{kLockWaitSeconds} * 1000) break;
    ::Sleep(20);
  }
  // A holder that is stopped or hung: this run gives up rather than pile up
  // behind it with the runs after it.
  CloseFd(fd);
  lockFd_ = -1;
  TellSysop(DescribeName(name) + ": another run held its lock for " +
            std::to_string(kLockWaitSeconds) + " seconds; this run entered nothing");
  return false;
}

void Platform::RemoveFile(std::string_view name) {
  const HostName host = TranslateName(CutName(name, build_.fileNameLimit), FileNames());
  uint8_t attributes = 0;
  if (host.state == NameState::kExists && Examine(host.path, attributes) &&
      (attributes & kArchive) != 0) {
    Remove(host.path);
  }
}

// --- Text files -------------------------------------------------------------

void Platform::CreateText(TextFile& file, std::string_view name) {
  file.Release();
  const HostName host = TranslateName(CutName(name, build_.fileNameLimit), FileNames());
  int fd = -1;
  bool created = false;
  Concern(name);
  if (int number = OpenOrMake(host, fd, created)) {
    FileStop(number, {Service::Create, 0}, name, ReachedPath(host), RefusalReason(host));
  }
  uint64_t length = 0;
  if (!LengthOf(fd, length)) {
    const int number = OpenErrorNumber(::GetLastError());
    CloseFd(fd);
    if (created) Remove(host.path);
    FileStop(number, {Service::Create, 0}, name, ReachedPath(host));
  }
  // An existing file is emptied only when the new text is in place, at CloseText.
  file.fd_ = fd;
  file.name_ = name;
  file.hostPath_ = host.path;
  IdentityOf(fd, file.device_, file.inode_);
  file.createdHere_ = created;
  file.originalLength_ = created ? 0 : length;
}

void Platform::AppendText(TextFile& file, std::string_view name) {
  file.Release();
  const ErrorPlace place{Service::Append, 0};
  Concern(name);
  const HostName host = TranslateName(CutName(name, build_.fileNameLimit), FileNames());
  int fd = -1;
  if (int number = OpenExisting(host, fd))
    FileStop(number, place, name, ReachedPath(host), RefusalReason(host));
  uint64_t length = 0;
  if (!LengthOf(fd, length)) {
    const int number = ReadErrorNumber(::GetLastError());
    CloseFd(fd);
    FileStop(number, place, name, ReachedPath(host));
  }
  if (const int number = file.StartAppend(fd, length)) {
    CloseFd(fd);
    FileStop(number, place, name, ReachedPath(host));
  }
  file.name_ = name;
  file.hostPath_ = host.path;
  IdentityOf(fd, file.device_, file.inode_);
}

}  // namespace kotix
