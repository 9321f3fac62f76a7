// How the POSIX host finds DOS and OS/2 names: drive folders, both
// separators, and entries matched without regard to case. See names.h.
#include "platform/names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>

namespace kotix {
namespace {

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view OpenableDirectory(std::string_view directory) {
  return directory.empty() ? std::string_view(".") : directory;
}

// A name taken apart: where it starts on the host and the components after.
struct ParsedName {
  bool driveUnset = false;
  std::string root;  // empty: the working directory
  std::vector<std::string_view> components;
};

ParsedName Parse(std::string_view name, const NameContext& context) {
  ParsedName parsed;
  std::string_view rest = name;
  if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') {
    // "C:\FD" and "C:FD" both start at the drive's root: the host keeps no
    // current directory per drive.
    std::string variable = "KOTIX_DRIVE_";
    variable.push_back(FoldCase(name[0]));
    parsed.root = context.hostVariable ? context.hostVariable(variable) : std::string();
    parsed.driveUnset = parsed.root.empty();
    rest = name.substr(2);
  } else if (!name.empty() && IsSeparator(name[0])) {
    parsed.root = "/";
  } else {
    parsed.root = context.baseDirectory;
  }
  size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && IsSeparator(rest[at])) ++at;
    const size_t start = at;
    while (at < rest.size() && !IsSeparator(rest[at])) ++at;
    if (at > start) parsed.components.push_back(rest.substr(start, at - start));
  }
  return parsed;
}

std::string JoinAll(std::string path, std::span<const std::string_view> components) {
  for (std::string_view component : components) path = JoinHostPath(path, component);
  return path;
}

// One component looked up in a directory.
struct Lookup {
  enum Result { kFound, kNotFound, kWayMissing, kUnchecked } result;
  std::string entry;
};

// The entry spelt exactly wins; otherwise the first in byte order among those
// that differ only in case.
Lookup FindEntry(const std::string& directory, std::string_view component) {
  struct stat status;
  if (::lstat(JoinHostPath(directory, component).c_str(), &status) == 0) {
    return {Lookup::kFound, std::string(component)};
  }
  if (errno == ENOTDIR) return {Lookup::kWayMissing, {}};
  if (errno != ENOENT) return {Lookup::kUnchecked, {}};
  DIR* listing = ::opendir(std::string(OpenableDirectory(directory)).c_str());
  if (listing == nullptr) {
    // The directory itself is not there (a drive root that does not exist);
    // one that cannot be listed simply offers no other spelling.
    if (errno == ENOENT || errno == ENOTDIR) return {Lookup::kWayMissing, {}};
    return {Lookup::kNotFound, {}};
  }
  std::optional<std::string> best;
  while (const dirent* item = ::readdir(listing)) {
    std::string_view entry = item->d_name;
    if (entry == "." || entry == "..") continue;
    if (SameNameIgnoringCase(entry, component) && (!best || entry < *best)) best = entry;
  }
  ::closedir(listing);
  if (!best) return {Lookup::kNotFound, {}};
  return {Lookup::kFound, *best};
}

// Follows the directories of a name; kExists with the host directory when all
// of them are there.
HostName ResolveDirectories(std::string directory, std::span<const std::string_view> components) {
  for (size_t i = 0; i < components.size(); ++i) {
    const Lookup found = FindEntry(directory, components[i]);
    if (found.result == Lookup::kUnchecked) {
      return {JoinAll(directory, components.subspan(i)), NameState::kUnchecked};
    }
    if (found.result != Lookup::kFound) {
      return {JoinAll(directory, components.subspan(i)), NameState::kPathMissing};
    }
    std::string next = JoinHostPath(directory, found.entry);
    struct stat status;
    if (::stat(next.c_str(), &status) != 0) {
      const bool gone = errno == ENOENT || errno == ENOTDIR;  // a dangling link counts as missing
      return {JoinAll(next, components.subspan(i + 1)),
              gone ? NameState::kPathMissing : NameState::kUnchecked};
    }
    if (!S_ISDIR(status.st_mode)) {
      return {JoinAll(next, components.subspan(i + 1)), NameState::kPathMissing};
    }
    directory = std::move(next);
  }
  return {directory, NameState::kExists};
}

}  // namespace

HostName TranslateName(std::string_view name, const NameContext& context) {
  const ParsedName parsed = Parse(name, context);
  if (parsed.driveUnset) return {{}, NameState::kPathMissing};
  if (parsed.components.empty()) {
    // An empty name names no file; a bare root names a directory.
    if (name.empty()) return {{}, NameState::kLastMissing};
    struct stat status;
    const std::string root(OpenableDirectory(parsed.root));
    if (::stat(root.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      return {root, NameState::kExists};
    }
    return {root, NameState::kPathMissing};
  }
  std::span<const std::string_view> components = parsed.components;
  HostName directory = ResolveDirectories(parsed.root, components.first(components.size() - 1));
  const std::string_view last = components.back();
  if (directory.state != NameState::kExists) {
    return {JoinHostPath(directory.path, last), directory.state};
  }
  const Lookup found = FindEntry(directory.path, last);
  switch (found.result) {
    case Lookup::kNotFound:
      return {JoinHostPath(directory.path, last), NameState::kLastMissing};
    case Lookup::kWayMissing:
      return {JoinHostPath(directory.path, last), NameState::kPathMissing};
    case Lookup::kUnchecked:
      return {JoinHostPath(directory.path, last), NameState::kUnchecked};
    case Lookup::kFound:
      break;
  }
  HostName result{JoinHostPath(directory.path, found.entry), NameState::kExists};
  struct stat status;
  if (::stat(result.path.c_str(), &status) != 0) {
    if (errno == ENOENT) {
      result.state = NameState::kLastMissing;
    } else if (errno == ENOTDIR) {
      result.state = NameState::kPathMissing;
    } else {
      result.state = NameState::kUnchecked;
    }
  }
  return result;
}

SearchTarget TranslateSearch(std::string_view name, const NameContext& context) {
  const ParsedName parsed = Parse(name, context);
  if (parsed.driveUnset || parsed.components.empty()) return {};
  std::span<const std::string_view> components = parsed.components;
  return {ResolveDirectories(parsed.root, components.first(components.size() - 1)),
          std::string(components.back())};
}

std::vector<std::string> MatchingEntries(const std::string& directory, std::string_view component) {
  std::vector<std::string> entries;
  DIR* listing = ::opendir(std::string(OpenableDirectory(directory)).c_str());
  if (listing == nullptr) return entries;
  const bool pattern = HasWildcards(component);
  while (const dirent* item = ::readdir(listing)) {
    std::string_view entry = item->d_name;
    if (entry == "." || entry == "..") continue;
    if (pattern ? MatchesPattern(component, entry) : SameNameIgnoringCase(component, entry)) {
      entries.emplace_back(entry);
    }
  }
  ::closedir(listing);
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string JoinHostPath(std::string_view directory, std::string_view entry) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(entry);
  return path;
}

}  // namespace kotix
