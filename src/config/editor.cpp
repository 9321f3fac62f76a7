// The settings editor: see editor.h.
#include "config/editor.h"

#include <optional>
#include <string>

#include "config/settings.h"
#include "console/banner.h"
#include "console/colour_writer.h"
#include "console/edit_field.h"
#include "console/helpers.h"
#include "platform/platform.h"

namespace kotix {
namespace {

void ShowMenu(Platform& platform, const ConfigRecord& config) {
  ShowBanner(platform);
  auto line = [&](char letter, std::string_view label, std::string_view value) {
    std::string text = "|03(|11";
    text.push_back(letter);
    text.append("|03) |07").append(label).append(": |15").append(value);
    WriteColourLine(platform, text);
  };
  line('a', "Add User to Frontdoor Last Call", YesNo(config.AddToLastCall));
  line('b', "Add User to Frontdoor History", YesNo(config.AddToHistory));
  line('c', "Add User to Frontdoor Log File", YesNo(config.AddToLog));
  line('d', "Use Real Names", YesNo(config.UseRealNames));
  line('e', "Telegard Data Path", config.TelegardDataPath.Text());
  line('f', "Frontdoor Path", config.FrontdoorPath.Text());
  line('g', "Log File and Path", config.LogFilePath.Text());
  platform.WriteLineEnd();
  WriteColourLine(platform, "|03(|11q|03) |07quit!!");
  platform.WriteLineEnd();
  WriteColour(platform, "|07which one? ");
}

[[noreturn]] void LeaveEditor(Platform& platform, void (*onLeave)(Platform&)) {
  if (onLeave != nullptr) onLeave(platform);
  platform.ExitProcess(0);
}

// A path typed into its field replaces the setting; false when the input
// ended in the field, where the setting keeps its value and the editor ends.
bool EditPath(Platform& platform, ConfigRecord& config, ShortString<80>& path, uint8_t width,
              uint8_t column, uint8_t row) {
  std::optional<std::string> text = EditField(platform, width, column, row, 15, 0, '.');
  if (!text) return false;
  path.Assign(*text);
  SaveSettings(platform, config);
  return true;
}

void ToggleSetting(Platform& platform, ConfigRecord& config, uint8_t& setting) {
  setting = Toggle(setting);
  SaveSettings(platform, config);
}

}  // namespace

void EditSettings(Platform& platform, void (*onLeave)(Platform&)) {
  ConfigRecord config;
  LoadOrCreateSettings(platform, config);
  for (;;) {
    ShowMenu(platform, config);
    std::optional<uint8_t> key = platform.GetKey();
    if (!key) break;  // no key will come: as if q were chosen
    uint8_t choice = (*key >= 'a' && *key <= 'z') ? *key - 32 : *key;
    switch (choice) {
      case 'A':
        ToggleSetting(platform, config, config.AddToLastCall);
        break;
      case 'B':
        ToggleSetting(platform, config, config.AddToHistory);
        break;
      case 'C':
        ToggleSetting(platform, config, config.AddToLog);
        break;
      case 'D':
        ToggleSetting(platform, config, config.UseRealNames);
        break;
      case 'E':
        if (!EditPath(platform, config, config.TelegardDataPath, 55, 25, 11))
          LeaveEditor(platform, onLeave);
        break;
      case 'F':
        if (!EditPath(platform, config, config.FrontdoorPath, 59, 21, 12))
          LeaveEditor(platform, onLeave);
        break;
      case 'G':
        if (!EditPath(platform, config, config.LogFilePath, 56, 24, 13))
          LeaveEditor(platform, onLeave);
        break;
      case 'Q':
        LeaveEditor(platform, onLeave);
      default:
        break;
    }
  }
  LeaveEditor(platform, onLeave);
}

}  // namespace kotix
