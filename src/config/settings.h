// kotix's own settings file "kotix.dat" in the working directory: four
// switches and three paths in one record of 247 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/short_string.h"

namespace kotix {

class Platform;

inline constexpr std::string_view kSettingsFileName = "kotix.dat";

struct ConfigRecord {
  static constexpr size_t kSize = 247;

  uint8_t AddToLastCall = 0;  // any byte but 0 is true
  uint8_t AddToHistory = 0;
  uint8_t AddToLog = 0;
  uint8_t UseRealNames = 0;
  ShortString<80> TelegardDataPath;
  ShortString<80> FrontdoorPath;
  ShortString<80> LogFilePath;

  static ConfigRecord Decode(std::span<const uint8_t, kSize> bytes);
  std::array<uint8_t, kSize> Encode() const;
};

// Makes sure "kotix.dat" exists, creating it with defaults from TELEGARD and
// FD, and reads it into `config`.
void LoadOrCreateSettings(Platform& platform, ConfigRecord& config);
// Writes `config` as record 0 of the existing "kotix.dat".
void SaveSettings(Platform& platform, const ConfigRecord& config);
// Reads record 0 of "kotix.dat" into `config`, between the Reading line and
// its "done".
void ReadSettings(Platform& platform, ConfigRecord& config);
// Checks both directories (a missing one ends the run) and creates an empty
// log file where the log is missing.
void VerifySettings(Platform& platform, const ConfigRecord& config);

}  // namespace kotix
