// The DOS build: 16-bit counts, 79-character names, "Runtime error" reports.
#include "platform/build.h"

namespace kotix {
namespace {

int32_t NextCallerNumber16(int32_t current) {
  return static_cast<int16_t>(static_cast<uint16_t>(current + 1));
}

std::string DosErrorReport(int number, ErrorPlace place, std::string_view) {
  return "Runtime error " + PaddedDigits(static_cast<unsigned>(number), 10, 3) + " at " +
         PaddedDigits(static_cast<unsigned>(place.service), 16, 4) + ":" +
         PaddedDigits(static_cast<unsigned>(place.offset), 16, 4) + ".\r\n";
}

int DosErrorExitCode(int number) { return number; }

std::string DosBreakReport(std::string_view) { return "^C\r\n"; }

constexpr BuildTraits kDosBuild{
    .bannerBuildLine = "|07DOS 16-bit version",
    .fileNameLimit = 79,
    .directoryProbeLimit = 79,
    .fileProbeMask = 63,
    .environmentAnyCase = false,
    .quotedWords = false,
    .breakExitCode = 255,
    .NextCallerNumber = NextCallerNumber16,
    .ErrorReport = DosErrorReport,
    .ErrorExitCode = DosErrorExitCode,
    .BreakReport = DosBreakReport,
};

}  // namespace

const BuildTraits& DosBuild() { return kDosBuild; }

}  // namespace kotix
