// Start-up: the banner, the environment check, the settings probe and the
// dispatch on the first word of the command line.
#include "driver/startup.h"

#include <gtest/gtest.h>

#include "support/bbs_tree.h"

namespace kotix {
namespace {

using testing::BbsTree;
using testing::FakePlatform;
using testing::TempDir;

// The cast makes the conversion explicit, as 196 does not fit a char where char is signed.
const std::string kRule(80, static_cast<char>(196));
// What the help screen shows from row 7 on, shared by the banner, dispatch and option tests.
const std::vector<std::string> kHelpRows = {
    "parameters accepted...", "", "config  edit your config", "help    shows this screen"};

TEST(BannerTest, FillsRowsOneToSixInItsColours) {
  // The builds are told apart by address below, so DosBuild() has to return the same object on
  // every call.
  for (const BuildTraits* build : {&DosBuild(), &Os2Build()}) {
    BbsTree tree(*build);
    EXPECT_EQ(tree.RunProgram("help"), 0);
    const FakePlatform& platform = tree.platform();
    std::vector<std::string> rows = platform.Rows();
    // Guards the fixed indexes below, which go up to rows[6].
    ASSERT_GE(rows.size(), 7u);
    // The vector counts from 0 but the screen from 1, so rows[3] is screen row 4.
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "KOTIX 2.1 - Telegard to Frontdoor import utility");
    // The text of this row is left open; it only has to be there.
    EXPECT_FALSE(rows[2].empty());
    EXPECT_EQ(rows[3], build == &DosBuild() ? "DOS 16-bit version" : "OS/2 32-bit version");
    EXPECT_EQ(rows[4], kRule);
    EXPECT_EQ(rows[5], "");
    EXPECT_EQ(rows[6], kHelpRows[0]);  // the first output after the banner
    EXPECT_EQ(platform.CellAt(1, 2).foreground, 11);
    EXPECT_EQ(platform.CellAt(1, 3).foreground, 3);
    EXPECT_EQ(platform.CellAt(1, 4).foreground, 7);
    // Column 80 is the last character of the rule, so the colour must hold to its end.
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
  // Equal sizes let one index serve both vectors in the loop.
  ASSERT_EQ(a.size(), b.size());
  for (size_t row = 0; row < a.size(); ++row) {
    // Index 3 is screen row 4, the build line. It is skipped here and must differ in the check
    // after the loop.
    if (row != 3) {
      EXPECT_EQ(a[row], b[row]) << "row " << row + 1;
    }
  }
  EXPECT_NE(a[3], b[3]);
}

TEST(CheckEnvironmentTest, RefusesWithoutTelegardOrFrontdoor) {
  // With both variables missing only the Telegard message is expected, so that variable is checked
  // first and the first failure ends the run.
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
    // The word is "help", yet the refusal is expected: the environment is checked before the
    // command line is acted on. NewRun hands over the platform before the program runs, so the
    // variables can still be changed.
    FakePlatform& platform = tree.NewRun("help");
    // An empty value must count as not set.
    platform.SetVariable("TELEGARD", c.telegard ? "C:\\TG" : "");
    platform.SetVariable("FD", c.fd ? "C:\\FD" : "");
    EXPECT_EQ(platform.Run([&] { RunProgram(platform); }), 1);
    EXPECT_EQ(platform.RowsFrom(7), c.rows);
    // "The " takes columns 1 to 4, so column 5 is the first letter of the name in either message.
    EXPECT_EQ(platform.CellAt(5, 7).foreground, 15);  // "Telegard" / "Frontdoor" in white
  }
}

TEST(CheckEnvironmentTest, NamesAreLookedUpAsEachBuildDoes) {
  for (const BuildTraits* build : {&DosBuild(), &Os2Build()}) {
    BbsTree tree(*build);
    FakePlatform& platform = tree.NewRun("help");
    // The upper-case name has to go first, or both builds would find it and the lower-case one
    // would prove nothing.
    platform.UnsetVariable("TELEGARD");
    platform.SetVariable("telegard", "C:\\TG");
    int code = platform.Run([&] { RunProgram(platform); });
    // The DOS build matches the upper-cased name exactly; OS/2 matches any case.
    EXPECT_EQ(code, build == &DosBuild() ? 1 : 0);
  }
}

TEST(DispatchTest, TheFirstWordChoosesInAnyCase) {
  // Leading blanks are skipped and a space or a tab ends the word, so "  help\tx" is help.
  // "helpme" and "/help" are other words, and an unknown or empty word leads to the import.
  const struct {
    std::string commandLine;
    bool help;
  } cases[] = {
      {"help", true},    {"HELP", true},   {"Help", true}, {"help me", true}, {"  help\tx", true},
      {"helpme", false}, {"/help", false}, {"", false},    {"import", false},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    EXPECT_EQ(tree.RunProgram(c.commandLine), 0) << c.commandLine;
    std::vector<std::string> rows = tree.platform().RowsFrom(7);
    if (c.help) {
      EXPECT_EQ(rows, kHelpRows) << c.commandLine;
    } else {
      ASSERT_FALSE(rows.empty());
      // The first line of an import, which shows that the word did not lead to the help screen.
      EXPECT_EQ(rows[0], "Reading KOTIX data file...done") << c.commandLine;
    }
  }
}

// The DOS build keeps the quotes as part of the word, so it matches nothing and the import runs.
// The OS/2 build strips them and finds help.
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
  // The editor's end is a refusal where an import was asked for: no call was
  // entered, and standard error says so.
  const struct {
    std::string word;
    int code;
  } cases[] = {{"help", 0}, {"config", 0}, {"", 1}, {"import", 1}};
  for (const auto& c : cases) {
    BbsTree tree;
    // The tree comes with a settings file, so it is removed before the program starts.
    std::filesystem::remove(tree.Settings());
    EXPECT_EQ(tree.RunProgram(c.word), c.code) << c.word;
    // The editor's menu stands at row 7, where the help screen or the import would otherwise
    // begin.
    EXPECT_EQ(tree.platform().Row(7), "(a) Add User to Frontdoor Last Call: Yes") << c.word;
    // The file is there again, written at its full length even though no key was pressed.
    EXPECT_EQ(std::filesystem::file_size(tree.Settings()), 247u) << c.word;
    const std::string expected =
        c.code == 0 ? ""
                    : "kotix: kotix.dat (" + tree.Settings().string() +
                          ") was missing: it was created with default settings and the settings "
                          "editor ran; no call was entered, the next run will import\n";
    EXPECT_EQ(tree.platform().StandardError(), expected) << c.word;
  }
}

TEST(DispatchTest, TheEditorInPlaceOfAnImportEndsAsARefusalByEveryWayOut) {
  // q, the end of the input at the menu, and the end of the input in a field.
  for (std::string keys : {"q", "", "e"}) {
    BbsTree tree;
    std::filesystem::remove(tree.Settings());
    // No word is given, so each of these runs was meant to be an import.
    FakePlatform& platform = tree.NewRun();
    platform.TypeKeys(keys);
    EXPECT_EQ(platform.Run([&] { RunProgram(platform); }), 1) << keys;
    // Only the phrase is looked for; the test above compares the whole message.
    EXPECT_NE(platform.StandardError().find("no call was entered"), std::string::npos) << keys;
  }
}

TEST(OptionWordTest, NeedNeitherEnvironmentNorSettingsAndTouchNoFile) {
  const std::string version = "kotix 2.1.0 (DOS 16-bit version)\n";
  const std::string usage =
      "Usage: kotix [config | help | --help | --version]\n"
      "Try 'kotix --help' for more information.\n";
  // Case counts for options, unlike for the words: "-V" prints the version while "-v" is refused
  // with 2. A lone "-" is an unknown option too, and words after "--help" are ignored.
  const struct {
    std::string commandLine;
    int code;
    bool helpScreen;
    std::string output;
    std::string errors;
  } cases[] = {
      {"--help", 0, true, "", ""},
      {"-h", 0, true, "", ""},
      {"-?", 0, true, "", ""},
      {"/?", 0, true, "", ""},
      {"--help config", 0, true, "", ""},
      {"--version", 0, false, version, ""},
      {"-V", 0, false, version, ""},
      {"-v", 2, false, "", "kotix: unknown option '-v'\n" + usage},
      {"-help", 2, false, "", "kotix: unknown option '-help'\n" + usage},
      {"--confg", 2, false, "", "kotix: unknown option '--confg'\n" + usage},
      {"-", 2, false, "", "kotix: unknown option '-'\n" + usage},
  };
  for (const BuildTraits* build : {&DosBuild(), &Os2Build()}) {
    for (const auto& c : cases) {
      // A bare platform on an empty folder, without the board that BbsTree sets up. Each case gets
      // a new one, so a file left by one cannot hide in the next.
      TempDir empty;
      FakePlatform platform(*build);
      platform.SetBaseDirectory(empty.path());
      platform.SetCommandLine(c.commandLine);
      EXPECT_EQ(platform.Run([&] { RunProgram(platform); }), c.code) << c.commandLine;
      if (c.helpScreen) {
        EXPECT_EQ(platform.Row(2), "KOTIX 2.1 - Telegard to Frontdoor import utility");
        EXPECT_EQ(platform.RowsFrom(7), kHelpRows) << c.commandLine;
      } else {
        // The version and the refusals leave the screen empty, without even the banner; their text
        // goes to the standard streams.
        EXPECT_EQ(platform.Rows(), std::vector<std::string>{}) << c.commandLine;
      }
      std::string output = c.output;
      // The table holds the DOS text. Only the version cases have any output, so a non-empty one
      // is replaced as a whole for OS/2.
      if (build == &Os2Build() && !output.empty()) output = "kotix 2.1.0 (OS/2 32-bit version)\n";
      EXPECT_EQ(platform.StandardOutput(), output) << c.commandLine;
      EXPECT_EQ(platform.StandardError(), c.errors) << c.commandLine;
      EXPECT_TRUE(std::filesystem::is_empty(empty.path())) << c.commandLine;
    }
  }
}

TEST(CheckEnvironmentTest, TellsTheSysopWhichVariableToSet) {
  // Each pass empties one variable and leaves the other as the tree set it, so the message must
  // name the right one.
  for (const char* missing : {"TELEGARD", "FD"}) {
    BbsTree tree;
    FakePlatform& platform = tree.NewRun();
    platform.SetVariable(missing, "");
    EXPECT_EQ(platform.Run([&] { RunProgram(platform); }), 1);
    const std::string expected =
        std::string("kotix: ") + missing + " is unset or empty: set it to " +
        (missing == std::string("FD") ? "Frontdoor's" : "Telegard's") +
        " folder as a DOS name, as the board's AUTOEXEC.BAT does (for example " + missing +
        (missing == std::string("FD") ? "='C:\\FD')\n" : "='C:\\TG')\n");
    EXPECT_EQ(platform.StandardError(), expected);
    EXPECT_EQ(platform.StandardOutput(), "");
  }
}

}  // namespace
}  // namespace kotix
