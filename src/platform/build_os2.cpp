// The OS/2 build: 32-bit counts, long names, exception reports.

#include "platform/build.h"

namespace kotix {
namespace {

int32_t NextCallerNumber32(int32_t current) {
  return static_cast<int32_t>(static_cast<uint32_t>(current) + 1u);
}

// The message of an input/output exception for each error number.
std::string ErrorMessage(int number) {
  switch (number) {
    case 2:
      return "File not found";
    case 3:
      return "Path not found";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 103:
      return "File not open";
    case 150:
      return "Disk is write-protected";
    case 160:
      return "Device write fault";
    case 161:
      return "Device read fault";
    case kHeapOverflow:
      return "Heap overflow error";
    default:
      return "I/O error " + std::to_string(number);
  }
}

std::string ExceptionReport(std::string_view name, std::string_view program, unsigned address,
                            std::string_view message) {
  const std::string where = PaddedDigits(address, 16, 8);
  std::string text = "Exception ";
  text.append(name).append(" in module ").append(program).append(" at ").append(where);
  text.append(".\r\n").append(message).append(".\r\n");
  return text;
}

std::string Os2ErrorReport(int number, ErrorPlace place, std::string_view program) {
  unsigned address = static_cast<unsigned>(place.service) << 16 | place.offset;
  const std::string_view exception = number == kHeapOverflow ? "EOutOfMemory" : "EInOutError";
  return ExceptionReport(exception, program, address, ErrorMessage(number));
}

int Os2ErrorExitCode(int) { return 1; }

std::string Os2BreakReport(std::string_view program) {
  return ExceptionReport("EControlC", program, 0, "Control-C hit");
}

constexpr BuildTraits kOs2Build{
    .bannerBuildLine = "|07OS/2 32-bit version",
    .fileNameLimit = 259,
    .directoryProbeLimit = 255,
    .fileProbeMask = 0,
    .environmentAnyCase = true,
    .quotedWords = true,
    .breakExitCode = 1,
    .NextCallerNumber = NextCallerNumber32,
    .ErrorReport = Os2ErrorReport,
    .ErrorExitCode = Os2ErrorExitCode,
    .BreakReport = Os2BreakReport,
};

}  // namespace

const BuildTraits& Os2Build() { return kOs2Build; }

}  // namespace kotix
