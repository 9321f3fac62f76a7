// The text, path and probe helpers.
#include "console/helpers.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace kotix {
namespace {

using testing::FakePlatform;
using testing::TempDir;
using testing::WriteBytes;

TEST(HelpersTest, TextHelpers) {
  EXPECT_EQ(AddBackslash("C:\\FD"), "C:\\FD\\");
  EXPECT_EQ(AddBackslash("C:\\FD\\"), "C:\\FD\\");
  EXPECT_EQ(AddBackslash(""), "\\");
  EXPECT_EQ(AddBackslash(std::string(255, 'a')), std::string(255, 'a'));

  EXPECT_EQ(Toggle(1), 0);
  EXPECT_EQ(Toggle(0), 1);
  EXPECT_EQ(Toggle(7), 0);
  EXPECT_EQ(YesNo(0), "No");
  EXPECT_EQ(YesNo(1), "Yes");
  EXPECT_EQ(YesNo(200), "Yes");

  EXPECT_EQ(RepeatChar(static_cast<char>(196), 80), std::string(80, static_cast<char>(196)));
  EXPECT_EQ(RepeatChar('x', 0), "");

  EXPECT_EQ(LowerCase("CONFIG"), "config");
  EXPECT_EQ(LowerCase("HeLp-Z@[\x8E\x99"), "help-z@[\x8E\x99");  // only A to Z change

  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-5), "-5");
  EXPECT_EQ(IntToText(32767), "32767");
  EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
}

class ProbeTest : public ::testing::TestWithParam<bool> {
 protected:
  ProbeTest() : platform(GetParam() ? Os2Build() : DosBuild()) {
    platform.SetBaseDirectory(dir.path());
    std::filesystem::create_directories(dir / "FD/sub");
    WriteBytes(dir / "FD/FD.LOG", std::string_view("x"));
  }
  bool Os2() const { return GetParam(); }
  TempDir dir;
  FakePlatform platform;
};

TEST_P(ProbeTest, DirectoryExists) {
  EXPECT_TRUE(DirectoryExists(platform, "FD"));
  EXPECT_TRUE(DirectoryExists(platform, "FD\\"));
  EXPECT_TRUE(DirectoryExists(platform, "fd\\SUB"));
  EXPECT_FALSE(DirectoryExists(platform, "FD\\FD.LOG"));
  EXPECT_FALSE(DirectoryExists(platform, "nothing"));
}

TEST_P(ProbeTest, FileExistsFollowsTheBuildsMask) {
  EXPECT_TRUE(FileExists(platform, "FD\\FD.LOG"));
  EXPECT_TRUE(FileExists(platform, "fd\\fd.log"));
  EXPECT_TRUE(FileExists(platform, "FD\\*.LOG"));
  EXPECT_TRUE(FileExists(platform, "FD\\F?.lo?"));
  EXPECT_FALSE(FileExists(platform, "FD\\*.his"));
  // A directory is any entry to the DOS build, and no file to the OS/2 build.
  EXPECT_EQ(FileExists(platform, "FD\\sub"), !Os2());
}

TEST_P(ProbeTest, LongPathsAreCutInTheDosBuildOnly) {
  // A directory whose full name is longer than 79 characters.
  std::string deep = "FD";
  while (deep.size() < 90) deep += "\\abcdefghi";  // the cut at 79 lands inside a name
  std::string host = deep;
  for (char& c : host) c = c == '\\' ? '/' : c;
  std::filesystem::create_directories(dir / host);
  EXPECT_EQ(DirectoryExists(platform, deep), Os2());
}

INSTANTIATE_TEST_SUITE_P(Builds, ProbeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Os2" : "Dos"; });

}  // namespace
}  // namespace kotix
