// The last-call record and the last-call step.
#include "formats/last_call.h"

#include "console/colour_writer.h"
#include "console/helpers.h"
#include "formats/bytes.h"
#include "platform/platform.h"

namespace kotix {
namespace {
// Each string takes a length byte plus its capacity, so FromText starts at 31 (1 + 30) and the
// words at 72 (31 + 41). Four words of 2 bytes lead to 80, and the 4-byte logon time ends the
// record at 84, which is kSize.
constexpr size_t kUserName = 0;
constexpr size_t kFromText = 31;
constexpr size_t kClearedWords = 72;
constexpr size_t kLogonTime = 80;
}  // namespace

LastCallRecord LastCallRecord::Decode(std::span<const uint8_t, kSize> bytes) {
  LastCallRecord record;
  record.UserName.Load(bytes.subspan(kUserName));
  record.FromText.Load(bytes.subspan(kFromText));
  for (size_t i = 0; i < record.ClearedWords.size(); ++i) {
    record.ClearedWords[i] = GetWord(bytes, kClearedWords + 2 * i);
  }
  // The casts here and in Encode keep the bit pattern, so a negative time survives a round trip.
  record.LogonTime = static_cast<int32_t>(GetLong(bytes, kLogonTime));
  return record;
}

std::array<uint8_t, LastCallRecord::kSize> LastCallRecord::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  UserName.Store(std::span(bytes).subspan(kUserName));
  FromText.Store(std::span(bytes).subspan(kFromText));
  for (size_t i = 0; i < ClearedWords.size(); ++i) {
    PutWord(bytes, kClearedWords + 2 * i, ClearedWords[i]);
  }
  PutLong(bytes, kLogonTime, static_cast<uint32_t>(LogonTime));
  return bytes;
}

bool AlreadyAdded(const LastCallRecord& lastCall, const ImportedCall& call) {
  // A stored length beyond the field's 30 characters can never be the name.
  if (lastCall.UserName.StoredLength() > ShortString<30>::kCapacity) return false;
  // EnterCall stores the name behind "USER: ", so the comparison puts the same prefix before the
  // display name, and lower-casing both sides makes case irrelevant. The logon time must match
  // too, so a later call by the same caller counts as new.
  return LowerCase(lastCall.UserName.Text()) == LowerCase("user: " + call.DisplayName) &&
         lastCall.LogonTime == call.caller.LogonTime;
}

void EnterCall(LastCallRecord& lastCall, const ImportedCall& call) {
  lastCall.UserName.Assign("USER: " + call.DisplayName);
  lastCall.FromText.Assign(call.caller.FromText.Text());
  lastCall.ClearedWords.fill(0);
  lastCall.LogonTime = call.caller.LogonTime;
}

void UpdateLastCall(Platform& platform, RecordFile& file, LastCallRecord& lastCall,
                    const ImportedCall& call, bool enteredJustNow,
                    const std::function<void()>& beforeWriting) {
  WriteColour(platform, AddingText(call, " |07into lastcall.fd..."));
  if (enteredJustNow || AlreadyAdded(lastCall, call)) {
    // The file is closed first because nothing after ExitProcess runs. The exit code is 0: a
    // repeated run is no error.
    platform.CloseFile(file);
    WriteColourLine(platform, "|15already added!");
    platform.ExitProcess(0);
  }
  // Must follow the AlreadyAdded test, since it overwrites the very fields compared there.
  EnterCall(lastCall, call);
  // The callback may be empty, and calling an empty std::function throws.
  if (beforeWriting) beforeWriting();
  platform.SeekRecord(file, 0);
  platform.WriteRecord(file, lastCall.Encode());
  platform.CloseFile(file);
  WriteColourLine(platform, "done");
}

}  // namespace kotix
