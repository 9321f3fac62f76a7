// What the file bindings ask of the host: reads, writes and lengths on an open
// descriptor, the DOS error number of its last failure, and finding a file
// again by its path. Each host defines these; the bindings are shared.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace kotix {

// The error numbers of the run-time error stop.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kReadPastEnd = 100;
constexpr int kDiskFull = 101;
constexpr int kFileNotOpen = 103;
constexpr int kWriteProtected = 150;
constexpr int kWriteFault = 160;
constexpr int kReadFault = 161;

// The largest byte offset of a file on any host.
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// The caller file can be large: it is read through a window of this size, so
// memory does not grow with the file.
constexpr size_t kReadAhead = 256 * 1024;
// What a first read at or past the length last measured asks for: enough to
// tell whether the file has grown.
constexpr size_t kGrowthProbe = 4096;

// The size of a file's first read-ahead from `offset`: no larger than what the
// file held when it was last measured, and one byte more. A small file is read
// without mapping memory it does not fill, which is much of a short run's
// time, and a read that comes back short has met the end as the file stands
// now, which no size asked for beforehand could say.
inline size_t FirstWindow(uint64_t lengthSeen, uint64_t offset) {
  if (lengthSeen <= offset) return kGrowthProbe;
  return static_cast<size_t>(std::min<uint64_t>(kReadAhead, lengthSeen - offset + 1));
}

inline uint16_t Low16(uint64_t position) { return static_cast<uint16_t>(position & 0xFFFF); }

// The byte offset of a record, false when the record and `extra` bytes after
// it lie beyond any file the host can hold.
inline bool ByteOffset(uint64_t record, size_t size, size_t extra, uint64_t& offset) {
  // A multiplication that checks itself: a division here would be the costliest
  // step of reading a record from the read-ahead.
  if (__builtin_mul_overflow(record, uint64_t{size}, &offset) || offset > kMaxOffset) return false;
  return extra <= kMaxOffset - offset;
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 on failure,
// with the host's error kept for the numbers below.
int64_t ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset);
// Writes all bytes; false, with the error kept, on failure.
bool WriteAt(int fd, const uint8_t* data, size_t size, uint64_t offset);
bool LengthOf(int fd, uint64_t& length);
bool CutTo(int fd, uint64_t length);
// Closes the descriptor; false, with the error kept, when the host says that
// data written to it could not be stored.
bool CloseFd(int fd);

// The run-time error numbers of the host's last failed write, read and close.
int LastWriteError();
int LastReadError();
int LastCloseError();

// Removes a file that this run made, when its path still names the file of
// that identity: another program may have put a file of its own there meanwhile.
void RemoveHostFile(const std::string& path, uint64_t device, uint64_t inode);
// The file of that identity opened again by its path for writing, after its
// descriptor was given up; -1 when the path names another file now.
int ReopenForWriting(const std::string& path, uint64_t device, uint64_t inode);

}  // namespace kotix
