// The settings file: its defaults, the byte layout, saving in place and the
// check of its paths.
#include "config/settings.h"

#include <gtest/gtest.h>

#include <random>

#include "support/bbs_tree.h"

namespace kotix {
namespace {

using testing::BbsTree;
using testing::Bytes;
using testing::ConfigBytes;
using testing::FakePlatform;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

TEST(SettingsTest, ANewFileHoldsTheDefaultsFromTheEnvironment) {
  const struct {
    std::string telegard, fd;
    std::string telegardPath, fdPath, logPath;
  } cases[] = {
      {"/bbs/tg", "/bbs/fd", "/bbs/tg\\DATA", "/bbs/fd", "/bbs/fd\\FD.LOG"},
      {"C:\\TG", "C:\\FD\\", "C:\\TG\\DATA", "C:\\FD\\", "C:\\FD\\\\FD.LOG"},
      {std::string(77, 't'), std::string(75, 'f'), std::string(77, 't') + "\\DA",
       std::string(75, 'f'), std::string(75, 'f') + "\\FD.L"},
      {std::string(90, 't'), std::string(90, 'f'), std::string(80, 't'), std::string(80, 'f'),
       std::string(80, 'f')},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakePlatform platform;
    platform.SetBaseDirectory(dir.path());
    platform.SetVariable("TELEGARD", c.telegard);
    platform.SetVariable("FD", c.fd);
    ConfigRecord config;
    LoadOrCreateSettings(platform, config);
    EXPECT_EQ(ReadBytes(dir / "kotix.dat"),
              ConfigBytes(1, 1, 1, 0, c.telegardPath, c.fdPath, c.logPath));
    EXPECT_EQ(config.LogFilePath.Text(), c.logPath);
    EXPECT_EQ(platform.Rows(), std::vector<std::string>{});  // no message
  }
}

TEST(SettingsTest, EncodeWritesBackEveryByteThatDecodeRead) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::array<uint8_t, ConfigRecord::kSize> bytes;
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    EXPECT_EQ(ConfigRecord::Decode(bytes).Encode(), bytes);
  }
}

TEST(SettingsTest, SaveRewritesTheFirstRecordOnlyAndKeepsTheRest) {
  TempDir dir;
  FakePlatform platform;
  platform.SetBaseDirectory(dir.path());
  Bytes file = ConfigBytes(1, 0, 1, 0, "a", "b", "c");
  file.insert(file.end(), {9, 8, 7, 6, 5});
  WriteBytes(dir / "kotix.dat", file);
  ConfigRecord config;
  LoadOrCreateSettings(platform, config);  // an existing file is only read
  EXPECT_EQ(ReadBytes(dir / "kotix.dat"), file);
  config.AddToHistory = 1;
  config.FrontdoorPath.Assign("C:\\FD");
  SaveSettings(platform, config);
  Bytes expected = ConfigBytes(1, 1, 1, 0, "a", "C:\\FD", "c");
  expected.insert(expected.end(), {9, 8, 7, 6, 5});
  EXPECT_EQ(ReadBytes(dir / "kotix.dat"), expected);
}

TEST(SettingsTest, VerifyCreatesAMissingLogAndLeavesAnExistingOne) {
  for (bool present : {true, false}) {
    BbsTree tree;
    if (!present) std::filesystem::remove(tree.Log());
    tree.SetSwitches(1, 1, 0, 0);
    EXPECT_EQ(tree.RunProgram(), 0);
    EXPECT_EQ(tree.platform().Row(8), "Verifing KOTIX config file...done");
    Bytes log = ReadBytes(tree.Log());
    EXPECT_EQ(std::string(log.begin(), log.end()), present ? "old log\r\n" : "");
  }
}

TEST(SettingsTest, ALogThatCannotBeCreatedStopsBeforeDone) {
  BbsTree tree;
  WriteBytes(tree.Settings(), ConfigBytes(1, 1, 1, 0, "tg\\DATA", "fd", "fd\\NO\\FD.LOG"));
  EXPECT_EQ(tree.RunProgram(), 3);
  EXPECT_EQ(tree.platform().Row(8).substr(0, 43), "Verifing KOTIX config file...Runtime error ");
}

}  // namespace
}  // namespace kotix
