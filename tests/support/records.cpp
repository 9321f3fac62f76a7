// Hand-written record bytes: see records.h.
#include "support/records.h"

namespace kotix::testing {

void PutText(Bytes& bytes, size_t at, std::string_view text) {
  bytes[at] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) bytes[at + 1 + i] = static_cast<uint8_t>(text[i]);
}

void PutLittle(Bytes& bytes, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

Bytes CallerBytes(const Caller& caller, uint8_t filler) {
  Bytes bytes(145, filler);
  // Strings: real name at 4 (36), handle at 41 (36), from at 78 (34); the
  // bytes after each text are left as filler.
  PutText(bytes, 4, caller.realName);
  PutText(bytes, 41, caller.handle);
  PutText(bytes, 78, caller.from);
  PutLittle(bytes, 113, static_cast<uint32_t>(caller.logon), 4);
  PutLittle(bytes, 121, static_cast<uint32_t>(caller.logoff), 4);
  PutLittle(bytes, 129, caller.value1, 4);
  PutLittle(bytes, 133, caller.value2, 4);
  return bytes;
}

Bytes ConfigBytes(uint8_t lastCall, uint8_t history, uint8_t log, uint8_t realNames,
                  std::string_view telegard, std::string_view frontdoor, std::string_view logFile) {
  Bytes bytes(247, 0);
  bytes[0] = lastCall;
  bytes[1] = history;
  bytes[2] = log;
  bytes[3] = realNames;
  PutText(bytes, 4, telegard);
  PutText(bytes, 85, frontdoor);
  PutText(bytes, 166, logFile);
  return bytes;
}

Bytes LastCallBytes(std::string_view userName, std::string_view from, int32_t logon,
                    uint8_t filler) {
  Bytes bytes(84, filler);
  PutText(bytes, 0, userName);
  PutText(bytes, 31, from);
  for (size_t at = 72; at < 80; ++at) bytes[at] = 0xCC;  // words the update clears
  PutLittle(bytes, 80, static_cast<uint32_t>(logon), 4);
  return bytes;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace kotix::testing
