// Finding DOS and OS/2 names on the host: letter case, drive letters,
// separators, the name cuts of the two builds, and the errors of missing ways.
#include "platform/names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/fake_platform.h"

namespace kotix {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::string Dos(std::string host) {
  for (char& c : host) {
    if (c == '/') c = '\\';
  }
  return host;
}

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Telling LASTON.DAT from laston.dat needs a file system that does.
    WriteBytes(dir / "case-probe", "");
    if (fs::exists(dir / "CASE-PROBE")) GTEST_SKIP() << "the file system ignores case";
    fs::remove(dir / "case-probe");
  }

  NameContext Context() const {
    return {dir.path().string(), [this](std::string_view name) {
              auto found = variables.find(std::string(name));
              return found == variables.end() ? std::string() : found->second;
            }};
  }
  HostName Translate(std::string_view name) const { return TranslateName(name, Context()); }
  std::string Host(std::string_view relative) const { return (dir / relative).string(); }
  void MakeFile(std::string_view relative, std::string_view bytes = "x") {
    fs::create_directories((dir / relative).parent_path());
    WriteBytes(dir / relative, bytes);
  }

  TempDir dir;
  std::map<std::string, std::string> variables;
};

TEST_F(NamesTest, EveryComponentIsFoundWithoutRegardToCase) {
  MakeFile("TG/DATA/LASTON.DAT");
  MakeFile("FD/lastcall.fd");
  const struct {
    std::string_view name;
    std::string_view found;
  } cases[] = {
      {"TG\\DATA\\LASTON.DAT", "TG/DATA/LASTON.DAT"},
      {"tg\\data\\laston.dat", "TG/DATA/LASTON.DAT"},
      {"Tg\\Data\\Laston.Dat", "TG/DATA/LASTON.DAT"},
      {"fd\\LASTCALL.FD", "FD/lastcall.fd"},
      {"tg\\data", "TG/DATA"},
  };
  for (const auto& c : cases) {
    const HostName host = Translate(c.name);
    EXPECT_EQ(host.state, NameState::kExists) << c.name;
    EXPECT_EQ(host.path, Host(c.found)) << c.name;
  }
}

TEST_F(NamesTest, ExactSpellingWinsAndOtherwiseTheFirstInByteOrder) {
  MakeFile("laston.DAT");
  MakeFile("Laston.dat");
  MakeFile("LASTON.DAT");
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "DATA");
  MakeFile("data/x");
  MakeFile("DATA/x");
  EXPECT_EQ(Translate("laston.DAT").path, Host("laston.DAT"));
  EXPECT_EQ(Translate("Laston.dat").path, Host("Laston.dat"));
  EXPECT_EQ(Translate("lastON.dat").path, Host("LASTON.DAT"));  // 'A' sorts before 'a'
  EXPECT_EQ(Translate("Data\\X").path, Host("DATA/x"));
  EXPECT_EQ(Translate("data\\X").path, Host("data/x"));
}

TEST_F(NamesTest, TheFirstSpellingInByteOrderWinsInSmallAndCrowdedFolders) {
  // A short name and a longer one, each under three spellings but neither as
  // asked nor in capitals, in a folder of a few entries and in one of
  // thousands: the same entry wins in all of them.
  for (const std::string folder : {"few", "many"}) {
    if (folder == "many") {
      fs::create_directories(dir / folder);
      for (int i = 0; i < 3000; ++i) WriteBytes(dir / folder / ("PKT" + std::to_string(i)), "");
    }
    MakeFile(folder + "/lOg.c");
    MakeFile(folder + "/Log.c");
    MakeFile(folder + "/log.C");
    MakeFile(folder + "/logFile.txt");
    MakeFile(folder + "/LogFile.txt");
    MakeFile(folder + "/logfile.TXT");
    EXPECT_EQ(Translate(folder + "\\LOG.c").path, Host(folder + "/Log.c")) << folder;
    EXPECT_EQ(Translate(folder + "\\LOGFILE.txt").path, Host(folder + "/LogFile.txt")) << folder;
    EXPECT_EQ(Translate(folder + "\\logfiles.txt").state, NameState::kLastMissing) << folder;
  }
}

TEST_F(NamesTest, OnlyTheLettersAToZFoldTogether) {
  EXPECT_TRUE(SameNameIgnoringCase("FD.LOG", "fd.log"));
  EXPECT_FALSE(SameNameIgnoringCase("A[", "a{"));      // 91 and 123 lie 32 apart too
  EXPECT_FALSE(SameNameIgnoringCase("\x8E", "\x84"));  // code page 437 letters stay apart
  MakeFile("X{");
  EXPECT_EQ(Translate("x[").state, NameState::kLastMissing);
}

TEST_F(NamesTest, AMissingEntryKeepsTheSpellingGivenUnderTheDirectoriesFound) {
  MakeFile("TG/DATA/LASTON.DAT");
  const HostName host = Translate("tg\\data\\New.Dat");
  EXPECT_EQ(host.state, NameState::kLastMissing);
  EXPECT_EQ(host.path, Host("TG/DATA/New.Dat"));
}

TEST_F(NamesTest, AMissingOrFileDirectoryOnTheWayIsAMissingPath) {
  MakeFile("TG/DATA/LASTON.DAT");
  fs::create_symlink(dir / "nowhere", dir / "LINK");
  for (std::string_view name :
       {"tg\\nodir\\laston.dat", "tg\\data\\laston.dat\\x", "nodir\\deeper\\x", "link\\x"}) {
    EXPECT_EQ(Translate(name).state, NameState::kPathMissing) << name;
  }
}

TEST_F(NamesTest, SymbolicLinksCountAsWhatTheyPointTo) {
  MakeFile("real/LASTON.DAT");
  fs::create_directory_symlink(dir / "real", dir / "DATA");
  fs::create_symlink(dir / "gone", dir / "DANGLING");
  EXPECT_EQ(Translate("data\\laston.dat").state, NameState::kExists);
  EXPECT_EQ(Translate("dangling").state, NameState::kLastMissing);
}

TEST_F(NamesTest, BothSeparatorsAndRunsOfThemSeparateOnce) {
  MakeFile("TG/DATA/LASTON.DAT");
  for (std::string_view name : {"TG/DATA/LASTON.DAT", "TG\\DATA/LASTON.DAT",
                                "TG\\\\DATA//\\LASTON.DAT", "TG\\DATA\\LASTON.DAT\\"}) {
    EXPECT_EQ(Translate(name).path, Host("TG/DATA/LASTON.DAT")) << name;
  }
}

TEST_F(NamesTest, ALeadingSeparatorMakesTheNameAbsolute) {
  MakeFile("TG/LASTON.DAT");
  const std::string absolute = Dos(Host("TG/laston.dat"));
  ASSERT_EQ(absolute[0], '\\');
  EXPECT_EQ(Translate(absolute).state, NameState::kExists);
  EXPECT_EQ(Translate(absolute).path, Host("TG/LASTON.DAT"));
  EXPECT_EQ(Translate("\\\\" + absolute).path, Host("TG/LASTON.DAT"));
  EXPECT_EQ(Translate("\\").path, "/");
}

TEST_F(NamesTest, ADriveLetterStartsAtTheDirectoryOfItsVariable) {
  MakeFile("c/TG/DATA/LASTON.DAT");
  MakeFile("c/FD.LOG");
  variables["KOTIX_DRIVE_C"] = Host("c");
  variables["KOTIX_DRIVE_E"] = "";
  variables["KOTIX_DRIVE_F"] = Host("no-such-drive");
  const struct {
    std::string_view name;
    NameState state;
    std::string found;
  } cases[] = {
      {"C:\\TG\\DATA\\LASTON.DAT", NameState::kExists, Host("c/TG/DATA/LASTON.DAT")},
      {"c:\\tg\\data\\laston.dat", NameState::kExists, Host("c/TG/DATA/LASTON.DAT")},
      {"c:fd.log", NameState::kExists, Host("c/FD.LOG")},
      {"C:TG\\DATA\\laston.dat", NameState::kExists, Host("c/TG/DATA/LASTON.DAT")},
      {"C:", NameState::kExists, Host("c")},
      {"C:\\new.log", NameState::kLastMissing, Host("c/new.log")},
      {"D:\\FD.LOG", NameState::kPathMissing, ""},
      {"E:\\FD.LOG", NameState::kPathMissing, ""},
      {"F:\\FD.LOG", NameState::kPathMissing, Host("no-such-drive/FD.LOG")},
  };
  for (const auto& c : cases) {
    const HostName host = Translate(c.name);
    EXPECT_EQ(host.state, c.state) << c.name;
    if (!c.found.empty()) {
      EXPECT_EQ(host.path, c.found) << c.name;
    }
  }
}

TEST_F(NamesTest, RelativeNamesStartInTheWorkingDirectoryWithoutABase) {
  MakeFile("KOTIX.DAT");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const HostName host = TranslateName("kotix.dat", NameContext{});
  fs::current_path(before);
  EXPECT_EQ(host.state, NameState::kExists);
  EXPECT_EQ(host.path, "KOTIX.DAT");
}

TEST_F(NamesTest, ANulEndsTheNameAndTheCutCountsCharacters) {
  using namespace std::string_view_literals;
  EXPECT_EQ(CutName("FD.LOG\0junk"sv, 79), "FD.LOG");
  EXPECT_EQ(CutName("ABCDEF", 4), "ABCD");
  EXPECT_EQ(CutName("ABC", 79), "ABC");
}

TEST(NamePatterns, MatchLikeAShellWithoutRegardToCase) {
  const struct {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  } cases[] = {
      {"*.DAT", "laston.dat", true},
      {"L?STON.*", "laston.dat", true},
      {"*", ".hidden", true},
      {"*", "", true},
      {"?", "", false},
      {"??", "a", false},
      {"*.*", "README", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b", "ab", true},
      {"*x", "abc", false},
      {"[ab]", "a", false},
      {"[AB]*", "[ab].log", true},
      {"FD.LOG", "fd.log", true},
      {"\x8E*", "\x84.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST_F(NamesTest, MatchingEntriesAreListedInByteOrderWithoutDotEntries) {
  MakeFile("b.DAT");
  MakeFile("A.dat");
  MakeFile(".x.dat");
  MakeFile("c.txt");
  EXPECT_EQ(MatchingEntries(dir.path().string(), "*.dat"),
            (std::vector<std::string>{".x.dat", "A.dat", "b.DAT"}));
  EXPECT_EQ(MatchingEntries(dir.path().string(), "*"),
            (std::vector<std::string>{".x.dat", "A.dat", "b.DAT", "c.txt"}));
  EXPECT_EQ(MatchingEntries(dir.path().string(), "C.TXT"), (std::vector<std::string>{"c.txt"}));
}

// The same names through the file services: what a user meets as error numbers.
class NamedFilesTest : public NamesTest {
 protected:
  // The exit code of `body`: 0 when it ends normally, else the error stop's.
  int Outcome(FakePlatform& platform, const std::function<void()>& body) {
    return platform.Run([&] {
      body();
      platform.ExitProcess(0);
    });
  }
};

TEST_F(NamedFilesTest, MissingFilesAndWaysStopWithTheirNumbers) {
  MakeFile("TG/DATA/LASTON.DAT", std::string(145, 'r'));
  MakeFile("c/FD/LASTCALL.FD", std::string(84, 'l'));
  FakePlatform platform(DosBuild());
  platform.SetBaseDirectory(dir.path());
  platform.SetVariable("KOTIX_DRIVE_C", Host("c"));
  const struct {
    std::string_view name;
    int open;
    int create;
  } cases[] = {
      {"tg\\data\\laston.dat", 0, 0},    {"C:\\FD\\lastcall.fd", 0, 0},
      {"tg\\data\\missing.dat", 2, 0},   {"tg\\nodir\\laston.dat", 3, 3},
      {"tg\\data\\laston.dat\\x", 3, 3}, {"D:\\FD\\lastcall.fd", 3, 3},
  };
  for (const auto& c : cases) {
    RecordFile file;
    EXPECT_EQ(Outcome(platform, [&] { platform.OpenRecordFile(file, c.name, 145); }), c.open)
        << c.name;
  }
  for (const auto& c : cases) {
    RecordFile file;
    EXPECT_EQ(Outcome(platform, [&] { platform.CreateRecordFile(file, c.name, 145); }), c.create)
        << c.name;
  }
  EXPECT_TRUE(fs::exists(dir / "TG/DATA/missing.dat"));
  EXPECT_FALSE(fs::exists(dir / "TG/DATA/MISSING.DAT"));
}

TEST_F(NamedFilesTest, AFoundFileIsTheOneReadAndWritten) {
  MakeFile("TG/DATA/LASTON.DAT", "abcd");
  FakePlatform platform(DosBuild());
  platform.SetBaseDirectory(dir.path());
  RecordFile file;
  platform.OpenRecordFile(file, "tg\\data\\laston.dat", 4);
  std::array<uint8_t, 4> record{};
  platform.ReadRecord(file, record);
  EXPECT_EQ(std::string(record.begin(), record.end()), "abcd");
  platform.SeekRecord(file, 0);
  platform.WriteRecord(file, std::array<uint8_t, 4>{'W', 'X', 'Y', 'Z'});
  platform.CloseFile(file);
  EXPECT_EQ(ReadBytes(dir / "TG/DATA/LASTON.DAT"), (std::vector<uint8_t>{'W', 'X', 'Y', 'Z'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "TG/DATA"), fs::directory_iterator()), 1);
}

TEST_F(NamedFilesTest, TheDosBuildCutsNamesAt79AndTheOs2BuildAt259) {
  const std::string name79(79, 'A');
  MakeFile(name79);
  const std::string directory(200, 'D');
  const std::string name259 = directory + "\\" + std::string(58, 'F');
  ASSERT_EQ(name259.size(), 259u);
  MakeFile(directory + "/" + std::string(58, 'F'));

  FakePlatform dos(DosBuild());
  dos.SetBaseDirectory(dir.path());
  FakePlatform os2(Os2Build());
  os2.SetBaseDirectory(dir.path());
  RecordFile file;
  EXPECT_EQ(Outcome(dos, [&] { dos.OpenRecordFile(file, name79 + "BCDEF", 1); }), 0);
  EXPECT_EQ(Outcome(dos, [&] { dos.OpenRecordFile(file, name259 + "XYZ", 1); }), 2);
  EXPECT_EQ(Outcome(os2, [&] { os2.OpenRecordFile(file, name259 + "XYZ", 1); }), 0);
  EXPECT_EQ(Outcome(os2, [&] { os2.OpenRecordFile(file, name79 + "BCDEF", 1); }), 1);
  EXPECT_EQ(os2.Row(2), "File not found.");

  EXPECT_TRUE(dos.FindFirstEntry(name79 + "BCDEF", 63));
  EXPECT_FALSE(os2.FindFirstEntry(name79 + "BCDEF", 0));
  EXPECT_TRUE(os2.FindFirstEntry(name259 + "XYZ", 0));
}

}  // namespace
}  // namespace kotix
