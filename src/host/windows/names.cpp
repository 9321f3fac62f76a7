// How the Windows host finds DOS and OS/2 names: a drive letter is the folder
// that KOTIX_DRIVE_<letter> names, or else the real Windows drive; both
// separators; and letter case as Windows itself matches it. See names.h.
#include "platform/names.h"

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <span>

#include "host/windows/wide.h"

namespace kotix {
namespace {

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::wstring HostWide(std::string_view path) { return Wide(path.empty() ? "." : path); }

// A name taken apart: the folder it starts from, which is taken as given, and
// the components after it, with "." and ".." already applied.
struct ParsedName {
  bool climbsOut = false;  // a ".." above the root of a drive
  std::string root;        // empty: the working directory
  std::vector<std::string> components;
};

ParsedName Parse(std::string_view name, const NameContext& context) {
  ParsedName parsed;
  std::string_view rest = name;
  bool rooted = true;
  if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') {
    // "C:\FD" and "C:FD" both start at the drive's root: kotix keeps no
    // current directory per drive.
    std::string variable = "KOTIX_DRIVE_";
    variable.push_back(FoldCase(name[0]));
    parsed.root = context.hostVariable ? context.hostVariable(variable) : std::string();
    if (parsed.root.empty()) parsed.root = std::string{FoldCase(name[0]), ':', '\\'};
    rest = name.substr(2);
  } else if (!name.empty() && IsSeparator(name[0])) {
    parsed.root = "\\";
  } else {
    parsed.root = context.baseDirectory;
    rooted = false;
  }
  size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && IsSeparator(rest[at])) ++at;
    const size_t start = at;
    while (at < rest.size() && !IsSeparator(rest[at])) ++at;
    const std::string_view component = rest.substr(start, at - start);
    if (component.empty() || component == ".") continue;
    if (component == ".." && !parsed.components.empty() && parsed.components.back() != "..") {
      parsed.components.pop_back();
    } else if (component == ".." && rooted) {
      parsed.climbsOut = true;
    } else {
      parsed.components.emplace_back(component);
    }
  }
  return parsed;
}

std::string JoinAll(std::string path, std::span<const std::string> components) {
  for (const std::string& component : components) path = JoinHostPath(path, component);
  return path;
}

// The owner of an entry: of the link itself, or of what it points to.
bool OwnerOf(const std::wstring& path, bool ofLink, std::vector<uint8_t>& owner) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (ofLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = ::CreateFileW(path.c_str(), READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid,
                                         nullptr, nullptr, nullptr, &descriptor);
  ::CloseHandle(handle);
  if (result != ERROR_SUCCESS || sid == nullptr || !::IsValidSid(sid)) {
    if (descriptor != nullptr) ::LocalFree(descriptor);
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(sid);
  owner.assign(bytes, bytes + ::GetLengthSid(sid));
  ::LocalFree(descriptor);
  return true;
}

// A symbolic link or junction is followed only when its owner is the system
// or the administrators (who may write anywhere anyway), or the owner of what
// it points to: a user who can write into the tree gains nothing by one.
bool MayFollow(const std::wstring& link) {
  std::vector<uint8_t> linkOwner;
  std::vector<uint8_t> targetOwner;
  if (!OwnerOf(link, true, linkOwner)) return false;
  auto* sid = reinterpret_cast<PSID>(linkOwner.data());
  if (::IsWellKnownSid(sid, WinLocalSystemSid) ||
      ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
    return true;
  }
  return OwnerOf(link, false, targetOwner) && linkOwner == targetOwner;
}

// What an entry is, following a link that may be followed.
enum class Entry { kMissing, kWayMissing, kDirectory, kOther, kRefused, kUnchecked };

Entry Examine(const std::string& path) {
  const std::wstring wide = HostWide(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    switch (::GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_INVALID_NAME:
        return Entry::kMissing;
      case ERROR_PATH_NOT_FOUND:
      case ERROR_BAD_NETPATH:
      case ERROR_BAD_NET_NAME:
      case ERROR_INVALID_DRIVE:
      case ERROR_NOT_READY:
      case ERROR_DIRECTORY:
        return Entry::kWayMissing;
      default:
        return Entry::kUnchecked;
    }
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (!MayFollow(wide)) return Entry::kRefused;
    // A link that points nowhere counts as missing.
    HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Entry::kMissing;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
    ::CloseHandle(handle);
    if (!known) return Entry::kUnchecked;
    return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Entry::kDirectory
                                                                          : Entry::kOther;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Entry::kDirectory : Entry::kOther;
}

// The entry that an existing `path` names in its folder, spelt as the folder
// holds it, so that a path found in another case shows the file's own name.
std::string OwnSpelling(const std::string& directory, std::string_view component) {
  if (HasWildcards(component)) return std::string(component);
  WIN32_FIND_DATAW found;
  const std::wstring wide = HostWide(JoinHostPath(directory, component));
  HANDLE search =
      ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return std::string(component);
  ::FindClose(search);
  const std::string own = Narrow(found.cFileName);
  return SameNameIgnoringCase(own, component) ? own : std::string(component);
}

// Follows the directories of a name; kExists with the host directory when all
// of them are there.
HostName ResolveDirectories(std::string directory, std::span<const std::string> components) {
  for (size_t i = 0; i < components.size(); ++i) {
    std::string next = JoinHostPath(directory, components[i]);
    const std::string rest = JoinAll(next, components.subspan(i + 1));
    switch (Examine(next)) {
      case Entry::kDirectory:
        directory = JoinHostPath(directory, OwnSpelling(directory, components[i]));
        continue;
      case Entry::kRefused:
        return {rest, NameState::kRefused};
      case Entry::kUnchecked:
        return {rest, NameState::kUnchecked};
      default:
        return {rest, NameState::kPathMissing};
    }
  }
  return {directory, NameState::kExists};
}

}  // namespace

HostName TranslateName(std::string_view name, const NameContext& context) {
  const ParsedName parsed = Parse(name, context);
  if (parsed.climbsOut) return {{}, NameState::kPathMissing};
  if (parsed.components.empty()) {
    // An empty name names no file; a bare root names a directory.
    if (name.empty()) return {{}, NameState::kLastMissing};
    const std::string root = parsed.root.empty() ? std::string(".") : parsed.root;
    return {root,
            Examine(root) == Entry::kDirectory ? NameState::kExists : NameState::kPathMissing};
  }
  std::span<const std::string> components = parsed.components;
  HostName directory = ResolveDirectories(parsed.root, components.first(components.size() - 1));
  HostName result{JoinHostPath(directory.path, components.back()), directory.state};
  if (directory.state != NameState::kExists) return result;
  switch (Examine(result.path)) {
    case Entry::kMissing:
      result.state = NameState::kLastMissing;
      break;
    case Entry::kWayMissing:
      result.state = NameState::kPathMissing;
      break;
    case Entry::kRefused:
      result.state = NameState::kRefused;
      break;
    case Entry::kUnchecked:
      result.state = NameState::kUnchecked;
      break;
    case Entry::kDirectory:
    case Entry::kOther:
      result.path = JoinHostPath(directory.path, OwnSpelling(directory.path, components.back()));
      break;
  }
  return result;
}

SearchTarget TranslateSearch(std::string_view name, const NameContext& context) {
  const ParsedName parsed = Parse(name, context);
  if (parsed.climbsOut || parsed.components.empty()) return {};
  std::span<const std::string> components = parsed.components;
  return {ResolveDirectories(parsed.root, components.first(components.size() - 1)),
          components.back()};
}

std::vector<std::string> MatchingEntries(const std::string& directory, std::string_view component) {
  std::vector<std::string> entries;
  WIN32_FIND_DATAW found;
  const std::wstring pattern = HostWide(JoinHostPath(directory, "*"));
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return entries;
  const bool wildcards = HasWildcards(component);
  do {
    const std::string entry = Narrow(found.cFileName);
    if (entry == "." || entry == "..") continue;
    if (wildcards ? MatchesPattern(component, entry) : SameNameIgnoringCase(component, entry)) {
      entries.push_back(entry);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string JoinHostPath(std::string_view directory, std::string_view entry) {
  std::string path(directory);
  if (!path.empty() && !IsSeparator(path.back()) && path.back() != ':') path.push_back('\\');
  path.append(entry);
  return path;
}

}  // namespace kotix
