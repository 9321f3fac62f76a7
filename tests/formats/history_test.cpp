// The history step: the record appended to inbound.his, byte for byte.
#include "formats/history.h"

#include <gtest/gtest.h>

#include "driver/startup.h"
#include "support/bbs_tree.h"

namespace kotix {
namespace {

using testing::BbsTree;
using testing::Bytes;
using testing::CallerBytes;
using testing::Concat;
using testing::kReadOnlyFile;
using testing::kWritableFile;
using testing::PutLittle;
using testing::PutText;
using testing::ReadBytes;
using testing::WriteBytes;

struct Fields {
  uint16_t year, month, day, hour, minute, second;
  std::string_view user;
  std::string_view from;
  uint16_t online;
  uint32_t value1 = 0x11223344;
  uint32_t value2 = 0x55667788;
};

// A history record as its byte table gives it, over `base` for the string tails.
Bytes HistoryBytes(const Fields& f, Bytes base = Bytes(102, 0)) {
  Bytes bytes = std::move(base);
  const uint16_t calendar[] = {f.year, f.month, f.day, f.hour, f.minute, f.second};
  for (int i = 0; i < 6; ++i) PutLittle(bytes, 2 * i, calendar[i], 2);
  for (size_t at = 12; at < 20; ++at) bytes[at] = 0;
  PutText(bytes, 20, f.user);
  PutText(bytes, 51, f.from);
  bytes[89] = 1;
  PutLittle(bytes, 90, f.online, 2);
  PutLittle(bytes, 92, f.value1, 4);
  PutLittle(bytes, 96, f.value2, 4);
  PutLittle(bytes, 100, 0, 2);
  return bytes;
}

// 2026-12-22 09:00:00 UTC; the call lasts 754 seconds.
constexpr int32_t kLogon = 1797930000;
const Fields kCall{2026, 12, 22, 9, 12, 34, "USER: Night Owl", "Springfield", 754};

TEST(HistoryTest, AnEmptyFileGetsTheCallAsRecordZeroWithZeroTails) {
  BbsTree tree;
  EXPECT_EQ(tree.RunProgram(), 0);
  EXPECT_EQ(ReadBytes(tree.History()), HistoryBytes(kCall));
  EXPECT_EQ(tree.platform().Row(12), "Reading Frontdoor history data files...done");
  EXPECT_EQ(tree.platform().Row(13), "Adding Night Owl #1 into fd history...done");
}

TEST(HistoryTest, TheNewRecordKeepsTheStringTailsOfTheLastOne) {
  BbsTree tree;
  Bytes first(102, 0x11), second(102, 0x22), third(102, 0x33);
  PutText(third, 20, "USER: A Much Longer Name Here");
  PutText(third, 51, "A place with a very long name!");
  WriteBytes(tree.History(), Concat({first, second, third}));
  EXPECT_EQ(tree.RunProgram(), 0);
  EXPECT_EQ(ReadBytes(tree.History()), Concat({first, second, third, HistoryBytes(kCall, third)}));
}

TEST(HistoryTest, TheCallIsDatedByItsEndAndTimedModulo65536) {
  const struct {
    int32_t logon;
    int32_t logoff;
    Fields fields;
  } cases[] = {
      // 2026-12-21 23:50:00 to 2026-12-22 00:10:00: dated the 22nd.
      {1797897000, 1797898200, {2026, 12, 22, 0, 10, 0, "", "", 1200}},
      {kLogon, kLogon + 65600, {2026, 12, 23, 3, 13, 20, "", "", 64}},
      {kLogon, kLogon - 10, {2026, 12, 22, 8, 59, 50, "", "", 65526}},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    WriteBytes(tree.Callers(), CallerBytes({.logon = c.logon, .logoff = c.logoff}));
    EXPECT_EQ(tree.RunProgram(), 0);
    Fields expected = c.fields;
    expected.user = kCall.user;
    expected.from = kCall.from;
    EXPECT_EQ(ReadBytes(tree.History()), HistoryBytes(expected));
  }
}

TEST(HistoryTest, AMissingFileIsCreatedAsFrontdoorStartsOne) {
  BbsTree tree;
  std::filesystem::remove(tree.History());
  testing::FakePlatform& platform = tree.NewRun();
  platform.SetUnixTime(1797948000);  // 2026-12-22 14:00:00 UTC, when the file is made
  EXPECT_EQ(platform.Run([&] { RunProgram(platform); }), 0);
  Bytes created(102, 0);
  const uint16_t calendar[] = {2026, 12, 22, 14, 0, 0};
  for (int i = 0; i < 6; ++i) PutLittle(created, 2 * i, calendar[i], 2);
  EXPECT_EQ(ReadBytes(tree.History()), Concat({created, HistoryBytes(kCall)}));
  EXPECT_EQ(platform.Row(12), "Reading Frontdoor history data files...not found!");
  EXPECT_EQ(platform.Row(13), "Adding Night Owl #1 into fd history...done");
  EXPECT_EQ(platform.Row(14), "Adding Night Owl #1 into frontdoor log file...done");
}

TEST(HistoryTest, ADamagedOrReadOnlyFileStopsTheRunWithNothingAppended) {
  const struct {
    std::string name;
    Bytes content;
    std::filesystem::perms mode;
    int number;
  } cases[] = {
      {"length not a multiple of 102", Bytes(2 * 102 + 5, 0x44), kWritableFile, 100},
      {"shorter than one record", Bytes(101, 0x44), kWritableFile, 100},
      {"read-only", Bytes(102, 0x44), kReadOnlyFile, 5},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    WriteBytes(tree.History(), c.content);
    std::filesystem::permissions(tree.History(), c.mode);
    Bytes log = ReadBytes(tree.Log());
    EXPECT_EQ(tree.RunProgram(), c.number) << c.name;
    EXPECT_EQ(ReadBytes(tree.History()), c.content) << c.name;
    EXPECT_EQ(ReadBytes(tree.Log()), log) << c.name;
    std::string row = tree.platform().Row(12);
    EXPECT_EQ(row.substr(0, 60), "Reading Frontdoor history data files...Runtime error " +
                                     std::string(c.number == 5 ? "005" : "100") + " at ")
        << c.name;
  }
}

}  // namespace
}  // namespace kotix
