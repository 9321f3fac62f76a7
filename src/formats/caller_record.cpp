// Decoding Telegard's caller record.
#include "formats/caller_record.h"

#include "console/helpers.h"
#include "formats/bytes.h"

namespace kotix {

CallerRecord CallerRecord::Decode(std::span<const uint8_t, kSize> bytes) {
  CallerRecord record;
  record.RealName.Load(bytes.subspan(kRealName));
  record.Handle.Load(bytes.subspan(kHandle));
  record.FromText.Load(bytes.subspan(kFromText));
  record.LogonTime = static_cast<int32_t>(GetLong(bytes, kLogonTime));
  record.LogoffTime = static_cast<int32_t>(GetLong(bytes, kLogoffTime));
  record.CopiedValue1 = GetLong(bytes, kCopiedValue1);
  record.CopiedValue2 = GetLong(bytes, kCopiedValue2);
  return record;
}

uint16_t OnlineSeconds(const CallerRecord& caller) {
  return static_cast<uint16_t>(static_cast<uint32_t>(caller.LogoffTime) -
                               static_cast<uint32_t>(caller.LogonTime));
}

std::string AddingText(const ImportedCall& call, std::string_view tail) {
  std::string text = "|07Adding |15" + call.DisplayName + " |07#" + IntToText(call.CallerNumber);
  text += tail;
  return text;
}

}  // namespace kotix
