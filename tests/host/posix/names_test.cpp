// Names on a tree that another user can write, as a run as root meets it:
// planted symbolic and hard links, a ".." above the drive, a dangling link
// beside the real entry, and descriptors running out while names are matched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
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

constexpr uid_t kRoot = 0;
constexpr uid_t kUser = 65534;  // nobody: the user who can write the tree

const std::string kSecret = "root:$6$secret:19000:0:99999:7:::\n";

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Drive C: is a tree that the user owns; `outside` holds root's own files.
class HostileTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "links of other owners need root to plant";
    fs::create_directories(dir / "c/FD");
    fs::create_directories(dir / "c/OWN");
    fs::create_directories(dir / "outside");
    WriteBytes(dir / "c/FD/LASTCALL.FD", std::string(84, 'l'));
    WriteBytes(dir / "c/OWN/FILE", "own");
    WriteBytes(dir / "outside/SHADOW", kSecret);
    for (const char* path : {"c", "c/FD", "c/OWN", "c/FD/LASTCALL.FD", "c/OWN/FILE"}) {
      Own(dir / path, kUser);
    }
    NewRun();
  }

  // A run of its own: nothing known of the tree from before.
  void NewRun() {
    run = std::make_unique<FakePlatform>(DosBuild());
    run->SetBaseDirectory(dir.path());
    run->SetVariable("KOTIX_DRIVE_C", (dir / "c").string());
  }
  FakePlatform& platform() { return *run; }

  static void Own(const fs::path& path, uid_t owner) {
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
  }
  void Link(const fs::path& target, std::string_view link, uid_t owner) {
    fs::remove(dir / link);
    fs::create_symlink(target, dir / link);
    Own(dir / link, owner);
  }
  int Outcome(const std::function<void()>& body) {
    return platform().Run([&] {
      body();
      platform().ExitProcess(0);
    });
  }
  int Open(std::string_view name) {
    return Outcome([&] {
      RecordFile file;
      platform().OpenRecordFile(file, name, 4);
      platform().WriteRecord(file, std::vector<uint8_t>{'W', 'R', 'I', 'T'});
      platform().CloseFile(file);
    });
  }
  int Create(std::string_view name) {
    return Outcome([&] {
      TextFile file;
      platform().CreateText(file, name);
      platform().WriteText(file, "made");
      platform().CloseText(file);
    });
  }
  std::vector<std::string> Outside() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "outside")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDir dir;
  std::unique_ptr<FakePlatform> run;
};

TEST_F(HostileTreeTest, ALinkIsFollowedOnlyWhenItsOwnerIsRootOrOwnsWhatItLeadsTo) {
  const struct {
    std::string_view label;
    std::function<void()> plant;
    std::string_view name;
    int open;
    int create;
    bool found;  // by the probe
  } cases[] = {
      {"the user's link to root's file",
       [&] { Link(dir / "outside/SHADOW", "c/FD/LASTCALL.FD", kUser); }, "C:\\FD\\lastcall.fd", 5,
       5, false},
      {"the user's relative link out of the tree",
       [&] { Link("../../outside/SHADOW", "c/FD/LASTCALL.FD", kUser); }, "C:\\FD\\lastcall.fd", 5,
       5, false},
      {"the user's folder link to root's folder",
       [&] {
         fs::remove_all(dir / "c/FD");
         Link(dir / "outside", "c/FD", kUser);
       },
       "C:\\FD\\SHADOW", 5, 5, false},
      {"a new file behind the user's folder link",
       [&] { Link(dir / "outside", "c/FD/SUB", kUser); }, "C:\\FD\\SUB\\NEW.LOG", 5, 5, false},
      {"the user's dangling link", [&] { Link(dir / "outside/NEW", "c/FD/INBOUND.HIS", kUser); },
       "C:\\FD\\inbound.his", 2, 5, false},
      {"root's dangling link", [&] { Link(dir / "outside/NEW", "c/FD/INBOUND.HIS", kRoot); },
       "C:\\FD\\inbound.his", 2, 5, false},
      {"root's link to the user's link to root's file",
       [&] {
         Link(dir / "outside/SHADOW", "c/OWN/HOP", kUser);
         Link(dir / "c/OWN/HOP", "c/FD/LASTCALL.FD", kRoot);
       },
       "C:\\FD\\lastcall.fd", 5, 5, false},
      {"a loop of links",
       [&] {
         Link(dir / "c/OWN/B", "c/OWN/A", kUser);
         Link(dir / "c/OWN/A", "c/OWN/B", kUser);
       },
       "C:\\OWN\\A", 3, 3, false},
  };
  for (const auto& c : cases) {
    SetUp();
    c.plant();
    EXPECT_EQ(platform().GetAttributes(c.name) != 0, c.found) << c.label;
    EXPECT_EQ(platform().FindFirstEntry(c.name, 63), c.found) << c.label;
    EXPECT_EQ(Open(c.name), c.open) << c.label;
    EXPECT_EQ(Create(c.name), c.create) << c.label;
    EXPECT_EQ(ReadBytes(dir / "outside/SHADOW"), Bytes(kSecret)) << c.label;
    EXPECT_EQ(Outside(), std::vector<std::string>{"SHADOW"}) << c.label;
    fs::remove_all(dir.path() / "c");
  }
}

TEST_F(HostileTreeTest, LinksThatTheirOwnersAnswerForAreFollowed) {
  Link(dir / "c/OWN/FILE", "c/FD/LOG", kUser);
  WriteBytes(dir / "outside/ROOTS", "root's");
  Link(dir / "outside/ROOTS", "c/FD/ROOTS", kRoot);
  Link(dir / "c/OWN", "c/FD/OWNDIR", kUser);
  EXPECT_EQ(platform().GetAttributes("C:\\FD\\log"), kArchive);
  EXPECT_EQ(Open("C:\\FD\\log"), 0);
  EXPECT_EQ(ReadBytes(dir / "c/OWN/FILE"), (std::vector<uint8_t>{'W', 'R', 'I', 'T'}));
  EXPECT_EQ(Open("C:\\FD\\roots"), 0);
  EXPECT_EQ(ReadBytes(dir / "outside/ROOTS"), Bytes("WRIT's"));
  // A file made in a folder reached through a link that may be followed.
  EXPECT_EQ(Create("C:\\FD\\OWNDIR\\NEW.LOG"), 0);
  EXPECT_EQ(ReadBytes(dir / "c/OWN/NEW.LOG"), (std::vector<uint8_t>{'m', 'a', 'd', 'e'}));
}

TEST_F(HostileTreeTest, TheDriveFolderItselfIsTakenAsGiven) {
  fs::create_symlink(dir / "c", dir / "drive");
  Own(dir / "drive", kUser);
  platform().SetVariable("KOTIX_DRIVE_C", (dir / "drive").string());
  EXPECT_EQ(Open("C:\\FD\\lastcall.fd"), 0);
}

TEST_F(HostileTreeTest, ADotDotAboveTheDriveIsAMissingWay) {
  fs::create_directories(dir / "work");
  platform().SetBaseDirectory(dir / "work");
  const struct {
    std::string name;
    int open;
  } cases[] = {
      {"C:\\..\\outside\\SHADOW", 3},
      {"C:..\\outside\\SHADOW", 3},
      {"C:\\FD\\..\\..\\outside\\SHADOW", 3},
      {"C:\\FD\\..\\FD\\LASTCALL.FD", 0},
      {"C:\\FD\\.\\LASTCALL.FD", 0},
      {"\\..\\" + (dir / "c/FD/LASTCALL.FD").relative_path().string(), 3},
      // The working directory is the sysop's: its parent is his too.
      {"..\\c\\FD\\LASTCALL.FD", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Open(c.name), c.open) << c.name;
    EXPECT_EQ(platform().FindFirstEntry(c.name, 63), c.open == 0) << c.name;
  }
  EXPECT_EQ(platform().GetAttributes("C:\\.."), 0);
  EXPECT_EQ(platform().GetAttributes("C:\\FD\\.."), kDirectory);
  EXPECT_EQ(ReadBytes(dir / "outside/SHADOW"), Bytes(kSecret));
}

TEST_F(HostileTreeTest, TheProbeAndTheOpenReachTheSameEntryPastALinkThatLeadsNowhere) {
  WriteBytes(dir / "c/FD/FD.LOG", "old\r\n");
  for (const fs::path& target : {dir / "c/FD/GONE", dir / "outside/SHADOW"}) {
    Link(target, "c/FD/fd.log", kUser);
    EXPECT_TRUE(platform().FindFirstEntry("C:\\FD\\fd.log", 0)) << target;
    EXPECT_EQ(Outcome([&] {
                TextFile log;
                platform().AppendText(log, "C:\\FD\\fd.log");
                platform().WriteText(log, "new\r\n");
                platform().CloseText(log);
              }),
              0)
        << target;
  }
  EXPECT_EQ(ReadBytes(dir / "c/FD/FD.LOG"), Bytes("old\r\nnew\r\nnew\r\n"));
  EXPECT_FALSE(fs::exists(dir / "c/FD/GONE"));
}

TEST_F(HostileTreeTest, AHardLinkToAnotherUsersFileCountsOnlyInAFolderOfRootOrOfThatUser) {
  fs::remove(dir / "c/FD/LASTCALL.FD");
  fs::create_hard_link(dir / "outside/SHADOW", dir / "c/FD/LASTCALL.FD");
  EXPECT_EQ(Open("C:\\FD\\lastcall.fd"), 5);
  EXPECT_EQ(ReadBytes(dir / "outside/SHADOW"), Bytes(kSecret));
  // The user's own file under a second name, and root's in root's folder.
  fs::create_hard_link(dir / "c/OWN/FILE", dir / "c/FD/OWN.FD");
  EXPECT_EQ(Open("C:\\FD\\own.fd"), 0);
  fs::create_hard_link(dir / "outside/SHADOW", dir / "outside/SECOND");
  platform().SetVariable("KOTIX_DRIVE_D", (dir / "outside").string());
  EXPECT_EQ(Open("D:\\SECOND"), 0);
}

// Descriptors run out at every step of a name in turn, the listing of a folder
// for the case matching included: never a wrong answer, only 4.
TEST(NamesOutOfDescriptors, EveryStepStopsWith4) {
  TempDir dir;
  fs::create_directories(dir / "c/Fd");
  WriteBytes(dir / "c/Fd/LastCall.Fd", std::string(84, 'l'));
  FakePlatform platform(DosBuild());
  platform.SetVariable("KOTIX_DRIVE_C", (dir / "c").string());
  RecordFile file;
  auto open = [&] { platform.OpenRecordFile(file, "C:\\fd\\lastcall.fd", 84); };
  ASSERT_EQ(platform.Run([&] {
    open();
    platform.ExitProcess(0);
  }),
            0);
  platform.CloseFile(file);
  const int next = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(next, 0);
  ::close(next);
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  std::vector<int> outcomes;
  std::vector<uint8_t> probes;
  for (int spare = 0; spare <= 4; ++spare) {
    // A run of its own each time: no listing is known yet.
    FakePlatform run(DosBuild());
    run.SetVariable("KOTIX_DRIVE_C", (dir / "c").string());
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(next + spare);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    outcomes.push_back(run.Run([&] {
      RecordFile other;
      run.OpenRecordFile(other, "C:\\fd\\lastcall.fd", 84);
      run.ExitProcess(0);
    }));
    probes.push_back(static_cast<uint8_t>(
        run.Run([&] { run.ExitProcess(run.FindFirstEntry("C:\\fd\\lastcall.fd", 0) ? 0 : 1); })));
    ::setrlimit(RLIMIT_NOFILE, &saved);
  }
  // Too few descriptors give 4 and nothing else, until there are enough.
  ASSERT_EQ(outcomes.front(), 4);
  ASSERT_EQ(outcomes.back(), 0);
  for (size_t i = 1; i < outcomes.size(); ++i) {
    EXPECT_TRUE(outcomes[i] == 4 || outcomes[i] == 0) << i;
    if (outcomes[i - 1] == 0) {
      EXPECT_EQ(outcomes[i], 0) << i;
    }
  }
  // The probe either finds the file or stops with 4: it never says "missing".
  EXPECT_EQ(probes.front(), 4);
  for (size_t i = 0; i < probes.size(); ++i) {
    EXPECT_TRUE(probes[i] == 4 || probes[i] == 0) << i;
    if (outcomes[i] == 0) {
      EXPECT_EQ(probes[i], 0) << i;
    }
  }
}

}  // namespace
}  // namespace kotix
