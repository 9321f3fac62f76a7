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

// Words of the Unix kind, on top of the bare words `config` and `help`. They
// need neither the environment nor kotix.dat, and touch no file.
enum class OptionWord { kNone, kHelp, kVersion, kUnknown };

OptionWord Option(std::string_view word) {
  if (word == "--help" || word == "-h" || word == "-?" || word == "/?") return OptionWord::kHelp;
  if (word == "--version" || word == "-V") return OptionWord::kVersion;
  if (!word.empty() && word[0] == '-') return OptionWord::kUnknown;
  return OptionWord::kNone;
}

std::string VersionLine(const Platform& platform) {
  std::string_view build = platform.Build().bannerBuildLine;
  build.remove_prefix(3);  // its colour code
  return "kotix " KOTIX_VERSION " (" + std::string(build) + ")";
}

[[noreturn]] void ShowUsage(Platform& platform, std::string_view word) {
  platform.TellSysop("unknown option '" + std::string(word) + "'");
  platform.WriteErrorLine("Usage: kotix [config | help | --help | --version]");
  platform.WriteErrorLine("Try 'kotix --help' for more information.");
  platform.ExitProcess(2);
}

// The editor that ran because kotix.dat was missing, when an import was asked
// for: its end is a refusal, since the call was not entered.
void EditorInPlaceOfImport(Platform& platform) {
  platform.TellSysop(platform.DescribeName(kSettingsFileName) +
                     " was missing: it was created with default settings and the settings "
                     "editor ran; no call was entered, the next run will import");
  platform.ExitProcess(1);
}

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
    platform.TellSysop(
        "TELEGARD is unset or empty: set it to Telegard's folder as a DOS name, as the board's "
        "AUTOEXEC.BAT does (for example TELEGARD='C:\\TG')");
    platform.ExitProcess(1);
  }
  if (platform.GetEnvironment("FD").empty()) {
    WriteColourLine(platform, "|07The |15Frontdoor |07environment variable must be set!");
    platform.WriteLineEnd();
    WriteColourLine(platform, "|07SET FD=C:\\FDPATH");
    platform.TellSysop(
        "FD is unset or empty: set it to Frontdoor's folder as a DOS name, as the board's "
        "AUTOEXEC.BAT does (for example FD='C:\\FD')");
    platform.ExitProcess(1);
  }
}

void RunProgram(Platform& platform) {
  const std::string word = platform.GetParameter(1);
  switch (Option(word)) {
    case OptionWord::kHelp:
      ShowBanner(platform);
      ShowHelp(platform);
    case OptionWord::kVersion:
      platform.WriteOutputLine(VersionLine(platform));
      platform.ExitProcess(0);
    case OptionWord::kUnknown:
      ShowUsage(platform, word);
    case OptionWord::kNone:
      break;
  }
  ShowBanner(platform);
  CheckEnvironment(platform);
  const std::string command = LowerCase(word);
  if (!FileExists(platform, kSettingsFileName)) {
    const bool importAsked = command != "config" && command != "help";
    EditSettings(platform, importAsked ? EditorInPlaceOfImport : nullptr);
  }
  if (command == "config") EditSettings(platform);
  if (command == "help") ShowHelp(platform);
  RunImport(platform);
}

}  // namespace kotix
