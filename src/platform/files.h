// File bindings of the logic: a typed record file and a text file. They are
// opened, used and closed through the Platform's file services; a binding
// that goes out of scope open is closed quietly, as the system does at exit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kotix {

class Platform;

// Bytes that a read fills: growing the buffer leaves them as they are rather
// than clearing memory that the read overwrites at once.
struct UnclearedBytes : std::allocator<uint8_t> {
  template <class U>
  struct rebind {
    using other = std::conditional_t<std::is_same_v<U, uint8_t>, UnclearedBytes, std::allocator<U>>;
  };
  void construct(uint8_t* place) noexcept { ::new (static_cast<void*>(place)) uint8_t; }
  template <class... Args>
  void construct(uint8_t* place, Args&&... args) noexcept {
    ::new (static_cast<void*>(place)) uint8_t(std::forward<Args>(args)...);
  }
};
using ReadAheadBuffer = std::vector<uint8_t, UnclearedBytes>;

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  bool IsOpen() const { return fd_ >= 0; }
  size_t RecordSize() const { return recordSize_; }
  // The position in records.
  uint64_t Position() const { return position_; }

 private:
  friend class Platform;
  int fd_ = -1;
  size_t recordSize_ = 0;
  uint64_t position_ = 0;
  std::string name_;  // as the logic gave it, for the sysop's messages
  std::string hostPath_;
  uint64_t device_ = 0;  // which file on the host it is, to find it again by its path
  uint64_t inode_ = 0;
  bool createdHere_ = false;  // made by this process: removed again if making it fails
  // The file's length when it was opened or last measured: it sizes the first
  // read-ahead only, and is never taken for where the file ends now.
  uint64_t lengthSeen_ = 0;
  // Read-ahead: bytes of the file from byte offset bufferStart_.
  ReadAheadBuffer buffer_;
  uint64_t bufferStart_ = 0;
  bool endSeen_ = false;  // the last read-ahead reached the end of the file
  // The whole records the read-ahead holds, in record numbers: record
  // windowFirst_ starts at windowData_, and windowRecords_ of them follow.
  const uint8_t* windowData_ = nullptr;
  uint64_t windowFirst_ = 0;
  uint64_t windowRecords_ = 0;

  // Whether the read-ahead holds all of the record at the position, and
  // where. Defined here, so that a scan pays no call for the records it reads
  // from the read-ahead, which are nearly all of them.
  bool HoldsRecord() const {
    return position_ - windowFirst_ < windowRecords_;  // wraps when before the window
  }
  const uint8_t* BufferedRecord() const {
    return windowData_ + (position_ - windowFirst_) * recordSize_;
  }
  // The record at the position read anew into the read-ahead: the rare case,
  // where every failure ends in the run-time error stop.
  const uint8_t* ReadAheadRecord(Platform& platform);
  // Reads the read-ahead anew from byte `offset`, for the record at the
  // position; 0 or the error number, kReadPastEnd when it holds no whole record.
  int ReadWindow(uint64_t offset);
  // How many bytes of the file, from bufferStart_ on, the read-ahead holds.
  size_t WindowBytes() const;
  // Whether the position is at or past the end of the file, where the
  // read-ahead holds no whole record there: from the rest of the read-ahead,
  // the end a read has seen, or else the host's size of the file.
  bool EndReached(Platform& platform);
  // Forgets the read-ahead, after a write that may have changed its bytes.
  void DropReadAhead();

  // Closes without a report, as at the end of the process.
  void Release();
  // A file that did not exist before this run goes again when an operation on
  // it fails, with the records already written to it.
  void RemoveIfMadeHere();
};

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  bool IsOpen() const { return fd_ >= 0; }
  // The byte offset at which the text written since opening begins.
  uint64_t StartOffset() const { return startOffset_; }

 private:
  friend class Platform;
  int fd_ = -1;
  std::string name_;  // as the logic gave it, for the sysop's messages
  std::string hostPath_;
  uint64_t device_ = 0;  // which file on the host it is, to find it again by its path
  uint64_t inode_ = 0;
  // Where the text written since opening begins, and what the file held from
  // there before (the tail that an append cut at its Ctrl-Z), so that a failed
  // write can put the file back as it was.
  uint64_t startOffset_ = 0;
  uint64_t originalLength_ = 0;
  std::vector<uint8_t> originalTail_;
  std::string pending_;       // written but not yet in the file
  uint64_t flushed_ = 0;      // bytes already in the file after startOffset_
  bool createdHere_ = false;  // made by this binding: a failure removes it again

  // Takes over `fd`, open on a file of `length` bytes, to append to it: the
  // text goes at the first Ctrl-Z of its last bytes. 0, or the error number
  // when those cannot be read; the descriptor is then not taken.
  int StartAppend(int fd, uint64_t length);
  // Writes the pending text at its place, keeping first the bytes it covers.
  // False, with errno set, when the host refuses.
  bool FlushPending();
  // Reads the original bytes from startOffset_ up to `end` that are not kept yet.
  bool KeepOriginal(uint64_t end);
  // Puts the file back as it was when opened.
  void PutBack();
  // Puts the file back, closes it and gives `number` back: the end of a failure.
  int Fail(int number);
  // Closes without a report; text that reached the file before CloseText is
  // taken back out, since a text file counts as written only once closed.
  void Release();
  void Reset();
};

}  // namespace kotix
