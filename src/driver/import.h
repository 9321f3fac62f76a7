// The import run: the last caller of Telegard's laston.dat entered into
// Frontdoor's last-call file, inbound history and text log.
#pragma once

#include <array>
#include <cstdint>

#include "formats/caller_record.h"

namespace kotix {

class Platform;
class RecordFile;

// Reads the open caller file to its end into `last`, which then holds the
// file's last record; returns the number of records whose logon falls on
// today's day of the month (month and year are not compared).
int32_t ScanCallers(Platform& platform, RecordFile& callers,
                    std::array<uint8_t, CallerRecord::kSize>& last);

[[noreturn]] void RunImport(Platform& platform);

}  // namespace kotix
