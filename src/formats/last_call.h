// Frontdoor's lastcall.fd: the last call the mailer knows of, which the import
// replaces, and which tells a repeated run that its call is already entered.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "console/short_string.h"
#include "formats/caller_record.h"

namespace kotix {

class Platform;
class RecordFile;

// 84 bytes.
struct LastCallRecord {
  static constexpr size_t kSize = 84;

  ShortString<30> UserName;
  ShortString<40> FromText;
  std::array<uint16_t, 4> ClearedWords{};
  int32_t LogonTime = 0;

  static LastCallRecord Decode(std::span<const uint8_t, kSize> bytes);
  std::array<uint8_t, kSize> Encode() const;
};

// True when the record already holds this caller under this name with the
// same logon time.
bool AlreadyAdded(const LastCallRecord& lastCall, const ImportedCall& call);

// Sets the fields that the last-call step writes; the string tails keep what
// the record held.
void EnterCall(LastCallRecord& lastCall, const ImportedCall& call);

// Enters the call into record 0 of the open last-call file, or ends the
// process when it is already there, or was entered just now when the run
// finished one that was cut short (`enteredJustNow`), whatever record 0 holds
// since. Closes the file either way. `beforeWriting` is told just before
// record 0 is written.
void UpdateLastCall(Platform& platform, RecordFile& file, LastCallRecord& lastCall,
                    const ImportedCall& call, bool enteredJustNow = false,
                    const std::function<void()>& beforeWriting = {});

}  // namespace kotix
