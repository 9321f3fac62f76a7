// The Windows host's names and files: drive letters as folders or the real
// drives, names in any case, a drive's root as a limit, the read-only
// attribute, device names, and the lock between runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/fake_platform.h"

namespace kotix {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::kReadOnlyFile;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

class WindowsFilesTest : public ::testing::Test {
 protected:
  WindowsFilesTest() {
    fs::create_directories(dir / "FD");
    WriteBytes(dir / "FD" / "LASTCALL.FD", std::string(84, 'l'));
    platform.SetBaseDirectory(dir.path());
  }

  // The exit code of `body`: 0 when it ends normally, else the error stop's.
  int Outcome(const std::function<void()>& body) {
    return platform.Run([&] {
      body();
      platform.ExitProcess(0);
    });
  }

  TempDir dir;
  FakePlatform platform{DosBuild()};
};

TEST_F(WindowsFilesTest, ADriveIsItsFolderWhenSetAndTheRealDriveOtherwise) {
  platform.SetVariable("KOTIX_DRIVE_X", dir.path().string());
  EXPECT_EQ(platform.GetAttributes("X:\\FD\\LASTCALL.FD"), kArchive);
  EXPECT_EQ(platform.GetAttributes("x:fd"), kDirectory);  // from the drive's root
  EXPECT_TRUE(platform.FindFirstEntry("X:\\FD\\*.FD", 0));

  // The real drive and folder of the test's own, written as DOS writes them.
  const std::string real = fs::absolute(dir.path()).string();
  ASSERT_EQ(real[1], ':');
  const std::string drive(1, real[0]);
  platform.UnsetVariable("KOTIX_DRIVE_" + drive);
  EXPECT_EQ(platform.GetAttributes(real + "\\FD\\LASTCALL.FD"), kArchive);
  // An empty variable is the same as none.
  platform.SetVariable("KOTIX_DRIVE_" + drive, "");
  EXPECT_EQ(platform.GetAttributes(real + "\\FD\\LASTCALL.FD"), kArchive);
}

TEST_F(WindowsFilesTest, NamesAreFoundInAnyCaseAndCreatedAsSpelt) {
  RecordFile file;
  EXPECT_EQ(Outcome([&] { platform.OpenRecordFile(file, "fd\\lastcall.fd", 84); }), 0);
  EXPECT_EQ(Outcome([&] {
              platform.CreateRecordFile(file, "fd/New.His", 102);
              platform.CloseFile(file);
            }),
            0);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir / "FD")) {
    entries.push_back(entry.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"LASTCALL.FD", "New.His"}));
}

TEST_F(WindowsFilesTest, AboveADrivesRootIsAPathNotFound) {
  platform.SetVariable("KOTIX_DRIVE_X", (dir / "FD").string());
  TextFile log;
  EXPECT_EQ(platform.GetAttributes("X:\\..\\FD\\LASTCALL.FD"), 0);
  EXPECT_EQ(Outcome([&] { platform.CreateText(log, "X:\\..\\ESCAPED.LOG"); }), 3);
  EXPECT_FALSE(fs::exists(dir / "ESCAPED.LOG"));
  // Within the drive ".." is an ordinary step back.
  EXPECT_EQ(platform.GetAttributes("X:\\SUB\\..\\LASTCALL.FD"), kArchive);
}

TEST_F(WindowsFilesTest, TheReadOnlyAttributeIsTheFilesOwn) {
  fs::permissions(dir / "FD" / "LASTCALL.FD", kReadOnlyFile);
  EXPECT_EQ(platform.GetAttributes("FD\\LASTCALL.FD"), kReadOnly | kArchive);
  RecordFile file;
  EXPECT_EQ(Outcome([&] { platform.OpenRecordFile(file, "FD\\LASTCALL.FD", 84); }), 5);
  EXPECT_EQ(Outcome([&] { platform.CreateRecordFile(file, "FD\\LASTCALL.FD", 84); }), 5);
  EXPECT_EQ(ReadBytes(dir / "FD" / "LASTCALL.FD"), std::vector<uint8_t>(84, 'l'));
}

TEST_F(WindowsFilesTest, DevicesAndDirectoriesAreRefusedAndMissingWaysNamed) {
  const struct {
    std::string name;
    int number;
  } cases[] = {
      {"NUL", 5}, {"FD\\CON", 5}, {"FD", 5}, {"NOWHERE\\FD.LOG", 3}, {"FD\\LASTCALL.FD\\FD.LOG", 3},
  };
  for (const auto& c : cases) {
    TextFile log;
    EXPECT_EQ(Outcome([&] { platform.CreateText(log, c.name); }), c.number) << c.name;
  }
  RecordFile file;
  EXPECT_EQ(Outcome([&] { platform.OpenRecordFile(file, "FD\\MISSING.FD", 84); }), 2);
  EXPECT_FALSE(platform.FindFirstEntry("FD\\CON", 0));
}

TEST_F(WindowsFilesTest, AStopTellsTheSysopTheWindowsPathOrWhyThereIsNone) {
  fs::permissions(dir / "FD" / "LASTCALL.FD", kReadOnlyFile);
  const std::string folder = fs::absolute(dir.path()).string();
  // The folder's own spelling is named, whatever the spelling asked for. A
  // drive letter that Windows does not have here.
  char absent = 'Z';
  while (absent > 'D' && (::GetLogicalDrives() & (1u << (absent - 'A'))) != 0) --absent;
  const std::string drive(1, absent);
  const struct {
    std::string name;
    std::string line;
  } cases[] = {
      {"FD\\MISSING.FD",
       "FD\\MISSING.FD (" + folder + "\\FD\\MISSING.FD): no such file (run-time error 2)"},
      {"fd\\lastcall.fd", "fd\\lastcall.fd (" + folder +
                              "\\FD\\LASTCALL.FD): access denied: it has the read-only "
                              "attribute (run-time error 5)"},
      {"X:\\FD\\LASTCALL.FD", "X:\\FD\\LASTCALL.FD (not reached: the folder " + folder +
                                  "\\gone that KOTIX_DRIVE_X names does not exist): no such "
                                  "folder (run-time error 3)"},
      {drive + ":\\FD\\LASTCALL.FD", drive + ":\\FD\\LASTCALL.FD (not reached: KOTIX_DRIVE_" +
                                         drive + " is unset, and Windows has no drive " + drive +
                                         ":): no such folder (run-time error 3)"},
  };
  for (const auto& c : cases) {
    FakePlatform run(DosBuild());
    run.SetBaseDirectory(dir.path());
    run.SetVariable("KOTIX_DRIVE_X", (dir / "gone").string());
    RecordFile file;
    EXPECT_NE(run.Run([&] { run.OpenRecordFile(file, c.name, 84); }), 0) << c.name;
    EXPECT_EQ(run.StandardError(), "kotix: " + c.line + "\n") << c.name;
  }
}

TEST_F(WindowsFilesTest, TheLockWaitsForAnotherRunAndLeavesOtherProgramsAlone) {
  auto first = std::make_unique<FakePlatform>(DosBuild());
  first->SetBaseDirectory(dir.path());
  first->HoldLock("fd\\lastcall.fd");

  // Another program reads and writes the file as before.
  {
    std::fstream other(dir / "FD" / "LASTCALL.FD", std::ios::in | std::ios::out | std::ios::binary);
    char byte = 0;
    ASSERT_TRUE(other.read(&byte, 1));
    EXPECT_EQ(byte, 'l');
    other.seekp(0);
    EXPECT_TRUE(other.write("L", 1));
  }

  std::atomic<bool> locked{false};
  std::thread second([&] {
    FakePlatform next(DosBuild());
    next.SetBaseDirectory(dir.path());
    next.HoldLock("FD\\LASTCALL.FD");
    locked = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(locked) << "the second run did not wait for the first";
  first.reset();  // the first run ends
  second.join();
  EXPECT_TRUE(locked);
}

}  // namespace
}  // namespace kotix
