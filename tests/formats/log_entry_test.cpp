// The log step: the three lines appended to Frontdoor's log.
#include "formats/log_entry.h"

#include <gtest/gtest.h>

#include "support/bbs_tree.h"

namespace kotix {
namespace {

using testing::BbsTree;
using testing::Bytes;
using testing::Caller;
using testing::CallerBytes;
using testing::Concat;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr int32_t kLogon = 1797930000;

std::string LogText(const BbsTree& tree) {
  Bytes bytes = ReadBytes(tree.Log());
  return std::string(bytes.begin(), bytes.end());
}

TEST(LogEntryTest, TheEntryOfTheExample) {
  BbsTree tree;
  // Seven calls today, the last of them 754 seconds long.
  Bytes record = CallerBytes({.logon = kLogon, .logoff = kLogon + 754});
  WriteBytes(tree.Callers(), Concat(std::vector<Bytes>(7, record)));
  EXPECT_EQ(tree.RunProgram(), 0);
  EXPECT_EQ(LogText(tree),
            "old log\r\n"
            "\r\n"
            ">>> USER: Night Owl -> From: Springfield\r\n"
            ">>> Caller Number: 7 -> Online Time: 12 minutes\r\n");
  EXPECT_EQ(tree.platform().Row(14), "Adding Night Owl #7 into frontdoor log file...done");
}

TEST(LogEntryTest, OnlineMinutesAndNumbersAsCounted) {
  const struct {
    int32_t logon;
    int32_t length;
    std::string line3;
  } cases[] = {
      {kLogon, 59, ">>> Caller Number: 1 -> Online Time: 0 minutes"},
      {kLogon, 3599, ">>> Caller Number: 1 -> Online Time: 59 minutes"},
      {kLogon, 65600, ">>> Caller Number: 1 -> Online Time: 1 minutes"},
      {kLogon, -10, ">>> Caller Number: 1 -> Online Time: 1092 minutes"},
      {kLogon - 86400, 60, ">>> Caller Number: 0 -> Online Time: 1 minutes"},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    tree.SetSwitches(1, 0, 1, 0);  // the minutes do not need the history step
    WriteBytes(tree.Callers(), CallerBytes({.logon = c.logon, .logoff = c.logon + c.length}));
    EXPECT_EQ(tree.RunProgram(), 0);
    EXPECT_EQ(LogText(tree),
              "old log\r\n\r\n>>> USER: Night Owl -> From: Springfield\r\n" + c.line3 + "\r\n");
  }
}

TEST(LogEntryTest, TheEntryStartsWhereTheEndingCtrlZStood) {
  const struct {
    std::string before;
    std::string kept;
  } cases[] = {
      {"old log\r\n\x1A", "old log\r\n"},
      {"old\x1A log\r\n\x1A\x1A", "old"},  // the first Ctrl-Z among the last 128 bytes
      {"a\x1A" + std::string(200, 'b'), "a\x1A" + std::string(200, 'b')},  // too far back
  };
  for (const auto& c : cases) {
    BbsTree tree;
    WriteBytes(tree.Log(), c.before);
    EXPECT_EQ(tree.RunProgram(), 0);
    EXPECT_EQ(LogText(tree), c.kept +
                                 "\r\n>>> USER: Night Owl -> From: Springfield\r\n"
                                 ">>> Caller Number: 1 -> Online Time: 12 minutes\r\n");
  }
}

TEST(LogEntryTest, ControlBytesFromTheCallerAreWrittenAsQuestionMarks) {
  BbsTree tree;
  WriteBytes(
      tree.Callers(),
      CallerBytes(
          {.handle = "Evil\x1A\r\nOwl\x7F", .from = "", .logon = kLogon, .logoff = kLogon + 754}));
  EXPECT_EQ(tree.RunProgram(), 0);
  EXPECT_EQ(LogText(tree),
            "old log\r\n\r\n>>> USER: Evil???Owl? -> From: \r\n"
            ">>> Caller Number: 1 -> Online Time: 12 minutes\r\n");
  // The mailer's own records keep the bytes as they are.
  Bytes lastCall = ReadBytes(tree.LastCall());
  EXPECT_EQ(std::string(lastCall.begin() + 1, lastCall.begin() + 1 + 16), "USER: Evil\x1A\r\nOwl");
}

TEST(LogEntryTest, AMissingLogIsReportedAndTheRunRefused) {
  BbsTree tree;
  testing::FakePlatform& platform = tree.NewRun();
  ImportedCall call;
  call.DisplayName = "Night Owl";
  EXPECT_EQ(platform.Run([&] { AppendLogEntry(platform, call, "fd\\NONE.LOG"); }), 1);
  EXPECT_EQ(platform.Row(1), "Frontdoor log file not found!");
  EXPECT_FALSE(std::filesystem::exists(tree.Path("fd/NONE.LOG")));
  EXPECT_EQ(platform.StandardError(),
            "kotix: Log File and Path fd\\NONE.LOG (" +
                tree.Path("fd/NONE.LOG").make_preferred().string() +
                "): no such file, so the call was not entered into the log\n");
}

}  // namespace
}  // namespace kotix
