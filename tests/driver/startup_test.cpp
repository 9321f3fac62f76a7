// Start-up: the banner, the environment check, the settings probe and the
// dispatch on the first word of the command line.
#include "driver/startup.h"

#include <gtest/gtest.h>

#include "support/bbs_tree.h"

namespace kotix {
namespace {

using testing::BbsTree;
using testing::FakePlatform;

const std::string kRule(80, static_cast<char>(196));
const std::vector<std::string> kHelpRows = {
    "parameters accepted...", "", "config  edit your config", "help    shows this screen"};

TEST(BannerTest, FillsRowsOneToSixInItsColours) {
  for (const BuildTraits* build : {&DosBuild(), &Os2Build()}) {
    BbsTree tree(*build);
    EXPECT_EQ(tree.RunProgram("help"), 0);
    const FakePlatform& platform = tree.platform();
    std::vector<std::string> rows = platform.Rows();
    ASSERT_GE(rows.size(), 7u);
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "KOTIX 2.1 - Telegard to Frontdoor import utility");
    EXPECT_FALSE(rows[2].empty());
    EXPECT_EQ(rows[3], build == &DosBuild() ? "DOS 16-bit version" : "OS/2 32-bit version");
    EXPECT_EQ(rows[4], kRule);
    EXPECT_EQ(rows[5], "");
    EXPECT_EQ(rows[6], kHelpRows[0]);  // the first output after the banner
    EXPECT_EQ(platform.CellAt(1, 2).foreground, 11);
    EXPECT_EQ(platform.CellAt(1, 3).foreground, 3);
    EXPECT_EQ(platform.CellAt(1, 4).foreground, 7);
    EXPECT_EQ(platform.CellAt(80, 5).foreground, 8);
  }
}

TEST(BannerTest, OnlyTheBuildLineDiffersBetweenTheBuilds) {
  BbsTree dos(DosBuild());
  BbsTree os2(Os2Build());
  dos.RunProgram("help");
  os2.RunProgram("help");
  std::vector<std::string> a = dos.platform().Rows();
  std::vector<std::string> b = os2.platform().Rows();
  ASSERT_EQ(a.size(), b.size());
  for (size_t row = 0; row < a.size(); ++row) {
    if (row != 3) {
      EXPECT_EQ(a[row], b[row]) << "row " << row + 1;
    }
  }
  EXPECT_NE(a[3], b[3]);
}

TEST(CheckEnvironmentTest, RefusesWithoutTelegardOrFrontdoor) {
  const struct {
    bool telegard;
    bool fd;
    std::vector<std::string> rows;
  } cases[] = {
      {false,
       true,
       {"The Telegard environment variable must be set!", "", "SET TELEGARD=C:\\TGPATH"}},
      {false,
       false,
       {"The Telegard environment variable must be set!", "", "SET TELEGARD=C:\\TGPATH"}},
      {true, false, {"The Frontdoor environment variable must be set!", "", "SET FD=C:\\FDPATH"}},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    FakePlatform& platform = tree.NewRun("help");
    platform.SetVariable("TELEGARD", c.telegard ? "C:\\TG" : "");
    platform.SetVariable("FD", c.fd ? "C:\\FD" : "");
    EXPECT_EQ(platform.Run([&] { RunProgram(platform); }), 1);
    EXPECT_EQ(platform.RowsFrom(7), c.rows);
    EXPECT_EQ(platform.CellAt(5, 7).foreground, 15);  // "Telegard" / "Frontdoor" in white
  }
}

TEST(CheckEnvironmentTest, NamesAreLookedUpAsEachBuildDoes) {
  for (const BuildTraits* build : {&DosBuild(), &Os2Build()}) {
    BbsTree tree(*build);
    FakePlatform& platform = tree.NewRun("help");
    platform.UnsetVariable("TELEGARD");
    platform.SetVariable("telegard", "C:\\TG");
    int code = platform.Run([&] { RunProgram(platform); });
    // The DOS build matches the upper-cased name exactly; OS/2 matches any case.
    EXPECT_EQ(code, build == &DosBuild() ? 1 : 0);
  }
}

TEST(DispatchTest, TheFirstWordChoosesInAnyCase) {
  const struct {
    std::string commandLine;
    bool help;
  } cases[] = {
      {"help", true},    {"HELP", true},   {"Help", true}, {"help me", true}, {"  help\tx", true},
      {"helpme", false}, {"-help", false}, {"/?", false},  {"", false},       {"import", false},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    EXPECT_EQ(tree.RunProgram(c.commandLine), 0) << c.commandLine;
    std::vector<std::string> rows = tree.platform().RowsFrom(7);
    if (c.help) {
      EXPECT_EQ(rows, kHelpRows) << c.commandLine;
    } else {
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows[0], "Reading KOTIX data file...done") << c.commandLine;
    }
  }
}

TEST(DispatchTest, OnlyTheOs2BuildTakesAQuotedWord) {
  BbsTree dos(DosBuild());
  BbsTree os2(Os2Build());
  dos.RunProgram("\"help\"");
  os2.RunProgram("\"help\"");
  EXPECT_EQ(dos.platform().RowsFrom(7)[0], "Reading KOTIX data file...done");
  EXPECT_EQ(os2.platform().RowsFrom(7), kHelpRows);
}

TEST(DispatchTest, ConfigOpensTheEditor) {
  for (std::string word : {"config", "CONFIG", "Config"}) {
    BbsTree tree;
    EXPECT_EQ(tree.RunProgram(word), 0);  // no key comes: the editor ends
    EXPECT_EQ(tree.platform().Row(17), "which one?");
  }
}

TEST(DispatchTest, AMissingSettingsFileOpensTheEditorWhateverTheWord) {
  for (std::string word : {"help", "config", "", "import"}) {
    BbsTree tree;
    std::filesystem::remove(tree.Settings());
    EXPECT_EQ(tree.RunProgram(word), 0) << word;
    EXPECT_EQ(tree.platform().Row(7), "(a) Add User to Frontdoor Last Call: Yes") << word;
    EXPECT_EQ(std::filesystem::file_size(tree.Settings()), 247u) << word;
  }
}

}  // namespace
}  // namespace kotix
