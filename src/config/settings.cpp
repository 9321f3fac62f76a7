// The settings record and the operations on its file.
#include "config/settings.h"

#include <string>

#include "console/colour_writer.h"
#include "console/helpers.h"
#include "platform/platform.h"

namespace kotix {
namespace {

constexpr size_t kTelegardDataPath = 4;
constexpr size_t kFrontdoorPath = 85;
constexpr size_t kLogFilePath = 166;

void ReadRecordZero(Platform& platform, RecordFile& file, ConfigRecord& config) {
  std::array<uint8_t, ConfigRecord::kSize> bytes;
  platform.ReadRecord(file, bytes);
  config = ConfigRecord::Decode(bytes);
}

[[noreturn]] void DirectoryNotFound(Platform& platform, std::string_view setting,
                                    std::string_view path) {
  WriteColourLine(platform, "error!");
  platform.WriteLineEnd();
  WriteColourLine(platform, "|15" + std::string(path) + " |07not found!");
  platform.TellSysop(std::string(setting) + " " + platform.DescribeName(path) +
                     ": no such folder; no call was entered (kotix config sets the path)");
  platform.ExitProcess(1);
}

}  // namespace

ConfigRecord ConfigRecord::Decode(std::span<const uint8_t, kSize> bytes) {
  ConfigRecord record;
  record.AddToLastCall = bytes[0];
  record.AddToHistory = bytes[1];
  record.AddToLog = bytes[2];
  record.UseRealNames = bytes[3];
  record.TelegardDataPath.Load(bytes.subspan(kTelegardDataPath));
  record.FrontdoorPath.Load(bytes.subspan(kFrontdoorPath));
  record.LogFilePath.Load(bytes.subspan(kLogFilePath));
  return record;
}

std::array<uint8_t, ConfigRecord::kSize> ConfigRecord::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  bytes[0] = AddToLastCall;
  bytes[1] = AddToHistory;
  bytes[2] = AddToLog;
  bytes[3] = UseRealNames;
  TelegardDataPath.Store(std::span(bytes).subspan(kTelegardDataPath));
  FrontdoorPath.Store(std::span(bytes).subspan(kFrontdoorPath));
  LogFilePath.Store(std::span(bytes).subspan(kLogFilePath));
  return bytes;
}

void LoadOrCreateSettings(Platform& platform, ConfigRecord& config) {
  RecordFile file;
  if (!FileExists(platform, kSettingsFileName)) {
    platform.CreateRecordFile(file, kSettingsFileName, ConfigRecord::kSize);
    config.AddToLastCall = 1;
    config.AddToHistory = 1;
    config.AddToLog = 1;
    config.UseRealNames = 0;
    // The environment values are used as they are: a trailing backslash doubles.
    config.TelegardDataPath.Assign(platform.GetEnvironment("TELEGARD") + "\\DATA");
    config.FrontdoorPath.Assign(platform.GetEnvironment("FD"));
    config.LogFilePath.Assign(config.FrontdoorPath.Text() + "\\FD.LOG");
    platform.WriteRecord(file, config.Encode());
  }
  platform.OpenRecordFile(file, kSettingsFileName, ConfigRecord::kSize);
  ReadRecordZero(platform, file, config);
  platform.CloseFile(file);
}

void SaveSettings(Platform& platform, const ConfigRecord& config) {
  RecordFile file;
  platform.OpenRecordFile(file, kSettingsFileName, ConfigRecord::kSize);
  platform.WriteRecord(file, config.Encode());
  platform.CloseFile(file);
}

void ReadSettings(Platform& platform, ConfigRecord& config) {
  RecordFile file;
  // The import only reads the settings: a kotix.dat that the run may not write
  // still serves.
  platform.OpenRecordFileForReading(file, kSettingsFileName, ConfigRecord::kSize);
  WriteColour(platform, "|07Reading |15KOTIX |07data file...");
  ReadRecordZero(platform, file, config);
  WriteColourLine(platform, "done");
  platform.CloseFile(file);
}

void VerifySettings(Platform& platform, const ConfigRecord& config) {
  WriteColour(platform, "|07Verifing |15KOTIX |07config file...");
  if (!DirectoryExists(platform, config.TelegardDataPath.Text())) {
    DirectoryNotFound(platform, "Telegard Data Path", config.TelegardDataPath.Text());
  }
  if (!DirectoryExists(platform, config.FrontdoorPath.Text())) {
    DirectoryNotFound(platform, "Frontdoor Path", config.FrontdoorPath.Text());
  }
  if (!FileExists(platform, config.LogFilePath.Text())) {
    TextFile log;
    platform.CreateText(log, config.LogFilePath.Text());
    platform.CloseText(log);
  }
  WriteColourLine(platform, "done");
}

}  // namespace kotix
