// The settings editor: the menu on the screen and what its keys leave in
// kotix.dat.
#include "config/editor.h"

#include <gtest/gtest.h>

#include "support/bbs_tree.h"

namespace kotix {
namespace {

using testing::Bytes;
using testing::ConfigBytes;
using testing::FakePlatform;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() { Prepare(platform, dir); }
  // A platform whose working folder is `folder`, with both variables set.
  static void Prepare(FakePlatform& run, const TempDir& folder) {
    run.SetBaseDirectory(folder.path());
    run.SetVariable("TELEGARD", "C:\\TG");
    run.SetVariable("FD", "C:\\FD");
  }
  // Runs the editor on the keys; returns its exit code.
  int Edit(std::string_view keys) {
    platform.TypeKeys(keys);
    return platform.Run([&] { EditSettings(platform); });
  }
  Bytes Settings() const { return ReadBytes(dir / "kotix.dat"); }

  TempDir dir;
  FakePlatform platform;
};

const Bytes kDefaults = ConfigBytes(1, 1, 1, 0, "C:\\TG\\DATA", "C:\\FD", "C:\\FD\\FD.LOG");

TEST_F(EditorTest, TheMenuSitsOnItsRows) {
  EXPECT_EQ(Edit("q"), 0);
  std::vector<std::string> rows = platform.Rows();
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 6, rows.end()),
            (std::vector<std::string>{
                "(a) Add User to Frontdoor Last Call: Yes",
                "(b) Add User to Frontdoor History: Yes",
                "(c) Add User to Frontdoor Log File: Yes",
                "(d) Use Real Names: No",
                "(e) Telegard Data Path: C:\\TG\\DATA",
                "(f) Frontdoor Path: C:\\FD",
                "(g) Log File and Path: C:\\FD\\FD.LOG",
                "",
                "(q) quit!!",
                "",
                "which one?",
            }));
  EXPECT_EQ(platform.CursorColumn(), 12);
  EXPECT_EQ(platform.CursorRow(), 17);
  EXPECT_EQ(platform.CellAt(1, 7).foreground, 3);    // (
  EXPECT_EQ(platform.CellAt(2, 7).foreground, 11);   // a
  EXPECT_EQ(platform.CellAt(5, 7).foreground, 7);    // the label
  EXPECT_EQ(platform.CellAt(38, 7).foreground, 15);  // the value
  EXPECT_EQ(Settings(), kDefaults);
}

TEST_F(EditorTest, EachToggleIsSavedAtOnce) {
  const struct {
    std::string keys;
    uint8_t lastCall, history, log, realNames;
  } cases[] = {
      {"a", 0, 1, 1, 0},
      {"aa", 1, 1, 1, 0},
      {"aaa", 0, 1, 1, 0},
      {"aaaa", 1, 1, 1, 0},
      {"A", 0, 1, 1, 0},
      {"bCd", 1, 0, 0, 1},
      {"Dd", 1, 1, 1, 0},
      // Digits, Escape, Enter and other letters only redraw.
      {"1\x1B\rxzH ", 1, 1, 1, 0},
      // F7 to F10 arrive as 0 and the scan codes 65 to 68: A to D.
      {std::string("\0\x41\0\x42\0\x43\0\x44", 8), 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    TempDir fresh;
    FakePlatform run;
    Prepare(run, fresh);
    run.TypeKeys(c.keys);
    EXPECT_EQ(run.Run([&] { EditSettings(run); }), 0);
    EXPECT_EQ(ReadBytes(fresh / "kotix.dat"),
              ConfigBytes(c.lastCall, c.history, c.log, c.realNames, "C:\\TG\\DATA", "C:\\FD",
                          "C:\\FD\\FD.LOG"))
        << c.keys;
  }
}

TEST_F(EditorTest, AStoredBooleanOtherThanOneShowsYesAndTogglesToZero) {
  WriteBytes(dir / "kotix.dat", ConfigBytes(7, 1, 1, 0, "a", "b", "c"));
  EXPECT_EQ(Edit("q"), 0);
  EXPECT_EQ(platform.Row(7), "(a) Add User to Frontdoor Last Call: Yes");
  EXPECT_EQ(Edit("a"), 0);
  EXPECT_EQ(Settings()[0], 0);
}

TEST_F(EditorTest, PathsAreStoredAsTypedAndKeepTheTailsOfLongerOnes) {
  EXPECT_EQ(Edit("e\r"), 0);  // an empty path, not the old one
  Bytes expected = kDefaults;
  expected[4] = 0;
  EXPECT_EQ(Settings(), expected);

  EXPECT_EQ(Edit("fD:\\MAILER\r"), 0);
  expected[85] = 9;
  std::copy_n("D:\\MAILER", 9, expected.begin() + 86);
  EXPECT_EQ(Settings(), expected);

  EXPECT_EQ(Edit("gX.LOG\t"), 0);  // Tab ends the field too
  expected[166] = 5;
  std::copy_n("X.LOG", 5, expected.begin() + 167);  // "\FD.LOG" of the old value stays behind
  EXPECT_EQ(Settings(), expected);
  Bytes stored = Settings();
  EXPECT_EQ(std::string(stored.begin() + 167, stored.begin() + 179), "X.LOG\\FD.LOG");
}

TEST_F(EditorTest, TheFieldsLieOnTheirRowsUpToColumn79) {
  const struct {
    char key;
    int row, column, width;
  } cases[] = {{'e', 11, 25, 55}, {'f', 12, 21, 59}, {'g', 13, 24, 56}};
  for (const auto& c : cases) {
    TempDir fresh;
    FakePlatform run;
    Prepare(run, fresh);
    run.TypeKey(static_cast<uint8_t>(c.key));
    run.TypeKeys("ab");  // then the input ends inside the field
    EXPECT_EQ(run.Run([&] { EditSettings(run); }), 0);
    std::string row = run.Row(c.row);
    ASSERT_EQ(row.size(), 79u) << c.key;
    EXPECT_EQ(row.substr(c.column - 1), "ab" + std::string(c.width - 2, '.')) << c.key;
    EXPECT_EQ(run.CellAt(c.column, c.row).foreground, 15);
    EXPECT_EQ(run.CellAt(c.column + 2, c.row).foreground, 0);
    EXPECT_EQ(run.CursorColumn(), c.column + 2);
    // The unfinished text is dropped: the setting keeps its value.
    EXPECT_EQ(ReadBytes(fresh / "kotix.dat"), kDefaults);
  }
}

TEST_F(EditorTest, ALongPathWrapsButTheFieldsStayOnTheirRows) {
  WriteBytes(dir / "kotix.dat", ConfigBytes(1, 1, 1, 0, std::string(80, 'T'), "b", "c"));
  EXPECT_EQ(Edit("fnew"), 0);
  EXPECT_EQ(platform.Row(11), "(e) Telegard Data Path: " + std::string(56, 'T'));
  // Row 12 held the rest of the path and "(f) ..." moved to row 13; the field
  // is drawn on row 12 all the same.
  EXPECT_EQ(platform.Row(12).substr(0, 24), std::string(20, 'T') + "new.");
  EXPECT_EQ(platform.Row(13), "(f) Frontdoor Path: b");
}

TEST_F(EditorTest, ExtendedKeysActAsTheirScanCodes) {
  // Home (0, 71) is a G: the field of line g. PgDn (0, 81) is a Q.
  EXPECT_EQ(Edit(std::string("\0\x47N.LOG\r\0\x51"
                             "a",
                             11)),
            0);
  EXPECT_EQ(platform.KeysLeft(), 1u);
  Bytes expected = kDefaults;
  expected[166] = 5;
  std::copy_n("N.LOG", 5, expected.begin() + 167);
  EXPECT_EQ(Settings(), expected);
}

TEST_F(EditorTest, QuitWritesNothingAndTheEndOfInputQuits) {
  WriteBytes(dir / "kotix.dat", kDefaults);
  std::filesystem::last_write_time(
      dir / "kotix.dat", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  auto before = std::filesystem::last_write_time(dir / "kotix.dat");
  EXPECT_EQ(Edit("q"), 0);
  EXPECT_EQ(Edit(""), 0);
  EXPECT_EQ(std::filesystem::last_write_time(dir / "kotix.dat"), before);
}

}  // namespace
}  // namespace kotix
