// The last-call step: record 0 of lastcall.fd byte for byte, and the test that
// keeps a repeated run from entering its call twice.
#include "formats/last_call.h"

#include <gtest/gtest.h>

#include "support/bbs_tree.h"

namespace kotix {
namespace {

using testing::BbsTree;
using testing::Bytes;
using testing::CallerBytes;
using testing::Concat;
using testing::LastCallBytes;
using testing::PutLittle;
using testing::PutText;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr int32_t kLogon = 1797930000;

struct TreeFiles {
  Bytes lastCall, history, log;
  bool operator==(const TreeFiles&) const = default;
};

TreeFiles Snapshot(const BbsTree& tree) {
  return {ReadBytes(tree.LastCall()), ReadBytes(tree.History()), ReadBytes(tree.Log())};
}

TEST(LastCallTest, RecordZeroIsReplacedAndItsStringTailsKept) {
  BbsTree tree;
  Bytes old = LastCallBytes("USER: Somebody Else Entirely!", "A very long place name, far away",
                            1797000000, 0xAB);
  Bytes second = LastCallBytes("USER: Other Node", "There", 5, 0x5A);
  WriteBytes(tree.LastCall(), Concat({old, second}));
  EXPECT_EQ(tree.RunProgram(), 0);

  Bytes expected = old;  // the tails stay as they were read
  PutText(expected, 0, "USER: Night Owl");
  PutText(expected, 31, "Springfield");
  for (size_t at = 72; at < 80; ++at) expected[at] = 0;
  PutLittle(expected, 80, kLogon, 4);
  EXPECT_EQ(ReadBytes(tree.LastCall()), Concat({expected, second}));
}

TEST(LastCallTest, ARepeatedRunFindsTheCallAlreadyAddedAndChangesNothing) {
  BbsTree tree;
  ASSERT_EQ(tree.RunProgram(), 0);
  TreeFiles after = Snapshot(tree);
  EXPECT_EQ(tree.RunProgram(), 0);
  EXPECT_EQ(tree.platform().Row(11), "Adding Night Owl #1 into lastcall.fd...already added!");
  EXPECT_EQ(tree.platform().Row(12), "");
  EXPECT_EQ(tree.platform().CellAt(41, 11).foreground, 15);
  EXPECT_EQ(Snapshot(tree), after);
}

TEST(LastCallTest, TheTestFoldsLettersAndNeedsTheSameLogon) {
  const struct {
    std::string stored;
    int32_t logon;
    bool added;
  } cases[] = {
      {"USER: Night Owl", kLogon, true},      {"user: NIGHT OWL", kLogon, true},
      {"USER: Night Owl", kLogon + 1, false}, {"USER: Night Owls", kLogon, false},
      {"USER:  Night Owl", kLogon, false},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    WriteBytes(tree.LastCall(), LastCallBytes(c.stored, "x", c.logon));
    TreeFiles before = Snapshot(tree);
    EXPECT_EQ(tree.RunProgram(), 0);
    EXPECT_EQ(Snapshot(tree) == before, c.added) << c.stored;
  }
}

TEST(LastCallTest, AStoredLengthBeyondThirtyNeverMatches) {
  BbsTree tree;
  Bytes stored = LastCallBytes("USER: Night Owl", "x", kLogon);
  stored[0] = 31;
  WriteBytes(tree.LastCall(), stored);
  EXPECT_EQ(tree.RunProgram(), 0);
  EXPECT_EQ(ReadBytes(tree.LastCall())[0], 15);
}

TEST(LastCallTest, SwitchingNamesOrTurningTheStepOffEntersTheCallAgain) {
  BbsTree tree;
  ASSERT_EQ(tree.RunProgram(), 0);
  tree.SetSwitches(1, 1, 1, 1);  // now under the real name
  EXPECT_EQ(tree.RunProgram(), 0);
  EXPECT_EQ(tree.platform().Row(11), "Adding John Smith #1 into lastcall.fd...done");
  EXPECT_EQ(ReadBytes(tree.History()).size(), 2 * 102u);

  tree.SetSwitches(0, 1, 1, 1);
  for (int run = 3; run <= 4; ++run) {
    EXPECT_EQ(tree.RunProgram(), 0);
    EXPECT_EQ(ReadBytes(tree.History()).size(), run * 102u);
  }
}

TEST(LastCallTest, AnEmptyNameGivesUserAlone) {
  BbsTree tree;
  WriteBytes(tree.Callers(), CallerBytes({.handle = "", .logon = kLogon, .logoff = kLogon}));
  EXPECT_EQ(tree.RunProgram(), 0);
  Bytes record = ReadBytes(tree.LastCall());
  EXPECT_EQ(std::string(record.begin(), record.begin() + 7), "\x06USER: ");
}

}  // namespace
}  // namespace kotix
