// The banner: see banner.h.
#include "console/banner.h"

#include "console/colour_writer.h"
#include "console/helpers.h"
#include "platform/platform.h"

namespace kotix {

void ShowBanner(Platform& platform) {
  platform.ClearScreen();
  platform.WriteLineEnd();
  WriteColourLine(platform, "|11KOTIX 2.1 - Telegard to Frontdoor import utility");
  WriteColourLine(platform, "|03(c) 2026 the kotix developers - free software");
  WriteColourLine(platform, platform.Build().bannerBuildLine);
  // The 80th character of the rule wraps to row 6, and the line end moves on to row 7.
  WriteColourLine(platform, "|08" + RepeatChar(static_cast<char>(196), 80));
}

}  // namespace kotix
