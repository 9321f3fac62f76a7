// Fuzzes the name translation of the host's file services over a small tree of
// its own: DOS and OS/2 names with drive letters, both separators, any case
// and wildcards, against entries spelt in several cases, a file where a
// directory is expected, a dangling link and a link loop. Nothing may crash,
// and an entry found must really be there.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/names.h"
#include "support/fake_platform.h"

namespace {

const std::string& Tree();

void RemoveTree() {
  std::error_code error;
  std::filesystem::remove_all(Tree(), error);
}

// The tree, made once and removed at the end. Its name is never destroyed, so
// that it is still there for the removal at exit.
const std::string& Tree() {
  static const std::string& root = *new std::string([] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kotix-names-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit(RemoveTree);
    const std::filesystem::path base(pattern);
    std::filesystem::create_directories(base / "FD" / "Sub");
    std::filesystem::create_directories(base / "fd");
    std::filesystem::create_directories(base / "tg" / "DATA");
    for (const char* name : {"FD/LASTCALL.FD", "FD/lastcall.fd", "fd/inbound.his", "FD/fd.log",
                             "tg/DATA/laston.dat", "kotix.dat", "FD/Sub/a*b?", "FD/.hidden"}) {
      std::ofstream(base / name) << "x";
    }
    std::filesystem::create_symlink(base / "nowhere", base / "FD" / "dangling");
    std::filesystem::create_symlink(base / "loop1", base / "loop2");
    std::filesystem::create_symlink(base / "loop2", base / "loop1");
    return pattern;
  }());
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = Tree();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Two names: the one to look up and a pattern, split at the first newline.
  const size_t split = input.find('\n');
  const std::string_view name = input.substr(0, split);
  const std::string_view pattern = split == std::string_view::npos ? name : input.substr(split + 1);

  const kotix::NameContext context{root, [&](std::string_view variable) {
                                     // Drive C is the tree; every other drive is unset.
                                     return variable == "KOTIX_DRIVE_C" ? root : std::string();
                                   }};
  const std::string_view cut = kotix::CutName(name, 259);
  if (cut.size() > name.size() || cut.find('\0') != std::string_view::npos) __builtin_trap();
  const kotix::HostName host = kotix::TranslateName(cut, context);
  struct stat status;
  if (host.state == kotix::NameState::kExists && ::stat(host.path.c_str(), &status) != 0) {
    __builtin_trap();  // said to exist, yet not there
  }
  const kotix::SearchTarget target = kotix::TranslateSearch(cut, context);
  if (!target.pattern.empty() && kotix::HasWildcards(target.pattern) &&
      target.directory.state == kotix::NameState::kExists) {
    for (const std::string& entry : kotix::MatchingEntries(target.directory.path, target.pattern)) {
      if (!kotix::MatchesPattern(target.pattern, entry)) __builtin_trap();
    }
  }
  const std::string_view shortPattern = pattern.substr(0, 64);
  const std::string_view shortName = name.substr(0, 64);
  const bool matches = kotix::MatchesPattern(shortPattern, shortName);
  // A pattern without wildcards matches exactly the names equal to it in any case.
  if (!kotix::HasWildcards(shortPattern) &&
      matches != kotix::SameNameIgnoringCase(shortPattern, shortName)) {
    __builtin_trap();
  }
  if (!kotix::SameNameIgnoringCase(shortName, shortName)) __builtin_trap();
  kotix::JoinHostPath(root, shortName);

  // The probes that build on the translation, as each build makes them.
  for (const kotix::BuildTraits* build : {&kotix::DosBuild(), &kotix::Os2Build()}) {
    kotix::testing::FakePlatform platform(*build);
    platform.SetBaseDirectory(root);
    platform.SetVariable("KOTIX_DRIVE_C", root);
    platform.GetAttributes(name);
    platform.FindFirstEntry(name, 63);
    platform.FindFirstEntry(name, 0);
  }
  return 0;
}
