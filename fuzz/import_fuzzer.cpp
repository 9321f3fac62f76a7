// Fuzzes the whole program on the fake platform over arbitrary bytes of its
// five files. The input is split at each "\n--\n" into a control part and the
// bytes of kotix.dat, laston.dat, lastcall.fd, inbound.his and the log; a part
// that is not there is a file that does not exist. The first control byte
// chooses the build (bit 0) and the command line (bit 1: config); the rest of
// the control part are the keys typed. The run must end with an exit code of
// the platform contract and must never write laston.dat.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver/startup.h"
#include "support/fake_platform.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSeparator = "\n--\n";
const char* const kFiles[] = {"kotix.dat", "tg/DATA/laston.dat", "fd/lastcall.fd", "fd/inbound.his",
                              "fd/FD.LOG"};

kotix::testing::TempDir* runFolder = nullptr;

void RemoveRoot() { delete runFolder; }

// The folder the runs work in, made once and removed at the end.
const fs::path& Root() {
  if (runFolder == nullptr) {
    runFolder = new kotix::testing::TempDir();
    std::atexit(RemoveRoot);
  }
  return runFolder->path();
}

// The three paths of kotix.dat may name anything; the run may make a log file
// where its path points. So that it only ever writes inside its own folder, a
// path loses what would lead out of it: a leading separator, a drive letter's
// colon, and each ".." component.
void KeepInside(std::string& settings) {
  for (size_t field : {4u, 85u, 166u}) {
    if (settings.size() < field + 81) return;
    const size_t length = std::min<size_t>(static_cast<uint8_t>(settings[field]), 80);
    std::string_view text(settings.data() + field + 1, length);
    for (size_t i = 0; i < text.size(); ++i) {
      char& c = settings[field + 1 + i];
      const bool starts = i == 0 || text[i - 1] == '\\' || text[i - 1] == '/';
      if (i == 0 && (c == '\\' || c == '/')) c = '_';
      if (i == 1 && c == ':') c = '_';
      if (starts && c == '.' && i + 1 < text.size() && text[i + 1] == '.' &&
          (i + 2 == text.size() || text[i + 2] == '\\' || text[i + 2] == '/' ||
           text[i + 2] == '\0')) {
        c = '_';
      }
    }
  }
}

bool ContractCode(const kotix::BuildTraits& build, int code) {
  if (code == 0 || code == 1) return true;
  if (&build == &kotix::Os2Build()) return false;
  switch (code) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 100:
    case 101:
    case 103:
    case 150:
    case 160:
    case 161:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t next = input.find(kSeparator, at);
    parts.emplace_back(input.substr(at, next == std::string_view::npos ? next : next - at));
    if (next == std::string_view::npos || parts.size() == 6) break;
    at = next + kSeparator.size();
  }
  const std::string control = parts[0];
  const bool os2 = !control.empty() && (control[0] & 1) != 0;
  const bool config = !control.empty() && (control[0] & 2) != 0;

  const fs::path& root = Root();
  std::error_code error;
  fs::remove_all(root, error);
  fs::create_directories(root / "tg" / "DATA");
  fs::create_directories(root / "fd");
  for (size_t i = 0; i < 5; ++i) {
    if (i + 1 >= parts.size()) break;
    std::string bytes = parts[i + 1];
    if (i == 0) KeepInside(bytes);
    kotix::testing::WriteBytes(root / kFiles[i], bytes);
  }
  const bool hadCallers = parts.size() > 2;
  const std::string callers = hadCallers ? parts[2] : std::string();

  const kotix::BuildTraits& build = os2 ? kotix::Os2Build() : kotix::DosBuild();
  kotix::testing::FakePlatform platform(build);
  platform.SetBaseDirectory(root);
  platform.SetVariable("TELEGARD", "tg");
  platform.SetVariable("FD", "fd");
  platform.SetCommandLine(config ? "config" : "");
  if (control.size() > 1) platform.TypeKeys(std::string_view(control).substr(1, 64));
  const int code = platform.Run([&] { kotix::RunProgram(platform); });
  if (!ContractCode(build, code)) __builtin_trap();
  if (hadCallers) {
    const std::vector<uint8_t> after = kotix::testing::ReadBytes(root / kFiles[1]);
    if (std::string(after.begin(), after.end()) != callers) __builtin_trap();
  }
  return 0;
}
