// What the DOS build and the OS/2 build of kotix do differently. Each build
// describes itself in one small file (build_dos.cpp, build_os2.cpp); the rest of
// the program asks these traits instead of testing for a build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kotix {

// Where a run-time error happened: the file service that failed and the record
// position it worked at. The error report shows it as SSSS:OOOO.
enum class Service : uint16_t {
  Open = 1,
  Create = 2,
  Read = 3,
  Write = 4,
  Seek = 5,
  Close = 6,
  Append = 7,
  Lock = 8,
  Heap = 9,  // memory, not a file: the place of the heap overflow
};

// `value` written in `base`, capital letters for the digits above 9, with
// zeros in front up to `width` digits. The error reports are made up without
// the C library's formatting, which every run would otherwise load for the
// report that it keeps ready for running out of memory.
inline std::string PaddedDigits(unsigned value, unsigned base, size_t width) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789ABCDEF"[value % base]);
    value /= base;
  } while (value != 0);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// The error number of memory that ran out.
constexpr int kHeapOverflow = 203;

struct ErrorPlace {
  Service service = Service::Open;
  uint16_t offset = 0;  // low 16 bits of the record number, 0 for text files
};

struct BuildTraits {
  // The third line of the banner, with its colour code.
  std::string_view bannerBuildLine;
  // Longest file name the file services pass on; longer names are cut.
  size_t fileNameLimit;
  // Longest path the directory probe looks at (before and after adding "\.").
  size_t directoryProbeLimit;
  // Attribute mask of the file probe's directory search.
  uint8_t fileProbeMask;
  // Environment names: upper-cased and matched exactly, or matched in any case.
  bool environmentAnyCase;
  // Command line: a double-quoted run is one word without its quotes.
  bool quotedWords;
  // Exit code of the break key.
  int breakExitCode;

  // The count of today's calls after adding one: the DOS build counts in a
  // signed 16-bit integer, which wraps after 32767.
  int32_t (*NextCallerNumber)(int32_t current);
  // The report of the run-time error stop, as written on the console, and the
  // exit code that follows it. `program` is the program file's name.
  std::string (*ErrorReport)(int number, ErrorPlace place, std::string_view program);
  int (*ErrorExitCode)(int number);
  // The report of the break key.
  std::string (*BreakReport)(std::string_view program);
};

const BuildTraits& DosBuild();
const BuildTraits& Os2Build();

// The build this program is: each program links exactly one of
// this_build_dos.cpp and this_build_os2.cpp.
const BuildTraits& ThisBuild();

}  // namespace kotix
