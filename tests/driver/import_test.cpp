// The import run: its console lines, the scan of laston.dat, the choice of
// name, and how each failure ends the run.
#include "driver/import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "driver/startup.h"
#include "support/bbs_tree.h"

namespace kotix {
namespace {

using testing::BbsTree;
using testing::Bytes;
using testing::Caller;
using testing::CallerBytes;
using testing::Concat;
using testing::FakePlatform;
using testing::ReadBytes;
using testing::WriteBytes;

// 2026-12-22 09:00:00 UTC, the fake platform's today, and the same hour on
// other days.
constexpr int32_t kToday = 1797930000;
constexpr int32_t kDay = 86400;
constexpr int32_t kMidnight = kToday - 9 * 3600;  // today's first second

const std::vector<std::string> kReadingLines = {
    "Reading KOTIX data file...done",
    "Verifing KOTIX config file...done",
    "Reading Telegard data files...done",
    "Reading Frontdoor data files...done",
};

std::vector<std::string> WithReadingLines(std::vector<std::string> more) {
  std::vector<std::string> rows = kReadingLines;
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

TEST(ImportTest, AFullRunShowsOneLinePerStage) {
  BbsTree tree;
  EXPECT_EQ(tree.RunProgram(), 0);
  EXPECT_EQ(tree.platform().RowsFrom(7), WithReadingLines({
                                             "Adding Night Owl #1 into lastcall.fd...done",
                                             "Reading Frontdoor history data files...done",
                                             "Adding Night Owl #1 into fd history...done",
                                             "Adding Night Owl #1 into frontdoor log file...done",
                                         }));
  // "Verifing" in light grey, "KOTIX" in white, "done" in the colour before it.
  const FakePlatform& platform = tree.platform();
  EXPECT_EQ(platform.CellAt(1, 8).foreground, 7);
  EXPECT_EQ(platform.CellAt(10, 8).foreground, 15);
  EXPECT_EQ(platform.CellAt(30, 8).foreground, 7);
}

TEST(ImportTest, WithEverySwitchOffTheFilesAreOnlyRead) {
  BbsTree tree;
  tree.SetSwitches(0, 0, 0, 0);
  std::filesystem::remove(tree.Log());
  Bytes lastCall = ReadBytes(tree.LastCall());
  Bytes settings = ReadBytes(tree.Settings());
  EXPECT_EQ(tree.RunProgram(), 0);
  EXPECT_EQ(tree.platform().RowsFrom(7), kReadingLines);
  EXPECT_EQ(ReadBytes(tree.LastCall()), lastCall);
  EXPECT_EQ(ReadBytes(tree.History()), Bytes{});
  EXPECT_EQ(ReadBytes(tree.Settings()), settings);
  // The settings check creates a missing log, empty, whatever the switches say.
  EXPECT_EQ(ReadBytes(tree.Log()), Bytes{});
}

// `count` logon times, `first` and `second` by turns.
std::vector<int32_t> Alternating(int32_t first, int32_t second, size_t count) {
  std::vector<int32_t> logons;
  for (size_t i = 0; i < count; ++i) logons.push_back(i % 2 == 0 ? first : second);
  return logons;
}

TEST(ImportTest, CountsTodaysCallsByDayOfMonthAndImportsTheLastRecord) {
  const struct {
    std::vector<int32_t> logons;
    int number;
  } cases[] = {
      {{kToday}, 1},
      {{kToday, kToday - 2 * kDay, kToday - 5 * kDay}, 1},     // only the first is today
      {{kToday - 30 * kDay, kToday - 365 * kDay, kToday}, 3},  // 22 Nov 2026, 22 Dec 2025
      {{kToday - kDay, kToday + kDay}, 0},
      {Alternating(kToday, kToday - kDay, 4001), 2001},  // over three windows of read-ahead
      // The first and last second of today, and the seconds just outside it.
      {{kMidnight, kMidnight + kDay - 1, kMidnight + kDay, kMidnight - 1, kMidnight}, 3},
      // The ends of the Unix times a record can hold, between today's calls.
      {{kToday, std::numeric_limits<int32_t>::min(), kToday, std::numeric_limits<int32_t>::max(),
        kToday},
       3},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    std::vector<Bytes> records;
    for (size_t i = 0; i < c.logons.size(); ++i) {
      std::string handle = "Caller " + std::to_string(i);
      records.push_back(
          CallerBytes({.handle = handle,
                       .logon = c.logons[i],
                       // Wraps at the end of the range, as a 32-bit field does.
                       .logoff = static_cast<int32_t>(static_cast<uint32_t>(c.logons[i]) + 60u)}));
    }
    WriteBytes(tree.Callers(), Concat(records));
    tree.SetSwitches(1, 0, 0, 0);
    EXPECT_EQ(tree.RunProgram(), 0);
    std::string expected = "Adding Caller " + std::to_string(c.logons.size() - 1) + " #" +
                           std::to_string(c.number) + " into lastcall.fd...done";
    EXPECT_EQ(tree.platform().Row(11), expected);
  }
}

TEST(ImportTest, TheZoneShiftsTheDayOfALogon) {
  // 2026-12-21 20:00 UTC is the 22nd ten hours east of Greenwich.
  BbsTree tree;
  WriteBytes(tree.Callers(), CallerBytes({.logon = kToday - 13 * 3600, .logoff = kToday}));
  tree.SetSwitches(1, 0, 0, 0);
  FakePlatform& platform = tree.NewRun();
  platform.SetVariable("TZ", "est-10");
  EXPECT_EQ(platform.Run([&] { RunProgram(platform); }), 0);
  EXPECT_EQ(platform.Row(11), "Adding Night Owl #1 into lastcall.fd...done");
}

TEST(ImportTest, TheDosBuildCountsInSixteenBits) {
  for (const BuildTraits* build : {&DosBuild(), &Os2Build()}) {
    BbsTree tree(*build);
    Bytes record = CallerBytes({.logon = kToday, .logoff = kToday + 60});
    Bytes records;
    for (int i = 0; i < 32768; ++i) records.insert(records.end(), record.begin(), record.end());
    WriteBytes(tree.Callers(), records);
    tree.SetSwitches(1, 0, 0, 0);
    tree.RunProgram();
    EXPECT_EQ(tree.platform().Row(11), build == &DosBuild()
                                           ? "Adding Night Owl #-32768 into lastcall.fd...done"
                                           : "Adding Night Owl #32768 into lastcall.fd...done");
  }
}

TEST(ImportTest, TheNameIsTheHandleOrTheRealNameCutTo23) {
  const struct {
    uint8_t realNames;
    std::string_view realName;
    std::string_view handle;
    std::string shown;
  } cases[] = {
      {0, "John Smith", "Night Owl", "Night Owl"},
      {1, "John Smith", "Night Owl", "John Smith"},
      {7, "John Smith", "Night Owl", "John Smith"},  // any byte but 0 is true
      {1, "Johnathan Alexander Smithson-Jones", "x", "Johnathan Alexander Smi"},
      {0, "x", "", ""},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    WriteBytes(
        tree.Callers(),
        CallerBytes(
            {.realName = c.realName, .handle = c.handle, .logon = kToday, .logoff = kToday + 60}));
    tree.SetSwitches(1, 0, 0, c.realNames);
    tree.RunProgram();
    EXPECT_EQ(tree.platform().Row(11), "Adding " + c.shown + " #1 into lastcall.fd...done");
  }
}

TEST(ImportTest, ALengthByteBeyondItsFieldReadsNothingOutsideTheField) {
  BbsTree tree;
  Bytes record = CallerBytes({.handle = "Night Owl", .logon = kToday, .logoff = kToday + 60});
  record[41] = 255;  // the handle claims 255 characters: only its 36 count
  WriteBytes(tree.Callers(), record);
  tree.SetSwitches(1, 0, 0, 0);
  EXPECT_EQ(tree.RunProgram(), 0);
  std::string handle(record.begin() + 42, record.begin() + 42 + 23);
  EXPECT_EQ(tree.platform().Row(11), "Adding " + handle + " #1 into lastcall.fd...done");
}

TEST(ImportTest, TrailingBackslashesAreAddedInMemoryOnly) {
  for (std::string_view frontdoor : {"fd", "fd\\"}) {
    BbsTree tree;
    WriteBytes(tree.Settings(),
               testing::ConfigBytes(1, 1, 1, 0, "tg\\DATA\\", frontdoor, "fd\\FD.LOG"));
    Bytes settings = ReadBytes(tree.Settings());
    EXPECT_EQ(tree.RunProgram(), 0) << frontdoor;
    EXPECT_EQ(ReadBytes(tree.Settings()), settings);
    EXPECT_EQ(ReadBytes(tree.History()).size(), 102u);
  }
}

// Spells an entry anew, by way of another name: a host whose names ignore
// case may take a rename to the same name in other letters for no change.
void Respell(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::filesystem::path between = from.string() + ".respelt";
  std::filesystem::rename(from, between);
  std::filesystem::rename(between, to);
}

TEST(ImportTest, UpperCaseNamesAndDriveLettersReachTheSameFiles) {
  BbsTree tree;
  Respell(tree.Callers(), tree.Path("tg/DATA/LASTON.DAT"));
  Respell(tree.LastCall(), tree.Path("fd/LASTCALL.FD"));
  Respell(tree.History(), tree.Path("fd/INBOUND.HIS"));
  Respell(tree.Path("tg"), tree.Path("TG"));
  WriteBytes(tree.Settings(),
             testing::ConfigBytes(1, 1, 1, 0, "C:\\TG\\data", "C:\\fd", "c:\\FD\\fd.log"));
  FakePlatform& platform = tree.NewRun();
  platform.SetVariable("KOTIX_DRIVE_C", tree.Path("").string());
  EXPECT_EQ(platform.Run([&] { RunProgram(platform); }), 0);
  EXPECT_EQ(platform.RowsFrom(7).size(), 8u);
  EXPECT_EQ(ReadBytes(tree.Path("fd/INBOUND.HIS")).size(), 102u);
  // No second spelling made: the folder's entries, as the host spells them.
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(tree.Path("fd"))) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "inbound.his"), 0);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "INBOUND.HIS"), 1);
}

TEST(ImportTest, AMissingDirectoryIsReportedAndTheRunRefused) {
  const struct {
    std::string_view telegard;
    std::string_view frontdoor;
    std::string shown;
  } cases[] = {
      {"tg\\NOWHERE", "fd", "tg\\NOWHERE not found!"},
      {"tg\\NOWHERE", "nowhere", "tg\\NOWHERE not found!"},  // only the first is probed
      {"tg\\DATA", "fd\\FD.LOG", "fd\\FD.LOG not found!"},   // a file is no directory
  };
  for (const auto& c : cases) {
    BbsTree tree;
    WriteBytes(tree.Settings(),
               testing::ConfigBytes(1, 1, 1, 0, c.telegard, c.frontdoor, "fd\\NEW.LOG"));
    EXPECT_EQ(tree.RunProgram(), 1);
    EXPECT_EQ(tree.platform().RowsFrom(7),
              (std::vector<std::string>{"Reading KOTIX data file...done",
                                        "Verifing KOTIX config file...error!", "", c.shown}));
    EXPECT_FALSE(std::filesystem::exists(tree.Path("fd/NEW.LOG")));
  }
}

TEST(ImportTest, FileFailuresEndInTheErrorStop) {
  const struct {
    std::string name;
    std::function<void(BbsTree&)> damage;
    int number;
    std::vector<std::string> rows;
  } cases[] = {
      {"read-only lastcall.fd",
       [](BbsTree& tree) { std::filesystem::permissions(tree.LastCall(), testing::kReadOnlyFile); },
       5,
       {"Reading KOTIX data file...done", "Verifing KOTIX config file...done",
        "Runtime error 005 at 0001:0000."}},
      {"short settings",
       [](BbsTree& tree) { std::filesystem::resize_file(tree.Settings(), 246); },
       100,
       {"Reading KOTIX data file...Runtime error 100 at 0003:0000."}},
      {"missing laston.dat",
       [](BbsTree& tree) { std::filesystem::remove(tree.Callers()); },
       2,
       {"Reading KOTIX data file...done", "Verifing KOTIX config file...done",
        "Runtime error 002 at 0001:0000."}},
      {"missing lastcall.fd with its step off",
       [](BbsTree& tree) {
         std::filesystem::remove(tree.LastCall());
         tree.SetSwitches(0, 1, 1, 0);
       },
       2,
       {"Reading KOTIX data file...done", "Verifing KOTIX config file...done",
        "Runtime error 002 at 0001:0000."}},
      {"empty laston.dat",
       [](BbsTree& tree) { WriteBytes(tree.Callers(), Bytes{}); },
       100,
       {"Reading KOTIX data file...done", "Verifing KOTIX config file...done",
        "Reading Telegard data files...Runtime error 100 at 0003:0000."}},
      {"laston.dat of a record and a half",
       [](BbsTree& tree) {
         Bytes record = CallerBytes({.logon = kToday});
         Bytes data = Concat({record, record});
         data.resize(145 + 72);
         WriteBytes(tree.Callers(), data);
       },
       100,
       {"Reading KOTIX data file...done", "Verifing KOTIX config file...done",
        "Reading Telegard data files...Runtime error 100 at 0003:0001."}},
      {"empty lastcall.fd",
       [](BbsTree& tree) { WriteBytes(tree.LastCall(), Bytes{}); },
       100,
       {"Reading KOTIX data file...done", "Verifing KOTIX config file...done",
        "Reading Telegard data files...done",
        "Reading Frontdoor data files...Runtime error 100 at 0003:0000."}},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    c.damage(tree);
    Bytes history = ReadBytes(tree.History());
    EXPECT_EQ(tree.RunProgram(), c.number) << c.name;
    EXPECT_EQ(tree.platform().RowsFrom(7), c.rows) << c.name;
    EXPECT_EQ(ReadBytes(tree.History()), history) << c.name;
  }
}

TEST(ImportTest, EachStopTellsTheSysopOnStandardErrorWhichFileAndWhy) {
  // Settings on drive C:, which is the tree's folder unless a case says otherwise.
  auto onDrive = [](BbsTree& tree, std::string_view telegard, std::string_view log) {
    WriteBytes(tree.Settings(), testing::ConfigBytes(1, 1, 1, 0, telegard, "C:\\fd", log));
  };
  const struct {
    std::string name;
    std::function<void(BbsTree&)> damage;
    std::string drive;  // KOTIX_DRIVE_C; "unset" for none
    std::string line;   // with @ for the tree's folder
  } cases[] = {
      {"missing laston.dat", [](BbsTree& tree) { std::filesystem::remove(tree.Callers()); }, "@",
       "tg\\DATA\\laston.dat (@/tg/DATA/laston.dat): no such file (run-time error 2)"},
      {"read-only lastcall.fd",
       [](BbsTree& tree) { std::filesystem::permissions(tree.LastCall(), testing::kReadOnlyFile); },
       "@",
       "fd\\lastcall.fd (@/fd/lastcall.fd): access denied: it has the read-only attribute (its "
       "owner may not write it) (run-time error 5)"},
      {"short settings", [](BbsTree& tree) { std::filesystem::resize_file(tree.Settings(), 246); },
       "@",
       "kotix.dat (@/kotix.dat): read past the end of the file: it is empty or shorter than a "
       "whole record (run-time error 100)"},
      {"folder in place of lastcall.fd",
       [](BbsTree& tree) {
         std::filesystem::remove(tree.LastCall());
         std::filesystem::create_directory(tree.LastCall());
       },
       "@",
       "fd\\lastcall.fd (@/fd/lastcall.fd): access denied: it is a folder, not a file "
       "(run-time error 5)"},
      {"log in a missing folder",
       [&](BbsTree& tree) { onDrive(tree, "C:\\tg\\DATA", "C:\\fd\\NOWHERE\\FD.LOG"); }, "@",
       "C:\\fd\\NOWHERE\\FD.LOG (not reached: the folder C:\\fd\\NOWHERE, @/fd/NOWHERE, "
       "does not exist): no such folder (run-time error 3)"},
      {"log under a file",
       [&](BbsTree& tree) { onDrive(tree, "C:\\tg\\DATA", "C:\\fd\\FD.LOG\\FD.LOG"); }, "@",
       "C:\\fd\\FD.LOG\\FD.LOG (not reached: C:\\fd\\FD.LOG, @/fd/FD.LOG, is a file, not a "
       "folder): no such folder (run-time error 3)"},
      {"drive unset", [&](BbsTree& tree) { onDrive(tree, "C:\\tg\\DATA", "C:\\fd\\FD.LOG"); },
       "unset",
       "Telegard Data Path C:\\tg\\DATA (not reached: KOTIX_DRIVE_C is unset, so drive C: does "
       "not exist): no such folder; no call was entered (kotix config sets the path)"},
      {"drive empty", [&](BbsTree& tree) { onDrive(tree, "C:\\tg\\DATA", "C:\\fd\\FD.LOG"); }, "",
       "Telegard Data Path C:\\tg\\DATA (not reached: KOTIX_DRIVE_C is empty, so drive C: does "
       "not exist): no such folder; no call was entered (kotix config sets the path)"},
      {"drive folder missing",
       [&](BbsTree& tree) { onDrive(tree, "C:\\tg\\DATA", "C:\\fd\\FD.LOG"); }, "@/gone",
       "Telegard Data Path C:\\tg\\DATA (not reached: the folder @/gone that KOTIX_DRIVE_C "
       "names does not exist): no such folder; no call was entered (kotix config sets the path)"},
      {"folder on the way missing",
       [&](BbsTree& tree) { onDrive(tree, "C:\\TG2\\DATA", "C:\\fd\\FD.LOG"); }, "@",
       "Telegard Data Path C:\\TG2\\DATA (not reached: the folder C:\\TG2, @/TG2, does not "
       "exist): no such folder; no call was entered (kotix config sets the path)"},
      {"last folder missing",
       [&](BbsTree& tree) { onDrive(tree, "C:\\tg\\DATA2", "C:\\fd\\FD.LOG"); }, "@",
       "Telegard Data Path C:\\tg\\DATA2 (@/tg/DATA2): no such folder; no call was entered "
       "(kotix config sets the path)"},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    c.damage(tree);
    const std::string folder = tree.Path("").parent_path().string();
    auto withFolder = [&](std::string text) {
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder);
      return text;
    };
    FakePlatform& platform = tree.NewRun();
    if (c.drive == "unset") {
      platform.UnsetVariable("KOTIX_DRIVE_C");
    } else {
      platform.SetVariable("KOTIX_DRIVE_C", withFolder(c.drive));
    }
    EXPECT_NE(platform.Run([&] { RunProgram(platform); }), 0) << c.name;
    EXPECT_EQ(platform.StandardError(), "kotix: " + withFolder(c.line) + "\n") << c.name;
    EXPECT_EQ(platform.StandardOutput(), "") << c.name;
  }
}

TEST(ImportTest, AnUnknownZoneIsNamedOnceAndTheRunGoesOn) {
  BbsTree tree;
  FakePlatform& platform = tree.NewRun();
  platform.SetVariable("TZ", "Europe/Berlin");
  EXPECT_EQ(platform.Run([&] { RunProgram(platform); }), 0);
  const std::string errors = platform.StandardError();
  EXPECT_EQ(errors.rfind("kotix: warning: TZ=Europe/Berlin is not in the zone table", 0), 0u);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
  EXPECT_EQ(platform.Row(7), "Reading KOTIX data file...done");
}

TEST(ImportTest, TheOs2BuildReportsAnExceptionAndEndsWithOne) {
  BbsTree tree(Os2Build());
  std::filesystem::remove(tree.Callers());
  EXPECT_EQ(tree.RunProgram(), 1);
  std::vector<std::string> rows = tree.platform().RowsFrom(9);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "Exception EInOutError in module kotix at 00010000.");
  EXPECT_EQ(rows[1], "File not found.");
}

}  // namespace
}  // namespace kotix
