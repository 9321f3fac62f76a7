// The file bindings and the Platform's record and text services that every
// host shares, built on the host's reads and writes of file_io.h: records put
// back when a write fails, text kept pending and the file put back as it was.
#include "platform/files.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/platform.h"

namespace kotix {
namespace {

// Text is written in pieces of this size; an append looks for its Ctrl-Z in
// this many bytes at the end of the file.
constexpr size_t kTextFlush = 64 * 1024;
constexpr size_t kCtrlZWindow = 128;
constexpr uint8_t kCtrlZ = 26;

}  // namespace

// --- Bindings ---------------------------------------------------------------

RecordFile::~RecordFile() { Release(); }

void RecordFile::Release() {
  if (fd_ >= 0) CloseFd(fd_);
  fd_ = -1;
  position_ = 0;
  hostPath_.clear();
  createdHere_ = false;
  DropReadAhead();
  ReadAheadBuffer().swap(buffer_);
  lengthSeen_ = 0;
  bufferStart_ = 0;
}

void RecordFile::DropReadAhead() {
  buffer_.clear();
  endSeen_ = false;
  windowData_ = nullptr;
  windowFirst_ = 0;
  windowRecords_ = 0;
}

TextFile::~TextFile() { Release(); }

void TextFile::Reset() {
  fd_ = -1;
  hostPath_.clear();
  startOffset_ = 0;
  originalLength_ = 0;
  originalTail_.clear();
  pending_.clear();
  flushed_ = 0;
  createdHere_ = false;
}

void TextFile::Release() {
  if (fd_ < 0) return;
  if (flushed_ > 0) PutBack();
  CloseFd(fd_);
  Reset();
}

int TextFile::StartAppend(int fd, uint64_t length) {
  const uint64_t tailStart = length - std::min<uint64_t>(length, kCtrlZWindow);
  std::vector<uint8_t> tail(length - tailStart);
  const int64_t got = ReadAt(fd, tail.data(), tail.size(), tailStart);
  if (got < 0) return LastReadError();
  tail.resize(static_cast<size_t>(got));
  // Writing starts at the first Ctrl-Z of the tail; the bytes from there on
  // are kept, to put back if the new text cannot be written.
  const auto ctrlZ = std::find(tail.begin(), tail.end(), kCtrlZ);
  fd_ = fd;
  originalLength_ = tailStart + tail.size();
  startOffset_ = tailStart + static_cast<uint64_t>(ctrlZ - tail.begin());
  originalTail_.assign(ctrlZ, tail.end());
  return 0;
}

bool TextFile::KeepOriginal(uint64_t end) {
  end = std::min(end, originalLength_);
  const uint64_t kept = startOffset_ + originalTail_.size();
  if (end <= kept) return true;
  const size_t have = originalTail_.size();
  originalTail_.resize(have + (end - kept));
  const int64_t got = ReadAt(fd_, originalTail_.data() + have, end - kept, kept);
  originalTail_.resize(have + (got < 0 ? 0 : static_cast<size_t>(got)));
  return got >= 0;
}

bool TextFile::FlushPending() {
  if (pending_.empty()) return true;
  if (flushed_ == 0) {
    // The text goes where the file ends now. A file that another program
    // changed since it was opened keeps what that program wrote, and the text
    // follows it. Otherwise the tail from a Ctrl-Z on is cut before anything
    // is written, so that no moment leaves old bytes after new text.
    uint64_t length = 0;
    if (!LengthOf(fd_, length)) return false;
    if (length != originalLength_) {
      startOffset_ = length;
      originalLength_ = length;
      originalTail_.clear();
    } else if (startOffset_ < originalLength_) {
      if (!KeepOriginal(originalLength_) || !CutTo(fd_, startOffset_)) return false;
    }
  }
  const uint64_t at = startOffset_ + flushed_;
  if (!KeepOriginal(at + pending_.size())) return false;
  if (!WriteAt(fd_, reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size(), at)) {
    return false;
  }
  flushed_ += pending_.size();
  pending_.clear();
  return true;
}

void TextFile::PutBack() {
  if (createdHere_) {
    // It did not exist before this binding made it; the host removes it also
    // while it is still open.
    RemoveHostFile(hostPath_, device_, inode_);
    return;
  }
  int fd = fd_;
  if (fd < 0) fd = ReopenForWriting(hostPath_, device_, inode_);  // after a failed close
  if (fd < 0) return;
  // A tail that cannot be written back leaves the file cut at its Ctrl-Z,
  // never lengthened with bytes it did not hold.
  if (WriteAt(fd, originalTail_.data(), originalTail_.size(), startOffset_)) {
    CutTo(fd, originalLength_);
  } else {
    CutTo(fd, startOffset_);
  }
  if (fd != fd_) CloseFd(fd);
}

int TextFile::Fail(int number) {
  PutBack();
  if (fd_ >= 0) CloseFd(fd_);
  Reset();
  return number;
}

// --- Record files -----------------------------------------------------------

// Each host reads and places the window its own way (ReadWindow, WindowBytes).
const uint8_t* RecordFile::ReadAheadRecord(Platform& platform) {
  const ErrorPlace place{Service::Read, Low16(position_)};
  platform.Concern(name_, hostPath_);
  if (!IsOpen()) platform.RunTimeError(kFileNotOpen, place);
  uint64_t offset = 0;
  if (!ByteOffset(position_, recordSize_, recordSize_, offset)) {
    platform.RunTimeError(kReadPastEnd, place);
  }
  const int number = ReadWindow(offset);
  if (number != 0) platform.RunTimeError(number, place);
  return windowData_;
}

bool RecordFile::EndReached(Platform& platform) {
  const ErrorPlace place{Service::Read, Low16(position_)};
  platform.Concern(name_, hostPath_);
  if (!IsOpen()) platform.RunTimeError(kFileNotOpen, place);
  uint64_t offset = 0;
  if (!ByteOffset(position_, recordSize_, 0, offset)) return true;
  // Part of a record in the read-ahead is not the end either.
  const uint64_t bufferEnd = bufferStart_ + WindowBytes();
  if (offset >= bufferStart_ && offset < bufferEnd) return false;
  if (endSeen_ && offset >= bufferEnd) return true;
  // The read-ahead from here answers as the file's size would, and the read
  // that mostly follows finds its records in it. Part of a record is not the
  // end: reading it fails as it would have.
  const int number = ReadWindow(offset);
  if (number != 0 && number != kReadPastEnd) platform.RunTimeError(number, place);
  return WindowBytes() == 0;
}

void Platform::ReadRecord(RecordFile& file, std::span<uint8_t> record) {
  const std::span<const uint8_t> next = NextRecord(file);
  std::copy_n(next.begin(), std::min(record.size(), next.size()), record.begin());
}

void Platform::WriteRecord(RecordFile& file, std::span<const uint8_t> record) {
  const ErrorPlace place{Service::Write, Low16(file.position_)};
  Concern(file.name_, file.hostPath_);
  if (!file.IsOpen()) RunTimeError(kFileNotOpen, place);
  auto removeIfMadeHere = [&file] { file.RemoveIfMadeHere(); };
  uint64_t offset = 0;
  if (!ByteOffset(file.position_, file.recordSize_, record.size(), offset)) {
    removeIfMadeHere();
    RunTimeError(kDiskFull, place);
  }
  // The bytes this record replaces, to put back if the write fails halfway. A
  // file that this run made goes as a whole instead, so it needs none.
  uint64_t oldLength = 0;
  if (!file.createdHere_ && !LengthOf(file.fd_, oldLength)) RunTimeError(LastWriteError(), place);
  std::vector<uint8_t> replaced;
  if (!file.createdHere_ && offset < oldLength) {
    replaced.resize(std::min<uint64_t>(record.size(), oldLength - offset));
    const int64_t got = ReadAt(file.fd_, replaced.data(), replaced.size(), offset);
    if (got < 0) {
      const int number = LastWriteError();
      removeIfMadeHere();
      RunTimeError(number, place);
    }
    replaced.resize(static_cast<size_t>(got));
  }
  file.DropReadAhead();
  if (!WriteAt(file.fd_, record.data(), record.size(), offset)) {
    const int number = LastWriteError();
    if (file.createdHere_) {
      removeIfMadeHere();
    } else {
      WriteAt(file.fd_, replaced.data(), replaced.size(), offset);
      if (offset + record.size() > oldLength) CutTo(file.fd_, oldLength);
    }
    RunTimeError(number, place);
  }
  file.lengthSeen_ = std::max(oldLength, offset + record.size());
  ++file.position_;
}

void Platform::SeekRecord(RecordFile& file, uint64_t record) {
  Concern(file.name_, file.hostPath_);
  if (!file.IsOpen()) RunTimeError(kFileNotOpen, {Service::Seek, Low16(record)});
  file.position_ = record;
}

uint64_t Platform::RecordCount(RecordFile& file) {
  const ErrorPlace place{Service::Seek, Low16(file.position_)};
  Concern(file.name_, file.hostPath_);
  if (!file.IsOpen()) RunTimeError(kFileNotOpen, place);
  uint64_t length = 0;
  if (!LengthOf(file.fd_, length)) {
    const int number = LastReadError();
    file.RemoveIfMadeHere();
    RunTimeError(number, place);
  }
  file.lengthSeen_ = length;
  if (file.recordSize_ == 0) return 0;
  return length / file.recordSize_;
}

void Platform::CloseFile(RecordFile& file) {
  const ErrorPlace place{Service::Close, Low16(file.position_)};
  Concern(file.name_, file.hostPath_);
  if (!file.IsOpen()) RunTimeError(kFileNotOpen, place);
  const int fd = file.fd_;
  file.fd_ = -1;
  file.Release();
  if (!CloseFd(fd)) RunTimeError(LastCloseError(), place);
}

// --- Text files -------------------------------------------------------------

void Platform::WriteText(TextFile& file, std::string_view text) {
  Concern(file.name_, file.hostPath_);
  if (!file.IsOpen()) RunTimeError(kFileNotOpen, {Service::Write, 0});
  file.pending_.append(text);
  if (file.pending_.size() >= kTextFlush && !file.FlushPending()) {
    RunTimeError(file.Fail(LastWriteError()), {Service::Write, 0});
  }
}

void Platform::WriteLineEnd(TextFile& file) { WriteText(file, "\r\n"); }

void Platform::CloseText(TextFile& file) {
  const ErrorPlace place{Service::Close, 0};
  Concern(file.name_, file.hostPath_);
  if (!file.IsOpen()) RunTimeError(kFileNotOpen, place);
  if (!file.FlushPending()) RunTimeError(file.Fail(LastWriteError()), place);
  // With nothing written, what lay after a Ctrl-Z goes now: the old bytes are
  // kept first, so that a failing cut or close can still put them back.
  const uint64_t end = file.startOffset_ + file.flushed_;
  if (file.flushed_ == 0 && end < file.originalLength_) {
    if (!file.KeepOriginal(file.originalLength_) || !CutTo(file.fd_, end)) {
      RunTimeError(file.Fail(LastWriteError()), place);
    }
  }
  const int fd = file.fd_;
  file.fd_ = -1;
  if (!CloseFd(fd)) RunTimeError(file.Fail(LastCloseError()), place);
  file.Reset();
}

// Opening for writing or for reading only: how is each host's own.
void Platform::OpenRecordFile(RecordFile& file, std::string_view name, size_t recordSize) {
  OpenExistingRecordFile(file, name, recordSize, true);
}

void Platform::OpenRecordFileForReading(RecordFile& file, std::string_view name,
                                        size_t recordSize) {
  OpenExistingRecordFile(file, name, recordSize, false);
}

}  // namespace kotix
