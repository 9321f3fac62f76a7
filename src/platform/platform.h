// The platform seam: every service the logic uses to reach the console, the
// keyboard, the environment, the clock and the files. The console and the
// file services are shared by every platform; keys, clock and the end of the
// process come from the implementation (the POSIX host, or the tests' fake).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/build.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/screen.h"

namespace kotix {

struct Date {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t weekday = 0;  // 0 is Sunday
};

// Attribute bits of a directory entry.
enum Attribute : uint8_t {
  kReadOnly = 1,
  kHidden = 2,
  kSystem = 4,
  kVolumeLabel = 8,
  kDirectory = 16,
  kArchive = 32,
};

class Platform {
 public:
  explicit Platform(const BuildTraits& build);
  virtual ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  const BuildTraits& Build() const { return build_; }
  const Screen& GetScreen() const { return screen_; }

  // The console.
  void ClearScreen();
  void SetTextColour(uint8_t colour);
  void SetBackground(uint8_t colour);
  void MoveCursor(int column, int row);
  int CursorColumn() const { return screen_.CursorColumn(); }
  int CursorRow() const { return screen_.CursorRow(); }
  void WriteChar(uint8_t character);
  void WriteLineEnd();

  // The keyboard: one key code without echo; an extended key gives 0 and then
  // its scan code. Nothing when the input has ended and no key will come.
  std::optional<uint8_t> GetKey();

  // The environment as this build looks names up; empty when unset.
  std::string GetEnvironment(std::string_view name) const;
  // A variable of the host by its exact name (drive mapping, NO_COLOR).
  std::string HostVariable(std::string_view name) const;
  // The first word of the command line (index 1), empty when there is none.
  std::string GetParameter(int index) const;

  virtual Date CurrentDate() = 0;
  virtual int64_t CurrentUnixTime() = 0;

  // Standard error, for the sysop, apart from the screen and the transcript:
  // one line "kotix: " and `message`. On a terminal the lines follow once the
  // terminal is given back, below the screen.
  void TellSysop(std::string_view message);
  // A line on standard error as it is (the usage text after TellSysop).
  void WriteErrorLine(std::string_view line);
  // A line on standard output beside the screen, for a run that shows no
  // screen at all (the version line).
  void WriteOutputLine(std::string_view line);
  // `name` as the file services find it, for messages: the name with the host
  // path it leads to, or with why it leads to none (a drive variable that is
  // unset or empty, a folder on the way that is missing).
  std::string DescribeName(std::string_view name) const;

  // Ends the process with `code`, through the implementation's EndProcess.
  [[noreturn]] void ExitProcess(int code);
  // The run-time error stop: the build's report on the console, then its exit code.
  [[noreturn]] void RunTimeError(int number, ErrorPlace place);
  // The error stop for memory that ran out (kHeapOverflow), which names no file.
  [[noreturn]] void HeapOverflow();

  // Probes. They never fail: whatever cannot be examined counts as missing.
  uint8_t GetAttributes(std::string_view path);
  bool FindFirstEntry(std::string_view path, uint8_t mask);

  // Record files. Every failure ends in the run-time error stop.
  void OpenRecordFile(RecordFile& file, std::string_view name, size_t recordSize);
  // The same for a file that is only read: opened for reading only, so that a
  // read-only file, or one on a read-only medium, can be read.
  void OpenRecordFileForReading(RecordFile& file, std::string_view name, size_t recordSize);
  void CreateRecordFile(RecordFile& file, std::string_view name, size_t recordSize);
  // Reads the record at the position into `record`, which holds one record.
  void ReadRecord(RecordFile& file, std::span<uint8_t> record);
  // The record at the position, seen where the read-ahead holds it rather than
  // copied: valid until the next operation on the file other than AtEndOfFile,
  // which reads no bytes. The position advances; failures stop as those of
  // ReadRecord do.
  std::span<const uint8_t> NextRecord(RecordFile& file);
  // The records from the position on that the read-ahead holds, one at least,
  // seen in place as NextRecord's one is; the position moves past all of them.
  // A scan steps through them without touching the binding in between.
  std::span<const uint8_t> NextRecords(RecordFile& file);
  void WriteRecord(RecordFile& file, std::span<const uint8_t> record);
  void SeekRecord(RecordFile& file, uint64_t record);
  bool AtEndOfFile(RecordFile& file);
  // The number of whole records in the file.
  uint64_t RecordCount(RecordFile& file);
  void CloseFile(RecordFile& file);

  // Holds an exclusive advisory lock of kotix's own on the named file until the
  // process ends, waiting while another run holds it, for at most
  // kLockWaitSeconds. Other programs are not affected. A file system without
  // locks, or a file that is not there to lock, is used without one. False,
  // with a line for the sysop on standard error, when another run held the
  // lock for the whole wait.
  static constexpr int kLockWaitSeconds = 10;
  bool HoldLock(std::string_view name);

  // Removes the named file; one that cannot be removed stays, quietly.
  void RemoveFile(std::string_view name);

  // While one is in scope, names are kotix's own files, found only as kotix
  // spells them: no other spelling is looked for, and no folder is listed
  // to look for one.
  class OwnNames {
   public:
    explicit OwnNames(Platform& platform) : platform_(platform) { platform_.ownNames_ = true; }
    ~OwnNames() { platform_.ownNames_ = false; }
    OwnNames(const OwnNames&) = delete;
    OwnNames& operator=(const OwnNames&) = delete;

   private:
    Platform& platform_;
  };

  // Text files.
  void CreateText(TextFile& file, std::string_view name);
  // Opens an existing file for writing at its end; when one of its last 128
  // bytes is a Ctrl-Z, writing starts at the first of them instead.
  void AppendText(TextFile& file, std::string_view name);
  void WriteText(TextFile& file, std::string_view text);
  void WriteLineEnd(TextFile& file);
  void CloseText(TextFile& file);

 protected:
  // Ends the process; must not return. (A virtual function cannot carry the
  // promise itself, so ExitProcess makes it.)
  virtual void EndProcess(int code) = 0;
  // The next key code, or nothing when input has ended.
  virtual std::optional<uint8_t> NextKeyCode() = 0;
  // Called before each console write and key reading: a pending break key
  // ends the process here.
  virtual void CheckBreak() {}
  // Text for standard output (1) or standard error (2), apart from the screen.
  virtual void WriteStream(int stream, std::string_view text) = 0;

  void AttachSink(ScreenSink* sink) { screen_.SetSink(sink); }

  // Set up by the implementation.
  std::vector<std::pair<std::string, std::string>> environment_;  // host order
  std::string commandTail_;    // the arguments joined by single blanks
  std::string programName_;    // for error reports
  std::string baseDirectory_;  // relative names start here; empty: the working directory

 private:
  // How the file services find names on the host: this platform's base
  // directory and drive variables.
  NameContext FileNames() const;
  // The file that a file service is working on, for the message of its error
  // stop: the name the logic gave, the host path once it is known, and why the
  // host refused it where the error number does not say (a link not followed).
  void Concern(std::string_view name, std::string_view hostPath = {}, std::string_view reason = {});
  // The sysop's line of the error stop `number` for the file in concern.
  std::string FileProblem(int number) const;
  // The error stop of a file service on `name`, which got as far as `hostPath`.
  [[noreturn]] void FileStop(int number, ErrorPlace place, std::string_view name,
                             std::string_view hostPath, std::string_view reason = {}) {
    Concern(name, hostPath, reason);
    RunTimeError(number, place);
  }
  // OpenRecordFile and OpenRecordFileForReading.
  void OpenExistingRecordFile(RecordFile& file, std::string_view name, size_t recordSize,
                              bool writing);

  const BuildTraits& build_;
  Screen screen_;
  int lockFd_ = -1;
  std::string concernName_;
  std::string concernHost_;
  std::string concernReason_;
  mutable NameCache nameCache_;  // the run's folder listings
  bool ownNames_ = false;

  friend class RecordFile;
};

// The read-ahead answers most reads and end-of-file questions without a call.
inline std::span<const uint8_t> Platform::NextRecord(RecordFile& file) {
  const uint8_t* record = file.HoldsRecord() ? file.BufferedRecord() : file.ReadAheadRecord(*this);
  ++file.position_;
  return {record, file.recordSize_};
}

inline std::span<const uint8_t> Platform::NextRecords(RecordFile& file) {
  const uint8_t* first = file.HoldsRecord() ? file.BufferedRecord() : file.ReadAheadRecord(*this);
  const uint64_t count = file.windowFirst_ + file.windowRecords_ - file.position_;
  file.position_ += count;
  // The records of the read-ahead window, which is in memory: the count fits size_t.
  return {first, static_cast<size_t>(count * file.recordSize_)};
}

inline bool Platform::AtEndOfFile(RecordFile& file) {
  return !file.HoldsRecord() && file.EndReached(*this);
}

}  // namespace kotix
