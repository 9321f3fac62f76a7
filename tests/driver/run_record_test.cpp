// The record of a run under way: its bytes, and the import that finishes a run
// which was cut short.
#include "driver/run_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/bbs_tree.h"

namespace kotix {
namespace {

using testing::BbsTree;
using testing::Bytes;
using testing::Caller;
using testing::CallerBytes;
using testing::LastCallBytes;
using testing::PutLittle;
using testing::PutText;
using testing::ReadBytes;
using testing::WriteBytes;

// The byte-layout test and the read-back test both rest on these values, so a value changed here
// has to be changed there too. The longer numbers hold different bytes in each place, so a
// reversed byte order shows up in the encoding.
RunRecord Sample() {
  RunRecord record;
  record.AddToLastCall = 1;
  record.AddToHistory = 0;
  record.AddToLog = 1;
  const Bytes caller = CallerBytes({.logon = 1797930000, .logoff = 1797930754});
  // std::copy does not check the target's size, so Caller must have room for all of CallerBytes.
  // In the encoded record the block has the 145 bytes from 12 to 156, just before the name at 157.
  std::copy(caller.begin(), caller.end(), record.Caller.begin());
  record.DisplayName.Assign("Night Owl");
  record.CallerNumber = -2;
  record.LastCallBefore = 0xA1B2C3D4;
  record.History = {true, 0x0102030405, false};
  record.LogStart = 0x1122334455667788;
  return record;
}

// The 32-bit FNV-1a hash of the first count bytes, worked out here apart from the encoder. The xor
// comes before the multiplication; the other order gives a different hash. The unsigned product
// wraps modulo 2^32, and count must not exceed the size of bytes.
uint32_t Fnv1a(const Bytes& bytes, size_t count) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

TEST(RunRecordTest, EncodesEachFieldAtItsOffset) {
  Bytes expected(211, 0);
  std::string_view mark = "KOTIXRUN";
  std::copy(mark.begin(), mark.end(), expected.begin());
  expected[8] = 1;  // version
  expected[9] = 1;
  expected[10] = 0;
  expected[11] = 1;
  const Bytes caller = CallerBytes({.logon = 1797930000, .logoff = 1797930754});
  std::copy(caller.begin(), caller.end(), expected.begin() + 12);
  PutText(expected, 157, "Night Owl");
  // The caller number -2 as 32-bit two's complement.
  PutLittle(expected, 181, 0xFFFFFFFE, 4);
  PutLittle(expected, 185, 0xA1B2C3D4, 4);
  expected[189] = 1;  // the history step began on the file it read
  PutLittle(expected, 190, 0x0102030405, 8);
  expected[198] = 1;  // the log step began
  PutLittle(expected, 199, 0x1122334455667788, 8);
  // The check comes last because it covers bytes 0 to 206, which must already be final. Its own
  // four bytes, 207 to 210, complete the 211.
  PutLittle(expected, 207, Fnv1a(expected, 207), 4);

  const auto bytes = Sample().Encode();
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
}

TEST(RunRecordTest, ReadsBackWhatItWroteAndNothingThatWasChanged) {
  const auto bytes = Sample().Encode();
  const std::optional<RunRecord> back = RunRecord::Decode(bytes);
  // Stops the test on a refused record, since the lines below dereference the optional.
  ASSERT_TRUE(back.has_value());
  // Comparing the encodings covers every encoded field at once.
  EXPECT_EQ(back->Encode(), bytes);
  EXPECT_EQ(back->Call().DisplayName, "Night Owl");
  EXPECT_EQ(back->Call().CallerNumber, -2);
  EXPECT_EQ(back->Call().caller.LogoffTime, 1797930754);
  // Any one byte changed, the check included, and the record is not taken.
  for (size_t at = 0; at < bytes.size(); ++at) {
    auto changed = bytes;
    // The xor flips one bit, so the byte always differs: 0x4B becomes 0x6B. Each FNV-1a step maps
    // different hashes to different hashes, so one changed byte before 207 always gives another
    // check, and a change from 207 on spoils the stored one.
    changed[at] ^= 0x20;
    EXPECT_FALSE(RunRecord::Decode(changed).has_value()) << "byte " << at;
  }
}

std::filesystem::path RecordOf(BbsTree& tree) { return tree.Path("fd/kotix.run"); }

// A run stopped by a read-only inbound.his after its last-call step, then the
// cause mended.
void StopAtTheHistory(BbsTree& tree) {
  std::filesystem::permissions(tree.History(), testing::kReadOnlyFile);
  // The ASSERT macros need a function that returns void, so the tree is handed in by reference
  // rather than built and returned here.
  ASSERT_EQ(tree.RunProgram(), 5);
  ASSERT_TRUE(std::filesystem::exists(RecordOf(tree)));
  std::filesystem::permissions(tree.History(), testing::kWritableFile);
}

TEST(RunRecordTest, TheNextRunFinishesTheCallAndSaysSoInOneLine) {
  // An uninterrupted run in a tree of its own supplies the bytes that the stopped and finished run
  // must match.
  BbsTree reference;
  ASSERT_EQ(reference.RunProgram(), 0);
  BbsTree tree;
  StopAtTheHistory(tree);
  EXPECT_EQ(tree.RunProgram(), 0);
  // The banner takes rows 1 to 6. The earlier call is finished before the Telegard data is read,
  // so the import that follows finds the same call already added.
  EXPECT_EQ(tree.platform().RowsFrom(7),
            (std::vector<std::string>{
                "Reading KOTIX data file...done",
                "Verifing KOTIX config file...done",
                "Finishing an earlier run for Night Owl #1...done",
                "Reading Telegard data files...done",
                "Reading Frontdoor data files...done",
                "Adding Night Owl #1 into lastcall.fd...already added!",
            }));
  // Light grey, the name in white, the rest light grey again.
  const auto& platform = tree.platform();
  EXPECT_EQ(platform.CellAt(1, 9).foreground, 7);
  // CellAt takes the column, then the row. "Finishing an earlier run for " is 29 characters long,
  // so the name starts at column 30; column 40 is the "#" and column 45 the "d" of "done".
  EXPECT_EQ(platform.CellAt(30, 9).foreground, 15);
  EXPECT_EQ(platform.CellAt(40, 9).foreground, 7);
  EXPECT_EQ(platform.CellAt(45, 9).foreground, 7);
  for (const auto& file : {"fd/lastcall.fd", "fd/inbound.his", "fd/FD.LOG"}) {
    EXPECT_EQ(ReadBytes(tree.Path(file)), ReadBytes(reference.Path(file))) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(RecordOf(tree)));
}

TEST(RunRecordTest, ARecordZeroThatTheMailerWroteSinceStaysAndTheCallIsNotEnteredTwice) {
  BbsTree reference;
  ASSERT_EQ(reference.RunProgram(), 0);
  BbsTree tree;
  StopAtTheHistory(tree);
  const Bytes mailer = LastCallBytes("USER: Mailer Session", "2:123/456", 1797931000);
  // The stopped run had already done its last-call step, so this replaces its entry before the
  // next run starts.
  WriteBytes(tree.LastCall(), mailer);
  EXPECT_EQ(tree.RunProgram(), 0);
  EXPECT_EQ(tree.platform().RowsFrom(12),
            std::vector<std::string>{"Adding Night Owl #1 into lastcall.fd...already added!"});
  EXPECT_EQ(ReadBytes(tree.LastCall()), mailer);
  // Equality with a single whole run shows that the call went into the history once.
  EXPECT_EQ(ReadBytes(tree.History()), ReadBytes(reference.History()));
  EXPECT_EQ(ReadBytes(tree.Log()), ReadBytes(reference.Log()));
}

TEST(RunRecordTest, ARecordThatIsNotWholeIsDroppedAndTheRunIsAWholeOne) {
  BbsTree reference;
  ASSERT_EQ(reference.RunProgram(), 0);
  // An empty file, one too short, and one of the full 211 bytes that has a right first letter but
  // neither the mark nor a matching check.
  for (const Bytes& partial : {Bytes{}, Bytes(100, 0), Bytes(211, 0x4B)}) {
    BbsTree tree;
    WriteBytes(RecordOf(tree), partial);
    EXPECT_EQ(tree.RunProgram(), 0);
    // Matching rows also show that no line about finishing an earlier run was printed.
    EXPECT_EQ(tree.platform().RowsFrom(7), reference.platform().RowsFrom(7));
    EXPECT_EQ(ReadBytes(tree.History()), ReadBytes(reference.History()));
    EXPECT_FALSE(std::filesystem::exists(RecordOf(tree)));
  }
}

}  // namespace
}  // namespace kotix
