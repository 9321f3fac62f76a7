// The log step.
#include "formats/log_entry.h"

#include "console/colour_writer.h"
#include "console/helpers.h"
#include "platform/platform.h"

namespace kotix {
namespace {

std::string Printable(std::string text) {
  for (char& c : text) {
    // Where char is signed, a byte such as 0x84 would be negative and pass for a control byte. As
    // unsigned it is 132 and stays.
    auto byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return text;
}

// HoldsEntry builds its search text with this, so it must equal the bytes that WriteLineEnd puts
// into the log. Otherwise a finished entry would go unrecognised and be appended twice.
constexpr std::string_view kLineEnd = "\r\n";

// Writes the three lines and closes the log.
void WriteEntry(Platform& platform, TextFile& log, const ImportedCall& call) {
  // This gives the empty first line, or ends a last line that was left without a line end.
  platform.WriteLineEnd(log);
  platform.WriteText(log, LogUserLine(call));
  platform.WriteLineEnd(log);
  platform.WriteText(log, LogNumberLine(call));
  platform.WriteLineEnd(log);
  platform.CloseText(log);
}

// Whether the log holds the call's entry from byte `from` on.
bool HoldsEntry(Platform& platform, std::string_view logFilePath, uint64_t from,
                const ImportedCall& call) {
  // Mirrors WriteEntry piece by piece, so a change to one needs the same change in the other. The
  // final line end is part of the match: an entry cut off before it counts as not written.
  const std::string entry = std::string(kLineEnd) + LogUserLine(call) + std::string(kLineEnd) +
                            LogNumberLine(call) + std::string(kLineEnd);
  RecordFile log;
  // With records of one byte, the record number is the byte offset, so `from` can go straight to
  // SeekRecord.
  platform.OpenRecordFile(log, logFilePath, 1);
  std::string text;
  platform.SeekRecord(log, from);
  while (!platform.AtEndOfFile(log)) text.push_back(static_cast<char>(platform.NextRecord(log)[0]));
  platform.CloseFile(log);
  // Searches all the text read, since other lines may stand before or after the entry.
  return text.find(entry) != std::string::npos;
}

}  // namespace

std::string LogUserLine(const ImportedCall& call) {
  return ">>> USER: " + Printable(call.DisplayName) +
         " -> From: " + Printable(call.caller.FromText.Text());
}

std::string LogNumberLine(const ImportedCall& call) {
  // The division drops the remainder: 119 seconds show as 1 minute.
  return ">>> Caller Number: " + IntToText(call.CallerNumber) +
         " -> Online Time: " + IntToText(OnlineSeconds(call.caller) / 60) + " minutes";
}

void AppendLogEntry(Platform& platform, const ImportedCall& call, std::string_view logFilePath,
                    const LogStart& beforeWriting) {
  // Tested before the console announces the step. Unlike a repeated call in the last-call step, a
  // missing log ends the run with exit code 1.
  if (!FileExists(platform, logFilePath)) {
    WriteColourLine(platform, "|15Frontdoor |07log file not found!");
    platform.TellSysop("Log File and Path " + platform.DescribeName(logFilePath) +
                       ": no such file, so the call was not entered into the log");
    platform.ExitProcess(1);
  }
  WriteColour(platform, AddingText(call, " |07into frontdoor log file..."));
  TextFile log;
  platform.AppendText(log, logFilePath);
  // The offset is known only once the log is open, and must be handed over before WriteEntry
  // changes the file.
  if (beforeWriting) beforeWriting(log.StartOffset());
  WriteEntry(platform, log, call);
  WriteColourLine(platform, "|07done");
}

void CompleteLogEntry(Platform& platform, const ImportedCall& call, std::string_view logFilePath,
                      std::optional<uint64_t> startOffset, const LogStart& beforeWriting) {
  // Without an offset there is nothing to search for, because the step reports its offset before
  // it writes.
  if (startOffset && HoldsEntry(platform, logFilePath, *startOffset, call)) return;
  TextFile log;
  platform.AppendText(log, logFilePath);
  // An offset already known is not replaced: a search from it also finds an entry written now.
  if (!startOffset && beforeWriting) beforeWriting(log.StartOffset());
  WriteEntry(platform, log, call);
}

}  // namespace kotix
