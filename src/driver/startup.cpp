// Start-up and command dispatch: see startup.h.
#include "driver/startup.h"

#include <string>

#include "config/editor.h"
#include "config/settings.h"
#include "console/banner.h"
#include "console/colour_writer.h"
#include "console/helpers.h"
#include "driver/import.h"
#include "platform/platform.h"

namespace kotix {
namespace {

[[noreturn]] void ShowHelp(Platform& platform) {
  WriteColourLine(platform, "|07parameters accepted...");
  platform.WriteLineEnd();
  WriteColourLine(platform, "|15config  |07edit your config");
  WriteColourLine(platform, "|15help    |07shows this screen");
  platform.ExitProcess(0);
}

}  // namespace

void CheckEnvironment(Platform& platform) {
  // A refusal ends with exit code 1: the work was not done.
  if (platform.GetEnvironment("TELEGARD").empty()) {
    WriteColourLine(platform, "|07The |15Telegard |07environment variable must be set!");
    platform.WriteLineEnd();
    WriteColourLine(platform, "|07SET TELEGARD=C:\\TGPATH");
    platform.ExitProcess(1);
  }
  if (platform.GetEnvironment("FD").empty()) {
    WriteColourLine(platform, "|07The |15Frontdoor |07environment variable must be set!");
    platform.WriteLineEnd();
    WriteColourLine(platform, "|07SET FD=C:\\FDPATH");
    platform.ExitProcess(1);
  }
}

void RunProgram(Platform& platform) {
  ShowBanner(platform);
  CheckEnvironment(platform);
  if (!FileExists(platform, kSettingsFileName)) EditSettings(platform);
  const std::string command = LowerCase(platform.GetParameter(1));
  if (command == "config") EditSettings(platform);
  if (command == "help") ShowHelp(platform);
  RunImport(platform);
}

}  // namespace kotix
