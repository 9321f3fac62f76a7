// The log step.
#include "formats/log_entry.h"

#include "console/colour_writer.h"
#include "console/helpers.h"
#include "platform/platform.h"

namespace kotix {
namespace {

std::string Printable(std::string text) {
  for (char& c : text) {
    auto byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return text;
}

}  // namespace

std::string LogUserLine(const ImportedCall& call) {
  return ">>> USER: " + Printable(call.DisplayName) +
         " -> From: " + Printable(call.caller.FromText.Text());
}

std::string LogNumberLine(const ImportedCall& call) {
  return ">>> Caller Number: " + IntToText(call.CallerNumber) +
         " -> Online Time: " + IntToText(OnlineSeconds(call.caller) / 60) + " minutes";
}

void AppendLogEntry(Platform& platform, const ImportedCall& call, std::string_view logFilePath) {
  if (!FileExists(platform, logFilePath)) {
    WriteColourLine(platform, "|15Frontdoor |07log file not found!");
    platform.TellSysop("Log File and Path " + platform.DescribeName(logFilePath) +
                       ": no such file, so the call was not entered into the log");
    platform.ExitProcess(1);
  }
  WriteColour(platform, AddingText(call, " |07into frontdoor log file..."));
  TextFile log;
  platform.AppendText(log, logFilePath);
  platform.WriteLineEnd(log);
  platform.WriteText(log, LogUserLine(call));
  platform.WriteLineEnd(log);
  platform.WriteText(log, LogNumberLine(call));
  platform.WriteLineEnd(log);
  platform.CloseText(log);
  WriteColourLine(platform, "|07done");
}

}  // namespace kotix
