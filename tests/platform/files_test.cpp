// The host's record files, text files, probes and lock: what lands on disk,
// the error numbers of the error stop, and files put back after a failed write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fake_platform.h"

namespace kotix {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

using Bytes = std::vector<uint8_t>;

// Each char becomes one byte, so expected text, Ctrl-Z and line ends included, can be compared
// directly with what ReadBytes gives.
Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Record n of a test file: its number in the first two bytes, then a filler
// that differs from record to record.
Bytes NumberedRecord(size_t size, uint32_t n) {
  // The size must be at least 2, because the number is stored into the first two bytes without a
  // check.
  Bytes record(size);
  // The filler wraps at 256: in record 2, byte 5 is 2 * 7 + 5 = 19. It repeats after 256 records,
  // since 256 * 7 is a multiple of 256, so records 0 and 256 differ only through the number stored
  // below.
  for (size_t i = 0; i < size; ++i) record[i] = static_cast<uint8_t>(n * 7 + i);
  // Low byte first: 9999 is 0x270F, so the record starts with 0x0F, 0x27.
  record[0] = static_cast<uint8_t>(n);
  record[1] = static_cast<uint8_t>(n >> 8);
  return record;
}

// Records 0 to count - 1 back to back. A count of 0 gives an empty file, which the tests of
// changing files rely on.
Bytes NumberedRecords(size_t size, uint32_t count) {
  Bytes file;
  for (uint32_t n = 0; n < count; ++n) {
    Bytes record = NumberedRecord(size, n);
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

// A limit on the size of files this process writes, as a full disk would set
// one; the signal it would raise is ignored, as the program ignores it.
class FileSizeLimit {
 public:
  // Takes hold at once for the whole process. With the signal ignored, a write past the limit
  // returns an error or a short count instead of ending the test program.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // The signal is ignored before the limit is lowered, so no write in between can meet the limit
    // while its default action would still kill the process.
    savedHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Just the soft limit is lowered. The hard limit stays as it was, so the destructor may raise
    // the soft one again without special rights.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the constructor in the opposite order: the old limit comes back while the signal is
  // still ignored, and the old handler after it.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, savedHandler_);
  }
  // A copy would restore the limit a second time, possibly in the middle of another object's
  // scope.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  // Holds both the soft and the hard limit as found, so nested limits unwind correctly, each to
  // the one around it.
  rlimit saved_{};
  sighandler_t savedHandler_;
};

class FilesTest : public ::testing::Test {
 protected:
  // Relative names in the tests resolve inside the temporary directory, so each test starts with
  // an empty one of its own.
  FilesTest() { platform.SetBaseDirectory(dir.path()); }

  // The exit code of `body`: 0 when it ends normally, else the error stop's.
  int Outcome(const std::function<void()>& body) {
    // An error stop leaves `body` early and never gets to ExitProcess(0), so statements after the
    // failing call do not run. Checks that must hold after a stop belong behind the call of
    // Outcome.
    return platform.Run([&] {
      body();
      platform.ExitProcess(0);
    });
  }
  // Reads one record at the current position and moves on by one; `size` has to be the record size
  // the file was opened with. Several tests drop the result and call this for the move alone.
  Bytes Read(RecordFile& file, size_t size) {
    Bytes record(size);
    platform.ReadRecord(file, record);
    return record;
  }
  // LASTON.DAT with `count` numbered records and part of one more, opened.
  void OpenRecordsAndAPart(RecordFile& file, size_t size, uint32_t count) {
    Bytes bytes = NumberedRecords(size, count);
    // The 60 extra bytes are a part of a record only while `size` is above 60. With 4000 records
    // of 145 bytes the file has 580,060 bytes.
    bytes.resize(bytes.size() + 60, 'p');
    WriteBytes(dir / "LASTON.DAT", bytes);
    // Opened in lower case although the disk has upper case, so each user of this helper also
    // depends on the lookup ignoring case.
    platform.OpenRecordFile(file, "laston.dat", size);
  }

  // Declared before the platform, so it is built first and destroyed last: the directory still
  // exists while the platform goes away.
  TempDir dir;
  FakePlatform platform{DosBuild()};
};

TEST_F(FilesTest, TheErrorStopReportsTheNumberAndThePlace) {
  WriteBytes(dir / "ONE.DAT", NumberedRecords(10, 1));
  RecordFile file;
  EXPECT_EQ(Outcome([&] { platform.OpenRecordFile(file, "missing.dat", 10); }), 2);
  // The rows keep the output of earlier runs, so the first stop is on row 1 and the next one on
  // row 2.
  EXPECT_EQ(platform.Row(1), "Runtime error 002 at 0001:0000.");
  EXPECT_EQ(Outcome([&] {
              platform.OpenRecordFile(file, "one.dat", 10);
              Read(file, 10);
              Read(file, 10);
            }),
            100);
  // The number after the colon follows the record position in hexadecimal: one record was read
  // before the failure, hence 0001. Later tests stop after 4000 records and expect 0FA0.
  EXPECT_EQ(platform.Row(2), "Runtime error 100 at 0003:0001.");

  // The OS/2 build reports the same missing file as an exception of two lines and with exit code
  // 1, not 2. It needs its own Run, as Outcome is tied to the fixture's DOS platform.
  FakePlatform os2(Os2Build());
  os2.SetBaseDirectory(dir.path());
  EXPECT_EQ(os2.Run([&] { os2.OpenRecordFile(file, "missing.dat", 10); }), 1);
  EXPECT_EQ(os2.Rows(),
            (std::vector<std::string>{"Exception EInOutError in module kotix at 00010000.",
                                      "File not found."}));
}

TEST_F(FilesTest, DirectoriesFifosAndReadOnlyFilesAreRefusedForEveryone) {
  // The tests run as root, to whom the host itself would grant writing: the
  // read-only attribute must refuse it all the same.
  fs::create_directory(dir / "FD.LOG");
  // A blocking open of a FIFO for reading alone or writing alone waits for the other end, so a
  // service that went about it that way would hang the test rather than fail it.
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0644), 0);
  WriteBytes(dir / "KOTIX.DAT", "settings");
  fs::permissions(dir / "KOTIX.DAT", fs::perms::owner_read | fs::perms::group_read);
  // Four ways to open a file, each with a fresh binding, so that a refusal cannot come from the
  // state an earlier one left.
  const std::function<void(std::string_view)> services[] = {
      [&](std::string_view name) {
        RecordFile file;
        platform.OpenRecordFile(file, name, 8);
      },
      [&](std::string_view name) {
        RecordFile file;
        platform.CreateRecordFile(file, name, 8);
      },
      [&](std::string_view name) {
        TextFile file;
        platform.AppendText(file, name);
      },
      [&](std::string_view name) {
        TextFile file;
        platform.CreateText(file, name);
        // A created text touches the disk when it is closed, so the refusal may come from either
        // call; the exit code is 5 both ways.
        platform.CloseText(file);
      },
  };
  // Three names times four services give twelve runs, and error 5 is expected from all of them,
  // whatever the reason for the refusal.
  for (std::string_view name : {"fd.log", "pipe", "kotix.dat"}) {
    for (size_t i = 0; i < std::size(services); ++i) {
      EXPECT_EQ(Outcome([&] { services[i](name); }), 5) << name << " service " << i;
    }
  }
  // Two of the services create files, so this shows that the refusal came before anything was
  // emptied.
  EXPECT_EQ(ReadBytes(dir / "KOTIX.DAT"), ToBytes("settings"));
}

TEST_F(FilesTest, TooManyOpenFilesIsError4) {
  WriteBytes(dir / "KOTIX.DAT", "settings");
  RecordFile file;
  // A first run with descriptors to spare: a sanitizer's runtime opens files
  // of its own the first time it checks these calls.
  ASSERT_EQ(Outcome([&] { platform.OpenRecordFile(file, "KOTIX.DAT", 8); }), 0);
  // Gives the descriptor back, so that the probe below finds the same lowest free number that the
  // next open would get.
  platform.CloseFile(file);
  // The host hands out the lowest free descriptor. If this gives 7, numbers 0 to 6 are taken, and
  // a limit of 7 leaves none for the platform.
  const int next = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(next, 0);
  ::close(next);
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit limit = saved;
  // The limit is one above the highest number allowed, so `next` itself is the first one refused.
  limit.rlim_cur = static_cast<rlim_t>(next);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  // The code is kept and checked after the limit is restored, because reporting a failure may
  // itself need to open files.
  const int code = Outcome([&] { platform.OpenRecordFile(file, "KOTIX.DAT", 8); });
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(code, 4);
}

TEST_F(FilesTest, ShortReadsAndReadsAtTheEndStopWith100) {
  WriteBytes(dir / "EMPTY.DAT", "");
  WriteBytes(dir / "SHORT.DAT", std::string(10, 's'));
  WriteBytes(dir / "ONE.DAT", NumberedRecords(145, 1));
  // With records of 145 bytes, the first read finds 0 bytes in one file and 10 in the next; the
  // third file gives one whole record and then nothing.
  const struct {
    std::string_view name;
    int wholeRecords;  // read before the one that fails
  } cases[] = {{"empty.dat", 0}, {"short.dat", 0}, {"one.dat", 1}};
  for (const auto& c : cases) {
    RecordFile file;
    EXPECT_EQ(Outcome([&] {
                platform.OpenRecordFile(file, c.name, 145);
                for (int n = 0; n < c.wholeRecords; ++n) Read(file, 145);
                Read(file, 145);
              }),
              100)
        << c.name;
    // A failed read does not move the position: it still counts the whole records read before.
    EXPECT_EQ(file.Position(), static_cast<uint64_t>(c.wholeRecords)) << c.name;
  }
}

TEST_F(FilesTest, TheEndOfFileComesAfterTheLastWholeRecordOnly) {
  WriteBytes(dir / "EMPTY.DAT", "");
  WriteBytes(dir / "TWO.DAT", NumberedRecords(100, 2));
  Bytes partial = NumberedRecords(100, 1);
  // One whole record of 100 bytes and 50 bytes of a second.
  partial.resize(150, 'p');
  WriteBytes(dir / "PARTIAL.DAT", partial);

  RecordFile file;
  platform.OpenRecordFile(file, "EMPTY.DAT", 100);
  EXPECT_TRUE(platform.AtEndOfFile(file));
  // Asking for the end and the count are both valid on an empty file and cause no error stop.
  EXPECT_EQ(platform.RecordCount(file), 0u);

  platform.OpenRecordFile(file, "TWO.DAT", 100);
  EXPECT_EQ(platform.RecordCount(file), 2u);
  EXPECT_FALSE(platform.AtEndOfFile(file));
  EXPECT_EQ(Read(file, 100), NumberedRecord(100, 0));
  EXPECT_FALSE(platform.AtEndOfFile(file));
  EXPECT_EQ(Read(file, 100), NumberedRecord(100, 1));
  EXPECT_TRUE(platform.AtEndOfFile(file));

  // Half a record is not the end, and reading it fails.
  platform.OpenRecordFile(file, "PARTIAL.DAT", 100);
  // The count rounds down: 150 / 100 gives 1, though the end of the file is not reached after that
  // one record.
  EXPECT_EQ(platform.RecordCount(file), 1u);
  Read(file, 100);
  EXPECT_FALSE(platform.AtEndOfFile(file));
  EXPECT_EQ(Outcome([&] { Read(file, 100); }), 100);
}

TEST_F(FilesTest, TheEndIsWhereTheFileEndsWhenReadNotWhenOpened) {
  // Another program appends to the file or cuts it after it was opened.
  struct Case {
    // Record counts at the open and at the first read. The last case is 100 records of 100 bytes,
    // 10,000 in all, which is past a memory page of 4096.
    const char* name;
    uint32_t atOpen;
    uint32_t whenRead;
  } cases[] = {{"grown", 2, 5},
               {"cut", 5, 2},
               {"emptied", 3, 0},
               {"filled", 0, 3},
               {"filled past a page", 0, 100}};
  for (const Case& c : cases) {
    WriteBytes(dir / "CHANGES.DAT", NumberedRecords(100, c.atOpen));
    RecordFile file;
    platform.OpenRecordFileForReading(file, "CHANGES.DAT", 100);
    // Records with the same number have the same bytes in both versions, so it is the count of
    // records read that shows which length the binding went by.
    WriteBytes(dir / "CHANGES.DAT", NumberedRecords(100, c.whenRead));
    uint32_t read = 0;
    while (!platform.AtEndOfFile(file)) {
      // Ends the test before a read past the new end, which would otherwise happen if the end were
      // still taken from the length at the open.
      ASSERT_LT(read, c.whenRead) << c.name;
      EXPECT_EQ(Read(file, 100), NumberedRecord(100, read)) << c.name;
      ++read;
    }
    EXPECT_EQ(read, c.whenRead) << c.name;
    platform.CloseFile(file);
  }
}

TEST_F(FilesTest, SeekingReadingAndWritingWorkAtTheRecordPosition) {
  WriteBytes(dir / "THREE.DAT", NumberedRecords(50, 3));
  RecordFile file;
  platform.OpenRecordFile(file, "three.dat", 50);
  // Positions count from 0, so this is the third and last record, and reading it leaves the
  // position at 3.
  platform.SeekRecord(file, 2);
  EXPECT_EQ(Read(file, 50), NumberedRecord(50, 2));
  EXPECT_EQ(file.Position(), 3u);

  platform.SeekRecord(file, 1);
  // Replaces record 1 in place with one numbered 41, a number found nowhere else in the file, so
  // that old and new cannot be confused.
  platform.WriteRecord(file, NumberedRecord(50, 41));
  EXPECT_EQ(file.Position(), 2u);
  // Writing at the end extends the file by one record.
  platform.SeekRecord(file, 3);
  // A seek to the record count is allowed and lands on the end, from where the next write appends.
  EXPECT_TRUE(platform.AtEndOfFile(file));
  platform.WriteRecord(file, NumberedRecord(50, 43));
  EXPECT_TRUE(platform.AtEndOfFile(file));
  EXPECT_EQ(platform.RecordCount(file), 4u);
  platform.SeekRecord(file, 1);
  EXPECT_EQ(Read(file, 50), NumberedRecord(50, 41));
  platform.CloseFile(file);

  // Record 0 was never touched; then come the overwritten 41, the old 2 and the appended 43.
  Bytes expected = NumberedRecord(50, 0);
  for (uint32_t n : {41u, 2u, 43u}) {
    Bytes record = NumberedRecord(50, n);
    expected.insert(expected.end(), record.begin(), record.end());
  }
  EXPECT_EQ(ReadBytes(dir / "THREE.DAT"), expected);
}

TEST_F(FilesTest, AFileLargerThanTheReadAheadGivesEveryRecordInOrder) {
  constexpr size_t kSize = 145;
  constexpr uint32_t kCount = 4000;  // 580,000 bytes: more than two windows of read-ahead
  WriteBytes(dir / "LASTON.DAT", NumberedRecords(kSize, kCount));
  RecordFile file;
  platform.OpenRecordFile(file, "laston.dat", kSize);
  uint32_t n = 0;
  // The read comes before the question, as the file is known to hold at least one record.
  do {
    ASSERT_EQ(Read(file, kSize), NumberedRecord(kSize, n)) << "record " << n;
    ++n;
  } while (!platform.AtEndOfFile(file));
  EXPECT_EQ(n, kCount);
  EXPECT_EQ(file.Position(), kCount);

  // A record written where the read-ahead already holds the file is what a
  // later read of it gives.
  platform.SeekRecord(file, 10);
  Read(file, kSize);
  // The read before it left the position at 11, so this replaces record 11. Its neighbours 10 and
  // 12 must come back unchanged below.
  platform.WriteRecord(file, NumberedRecord(kSize, 9999));
  platform.SeekRecord(file, 10);
  EXPECT_EQ(Read(file, kSize), NumberedRecord(kSize, 10));
  EXPECT_EQ(Read(file, kSize), NumberedRecord(kSize, 9999));
  EXPECT_EQ(Read(file, kSize), NumberedRecord(kSize, 12));
}

TEST_F(FilesTest, NextRecordShowsEachRecordOfTheFileInPlaceAndStopsAtAPartOfOne) {
  constexpr size_t kSize = 145;
  constexpr uint32_t kCount = 4000;  // more than two windows of read-ahead
  RecordFile file;
  OpenRecordsAndAPart(file, kSize, kCount);
  // After the last whole record 60 bytes remain, so the end of file is false in every round, the
  // one for record 3999 included.
  for (uint32_t n = 0; n < kCount; ++n) {
    const std::span<const uint8_t> view = platform.NextRecord(file);
    // The position has already moved past the record while its view is still in use.
    ASSERT_EQ(file.Position(), n + 1);
    // Asking for the end leaves the view as it was.
    ASSERT_FALSE(platform.AtEndOfFile(file)) << "record " << n;
    ASSERT_EQ(Bytes(view.begin(), view.end()), NumberedRecord(kSize, n)) << "record " << n;
  }
  // 60 bytes are left where 145 are needed. The stop leaves the position at 4000, which is 0FA0 in
  // the message.
  EXPECT_EQ(Outcome([&] { platform.NextRecord(file); }), 100);
  EXPECT_EQ(platform.Row(1), "Runtime error 100 at 0003:0FA0.");
  EXPECT_EQ(file.Position(), kCount);

  // Back before the read-ahead; a copying read goes on from there.
  platform.SeekRecord(file, 5);
  // Record number 5, counted from 0. The copying read after it shares the same position and so
  // gives number 6.
  const std::span<const uint8_t> fifth = platform.NextRecord(file);
  EXPECT_EQ(Bytes(fifth.begin(), fifth.end()), NumberedRecord(kSize, 5));
  EXPECT_EQ(Read(file, kSize), NumberedRecord(kSize, 6));
}

TEST_F(FilesTest, NextRecordsShowsTheFileInRunsOfWholeRecordsAndStopsAtAPartOfOne) {
  constexpr size_t kSize = 145;
  constexpr uint32_t kCount = 4000;  // more than two windows of read-ahead
  RecordFile file;
  OpenRecordsAndAPart(file, kSize, kCount);
  Bytes seen;
  size_t runs = 0;
  // The loop goes by position, because the part of a record at the end keeps AtEndOfFile false.
  while (file.Position() < kCount) {
    const std::span<const uint8_t> run = platform.NextRecords(file);
    // An empty run would leave the position where it is and the loop would never end, so each run
    // must hold at least one record.
    ASSERT_GE(run.size(), kSize);
    ASSERT_EQ(run.size() % kSize, 0u);
    // The bytes are copied before the next call, so the test does not rely on a run staying valid
    // after another one is asked for.
    seen.insert(seen.end(), run.begin(), run.end());
    ++runs;
    ASSERT_EQ(file.Position(), seen.size() / kSize);
  }
  EXPECT_EQ(seen, NumberedRecords(kSize, kCount));
  // This count depends on the size of the read-ahead as well as on the file, so a change to that
  // size can alter it while the bytes stay right.
  EXPECT_EQ(runs, 3u);  // one per window of read-ahead
  // The part of a record is not the end, and reading it is.
  EXPECT_FALSE(platform.AtEndOfFile(file));
  EXPECT_EQ(Outcome([&] { platform.NextRecords(file); }), 100);
  EXPECT_EQ(platform.Row(1), "Runtime error 100 at 0003:0FA0.");
  EXPECT_EQ(file.Position(), kCount);

  // From a record inside the read-ahead, the run starts there.
  platform.SeekRecord(file, kCount - 3);
  const std::span<const uint8_t> tail = platform.NextRecords(file);
  Bytes expected;
  for (uint32_t n = kCount - 3; n < kCount; ++n) {
    const Bytes record = NumberedRecord(kSize, n);
    expected.insert(expected.end(), record.begin(), record.end());
  }
  EXPECT_EQ(Bytes(tail.begin(), tail.end()), expected);
  EXPECT_EQ(file.Position(), kCount);
}

TEST_F(FilesTest, OpeningABindingThatIsOpenClosesItFirst) {
  WriteBytes(dir / "A.DAT", NumberedRecords(4, 3));
  WriteBytes(dir / "B.DAT", NumberedRecords(4, 1));
  RecordFile file;
  platform.OpenRecordFile(file, "A.DAT", 4);
  // Moves the position to 1, so that the 0 found after the second open shows that it was reset.
  Read(file, 4);
  platform.OpenRecordFile(file, "B.DAT", 4);
  EXPECT_EQ(file.Position(), 0u);
  EXPECT_EQ(Read(file, 4), NumberedRecord(4, 0));
  // B.DAT has one record and A.DAT three, so the end after one read shows that nothing of A.DAT is
  // left in the binding.
  EXPECT_TRUE(platform.AtEndOfFile(file));
}

TEST_F(FilesTest, CreatingEmptiesTheFileFoundInAnyCaseOrMakesItAsSpelt) {
  WriteBytes(dir / "kotix.DAT", "old settings");
  RecordFile file;
  platform.CreateRecordFile(file, "KOTIX.DAT", 4);
  EXPECT_TRUE(platform.AtEndOfFile(file));
  // The binding is still open on the first file, which this closes. No entry matches the name in
  // any case, so the file gets the spelling given.
  platform.CreateRecordFile(file, "NEW.DAT", 4);
  platform.WriteRecord(file, NumberedRecord(4, 5));
  platform.CloseFile(file);
  EXPECT_EQ(ReadBytes(dir / "kotix.DAT"), Bytes());
  EXPECT_EQ(ReadBytes(dir / "NEW.DAT"), NumberedRecord(4, 5));
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    entries.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order. Sorted by byte, capitals come before small letters.
  std::sort(entries.begin(), entries.end());
  // Just two entries: creating KOTIX.DAT reused kotix.DAT instead of putting a second file beside
  // it.
  EXPECT_EQ(entries, (std::vector<std::string>{"NEW.DAT", "kotix.DAT"}));
}

TEST_F(FilesTest, OperationsOnABindingThatIsNotOpenStopWith103) {
  std::array<uint8_t, 4> record{};
  // Every operation runs on a binding that was never opened and on one opened and closed again;
  // both must stop with 103, closing twice included.
  const std::function<void(RecordFile&)> operations[] = {
      [&](RecordFile& f) { platform.ReadRecord(f, record); },
      [&](RecordFile& f) { platform.NextRecord(f); },
      [&](RecordFile& f) { platform.NextRecords(f); },
      [&](RecordFile& f) { platform.WriteRecord(f, record); },
      [&](RecordFile& f) { platform.SeekRecord(f, 0); },
      [&](RecordFile& f) { platform.AtEndOfFile(f); },
      [&](RecordFile& f) { platform.RecordCount(f); },
      [&](RecordFile& f) { platform.CloseFile(f); },
  };
  WriteBytes(dir / "A.DAT", "abcd");
  for (size_t i = 0; i < std::size(operations); ++i) {
    RecordFile never;
    EXPECT_EQ(Outcome([&] { operations[i](never); }), 103) << "operation " << i;
    RecordFile closed;
    // Opened with the size of `record`, so the closed binding is the one thing wrong with the
    // reads and writes.
    platform.OpenRecordFile(closed, "A.DAT", 4);
    platform.CloseFile(closed);
    EXPECT_EQ(Outcome([&] { operations[i](closed); }), 103) << "operation " << i;
  }
  TextFile text;
  EXPECT_EQ(Outcome([&] { platform.WriteText(text, "x"); }), 103);
  EXPECT_EQ(Outcome([&] { platform.WriteLineEnd(text); }), 103);
  EXPECT_EQ(Outcome([&] { platform.CloseText(text); }), 103);
}

TEST_F(FilesTest, AFailedRecordWriteLeavesTheFileAsItWas) {
  constexpr size_t kSize = 100;
  const Bytes two = NumberedRecords(kSize, 2);
  Bytes oneAndAHalf = NumberedRecords(kSize, 2);
  oneAndAHalf.resize(150);
  // Extending: the write covers bytes 200 to 299 and the limit of 210 lets 10 of them through.
  // Overwriting: it covers 100 to 199 of a file of 150 bytes, so 50 old bytes are replaced before
  // growth is refused. Both leave something to undo.
  const struct {
    const char* what;
    Bytes before;
    uint64_t position;
    rlim_t limit;
  } cases[] = {
      {"extending", two, 2, 2 * kSize + 10},
      {"overwriting and extending", oneAndAHalf, 1, 150},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "INBOUND.HIS", c.before);
    RecordFile file;
    platform.OpenRecordFile(file, "inbound.his", kSize);
    platform.SeekRecord(file, c.position);
    {
      // The limit still holds while the file is put back. That can succeed because the old size,
      // 200 or 150, does not exceed the limit.
      FileSizeLimit limit(c.limit);
      EXPECT_EQ(Outcome([&] { platform.WriteRecord(file, NumberedRecord(kSize, 77)); }), 101)
          << c.what;
    }
    EXPECT_EQ(ReadBytes(dir / "INBOUND.HIS"), c.before) << c.what;
  }

  // A file this binding made did not exist before the run: it goes again.
  RecordFile file;
  platform.CreateRecordFile(file, "NEW.HIS", kSize);
  {
    // Half of the record fits, so the file is not empty when the write fails and has to be removed
    // with its contents.
    FileSizeLimit limit(kSize / 2);
    EXPECT_EQ(Outcome([&] { platform.WriteRecord(file, NumberedRecord(kSize, 1)); }), 101);
  }
  EXPECT_FALSE(fs::exists(dir / "NEW.HIS"));
}

TEST_F(FilesTest, AppendingStartsAtTheFirstCtrlZOfTheLast128Bytes) {
  const std::string body(300, 'b');
  // Gives the body of 300 bytes with a Ctrl-Z put in at each index listed; the length stays 300.
  auto with = [&](std::initializer_list<size_t> ctrlZs) {
    std::string text = body;
    for (size_t at : ctrlZs) text[at] = '\x1A';
    return text;
  };
  // In 300 bytes the last 128 start at index 172. A Ctrl-Z at 171 is therefore ordinary text,
  // while one at 172 cuts the file there. With 100 and 290, the first is too early to count and
  // the cut is at 290. In the file of four bytes, the whole text is searched and the cut is at 2.
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"no Ctrl-Z", body, body + "entry\r\n"},
      {"one earlier than the last 128 bytes", with({171}), with({171}) + "entry\r\n"},
      {"two within them", with({250, 280}), body.substr(0, 250) + "entry\r\n"},
      {"first of the last 128 bytes", with({172}), body.substr(0, 172) + "entry\r\n"},
      {"an earlier one is kept", with({100, 290}), with({100}).substr(0, 290) + "entry\r\n"},
      {"short file", "ab\x1A\x1A", "abentry\r\n"},
      {"empty file", "", "entry\r\n"},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "FD.LOG", c.before);
    TextFile log;
    platform.AppendText(log, "fd.log");
    platform.WriteText(log, "entry");
    platform.WriteLineEnd(log);
    // Nothing is cut or written before the file is closed.
    EXPECT_EQ(ReadBytes(dir / "FD.LOG"), ToBytes(c.before)) << c.what;
    platform.CloseText(log);
    EXPECT_EQ(ReadBytes(dir / "FD.LOG"), ToBytes(c.after)) << c.what;
  }
}

TEST_F(FilesTest, WhatAnotherProgramAppendsBeforeTheTextIsWrittenStaysBeforeIt) {
  // In the second case the Ctrl-Z at index 3 would be the place to cut, but the file has grown
  // since the open, so it stays and the entry goes to the new end.
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"plain end", "old\r\n", "old\r\nmailer\r\nentry\r\n"},
      {"a Ctrl-Z is not cut under the mailer's bytes", "old\x1Atail",
       "old\x1Atailmailer\r\nentry\r\n"},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "FD.LOG", c.before);
    TextFile log;
    platform.AppendText(log, "fd.log");
    // Written between open and close, so the length seen at the open is out of date by the time
    // CloseText writes.
    WriteBytes(dir / "FD.LOG", c.before + "mailer\r\n");
    platform.WriteText(log, "entry");
    platform.WriteLineEnd(log);
    platform.CloseText(log);
    EXPECT_EQ(ReadBytes(dir / "FD.LOG"), ToBytes(c.after)) << c.what;
  }
}

TEST_F(FilesTest, AppendingNeedsAnExistingWritableLog) {
  fs::create_directory(dir / "FD");
  WriteBytes(dir / "FD/RO.LOG", "log");
  fs::permissions(dir / "FD/RO.LOG", fs::perms::owner_read);
  TextFile log;
  // The codes tell the causes apart: 2 for a missing file in a directory that exists, 3 for a
  // missing directory, 5 for a file without write permission.
  EXPECT_EQ(Outcome([&] { platform.AppendText(log, "fd\\missing.log"); }), 2);
  EXPECT_EQ(Outcome([&] { platform.AppendText(log, "nodir\\fd.log"); }), 3);
  EXPECT_EQ(Outcome([&] { platform.AppendText(log, "fd\\ro.log"); }), 5);
  // Appending does not create the log; a caller that wants a new one has to use CreateText.
  EXPECT_FALSE(fs::exists(dir / "FD/missing.log"));
}

TEST_F(FilesTest, AFailedTextWritePutsTheLogBackByteForByte) {
  std::string before(200, 'l');
  // The last 128 of 200 bytes start at 72, so this is the first Ctrl-Z there and the new text
  // starts at 150.
  before[150] = '\x1A';
  before[199] = '\x1A';
  WriteBytes(dir / "FD.LOG", before);
  TextFile log;
  platform.AppendText(log, "FD.LOG");
  platform.WriteText(log, std::string(120, 'n'));  // overwrites the tail, then grows the file
  {
    // The 120 bytes would reach from 150 to 270. With the limit at 200 the first 50 replace the
    // old tail, both Ctrl-Zs among it, and the rest is refused.
    FileSizeLimit limit(before.size());
    EXPECT_EQ(Outcome([&] { platform.CloseText(log); }), 101);
  }
  EXPECT_EQ(ReadBytes(dir / "FD.LOG"), ToBytes(before));
  // The binding ends up closed although closing it failed, so there is no second attempt to write
  // the text.
  EXPECT_FALSE(log.IsOpen());

  // A log that this binding made is taken away again.
  TextFile fresh;
  platform.CreateText(fresh, "NEW.LOG");
  platform.WriteText(fresh, "line");
  {
    // Two of the four bytes fit, so part of the new log is on disk before the failure.
    FileSizeLimit limit(2);
    EXPECT_EQ(Outcome([&] { platform.CloseText(fresh); }), 101);
  }
  EXPECT_FALSE(fs::exists(dir / "NEW.LOG"));
}

TEST_F(FilesTest, CreatingATextMakesOrEmptiesTheFileWhenItIsClosed) {
  WriteBytes(dir / "OLD.LOG", "a longer old text\r\n");
  TextFile log;
  platform.CreateText(log, "old.log");
  platform.WriteText(log, "new");
  EXPECT_EQ(ReadBytes(dir / "OLD.LOG"), ToBytes("a longer old text\r\n"));
  platform.CloseText(log);
  // Three bytes and no more: the longer old text leaves no tail, and closing adds no line end.
  EXPECT_EQ(ReadBytes(dir / "OLD.LOG"), ToBytes("new"));

  // Nothing is written to this one, yet closing still has to make the file, spelt as given since
  // no entry matches.
  platform.CreateText(log, "Empty.Log");
  platform.CloseText(log);
  EXPECT_TRUE(fs::exists(dir / "Empty.Log"));
  EXPECT_EQ(fs::file_size(dir / "Empty.Log"), 0u);
}

TEST_F(FilesTest, TextLargerThanTheBufferIsWrittenWhole) {
  // The Ctrl-Z is cut at index 5, so the first line follows "start" directly.
  WriteBytes(dir / "BIG.LOG", "start\x1A");
  std::string expected = "start";
  TextFile log;
  platform.AppendText(log, "big.log");
  // The lines come to 73,890 bytes with their ends. Each has its own number, so a piece lost,
  // doubled or out of order shows in the comparison.
  for (int line = 0; line < 5000; ++line) {
    const std::string text = ">>> line " + std::to_string(line);
    platform.WriteText(log, text);
    platform.WriteLineEnd(log);
    expected += text + "\r\n";
  }
  platform.CloseText(log);
  EXPECT_EQ(ReadBytes(dir / "BIG.LOG"), ToBytes(expected));
}

TEST_F(FilesTest, BindingsLeftOpenAreClosedWithoutAReport) {
  WriteBytes(dir / "A.DAT", "abcd");
  WriteBytes(dir / "A.LOG", "log");
  // Listing the directory takes a descriptor of its own; it is there in both counts and so cancels
  // out.
  auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/dev/fd"), fs::directory_iterator());
  };
  const auto before = openDescriptors();
  {
    RecordFile file;
    TextFile log;
    platform.OpenRecordFile(file, "a.dat", 4);
    platform.AppendText(log, "a.log");
    // The text waits in the binding and is dropped with it, as nothing but CloseText writes it to
    // the disk.
    platform.WriteText(log, "never closed");
  }
  EXPECT_EQ(openDescriptors(), before);
  // The log is neither extended nor cut by a binding that merely goes out of scope.
  EXPECT_EQ(ReadBytes(dir / "A.LOG"), ToBytes("log"));
  EXPECT_TRUE(platform.Rows().empty());
}

TEST_F(FilesTest, AttributesFollowTheHostEntry) {
  WriteBytes(dir / "file.txt", "x");
  WriteBytes(dir / "RO.TXT", "x");
  // Without write permission the entry counts as read-only, for the file here and for the
  // directory below.
  fs::permissions(dir / "RO.TXT", fs::perms::owner_read);
  WriteBytes(dir / ".profile", "x");
  fs::create_directory(dir / "DIR");
  fs::create_directory(dir / "RODIR");
  fs::permissions(dir / "RODIR", fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0644), 0);
  fs::create_symlink(dir / "file.txt", dir / "LINK");
  fs::create_directory_symlink(dir / "DIR", dir / "DIRLINK");
  fs::create_symlink(dir / "gone", dir / "DANGLING");
  // A name of 96 characters must be probed at full length, without being cut on the way.
  const std::string longName = "DIR\\" + std::string(96, 'L');
  WriteBytes(dir / "DIR" / std::string(96, 'L'), "x");
  // Links are followed, so they show the attributes of their target, and a link to nothing gives 0
  // like a missing name. Pipes and devices count as system entries, and a path that goes through a
  // plain file finds nothing.
  const struct {
    std::string name;
    uint8_t attributes;
  } cases[] = {
      {"FILE.TXT", kArchive},
      {"ro.txt", kArchive | kReadOnly},
      {".profile", kArchive},  // a leading full stop is no hidden attribute
      {"dir", kDirectory},
      {"dir\\.", kDirectory},
      {"rodir", kDirectory | kReadOnly},
      {"pipe", kSystem},
      {"\\dev\\null", kSystem},
      {"link", kArchive},
      {"dirlink", kDirectory},
      {"dangling", 0},
      {"missing", 0},
      {"file.txt\\x", 0},
      {longName, kArchive},  // the probe's caller has cut the name already
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform.GetAttributes(c.name), c.attributes) << c.name;
  }
}

TEST_F(FilesTest, FindFirstEntryMatchesNamesAndPatternsThroughTheMask) {
  WriteBytes(dir / "laston.dat", "x");
  WriteBytes(dir / "RO.DAT", "x");
  fs::permissions(dir / "RO.DAT", fs::perms::owner_read);
  // Brackets are ordinary characters in a DOS pattern, though a host's glob would take them as a
  // set: "[AB]*" must find this very name.
  WriteBytes(dir / "[ab].log", "x");
  fs::create_directory(dir / "FD");
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0644), 0);
  fs::create_symlink(dir / "gone", dir / "DANGLING");
  // Mask 0 still finds the read-only file, but neither the directory nor the pipe. "F*" matches FD
  // alone and so succeeds just with mask 63, and "?" fails as no name here has a single character.
  const struct {
    std::string_view name;
    bool anyEntry;   // mask 63
    bool plainFile;  // mask 0
  } cases[] = {
      {"LASTON.DAT", true, true},
      {"ro.dat", true, true},
      {"fd", true, false},
      {"fd\\.", true, false},
      {"pipe", true, false},
      {"dangling", false, false},
      {"missing", false, false},
      {"*.DAT", true, true},
      {"L?STON.*", true, true},
      {"F*", true, false},
      {"*.xyz", false, false},
      {"[AB]*", true, true},
      {"[ab]", false, false},
      {"?", false, false},
      {"f?\\laston.dat", false, false},  // wildcards count in the last component only
      {"nodir\\*", false, false},
      {"Q:\\*", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform.FindFirstEntry(c.name, 63), c.anyEntry) << c.name;
    EXPECT_EQ(platform.FindFirstEntry(c.name, 0), c.plainFile) << c.name;
  }
}

TEST_F(FilesTest, KotixsOwnNamesAreFoundOnlyAsSpelt) {
  WriteBytes(dir / "KOTIX.RUN", std::string(10, 'r'));
  EXPECT_EQ(platform.GetAttributes("kotix.run"), kArchive);
  {
    // While this object lives, names of the program's own files match in their exact spelling; the
    // block limits it to the three calls below.
    const Platform::OwnNames own(platform);
    EXPECT_EQ(platform.GetAttributes("kotix.run"), 0);
    EXPECT_EQ(platform.GetAttributes("KOTIX.RUN"), kArchive);
    // In this spelling the name matches nothing, so the call removes no file and the one in
    // capitals survives.
    platform.RemoveFile("kotix.run");
  }
  EXPECT_TRUE(fs::exists(dir / "KOTIX.RUN"));
}

TEST_F(FilesTest, TheLockIsHeldUntilTheProcessEnds) {
  WriteBytes(dir / "LASTCALL.FD", std::string(84, 'l'));
  {
    // The end of this block stands in for the end of the process: destroying the platform releases
    // the lock.
    FakePlatform first(DosBuild());
    first.SetBaseDirectory(dir.path());
    first.HoldLock("lastcall.fd");
    // A flock lock belongs to the open file, not to the process, so a second open here is refused
    // just as another program would be.
    const int other = ::open((dir / "LASTCALL.FD").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    // LOCK_NB makes the call fail at once with EWOULDBLOCK; without it the test would wait for a
    // lock that its own process holds.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(other);
  }
  const int after = ::open((dir / "LASTCALL.FD").c_str(), O_RDONLY);
  ASSERT_GE(after, 0);
  // Getting the lock now shows that it went with the platform and that no descriptor was left
  // holding it.
  EXPECT_EQ(::flock(after, LOCK_EX | LOCK_NB), 0);
  ::close(after);

  // Without a file to lock the run goes on without a lock.
  EXPECT_EQ(Outcome([&] { platform.HoldLock("missing.fd"); }), 0);
  // The missing file is not created just to have something to lock.
  EXPECT_FALSE(fs::exists(dir / "missing.fd"));
}

}  // namespace
}  // namespace kotix
