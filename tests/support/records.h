// Records of the BBS files written out by hand from their byte tables, so that
// tests check the program's encoders against bytes they did not make.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kotix::testing {

using Bytes = std::vector<uint8_t>;

// Puts a length byte and the text at `at`; the bytes after the text stay.
void PutText(Bytes& bytes, size_t at, std::string_view text);
void PutLittle(Bytes& bytes, size_t at, uint64_t value, int width);

struct Caller {
  std::string_view realName = "John Smith";
  std::string_view handle = "Night Owl";
  std::string_view from = "Springfield";
  int32_t logon = 0;
  int32_t logoff = 0;
  uint32_t value1 = 0x11223344;
  uint32_t value2 = 0x55667788;
};
// 145 bytes of laston.dat; the reserved spans hold `filler`.
Bytes CallerBytes(const Caller& caller, uint8_t filler = 0xEE);

// 247 bytes of kotix.dat.
Bytes ConfigBytes(uint8_t lastCall, uint8_t history, uint8_t log, uint8_t realNames,
                  std::string_view telegard, std::string_view frontdoor, std::string_view logFile);

// 84 bytes of lastcall.fd; the string tails hold `filler`.
Bytes LastCallBytes(std::string_view userName, std::string_view from, int32_t logon,
                    uint8_t filler = 0);

Bytes Concat(const std::vector<Bytes>& parts);

}  // namespace kotix::testing
