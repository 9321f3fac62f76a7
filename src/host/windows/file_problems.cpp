// The Windows host's part of what the sysop reads when a file service stops
// the run: where a name leads, why it leads nowhere, and why access was
// denied, found again on the host after the failure.
#include <windows.h>

#include <string>

#include "host/windows/wide.h"
#include "platform/names.h"
#include "platform/platform.h"

namespace kotix {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Plain ASCII arithmetic, independent of the locale: 'c' (99) becomes 'C' (67), and anything
// outside a to z passes unchanged.
char UpperLetter(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 32) : letter;
}

std::string DriveVariable(char letter) { return std::string("KOTIX_DRIVE_") + UpperLetter(letter); }

// An empty path stands for the current folder. On failure the result is INVALID_FILE_ATTRIBUTES,
// which has every bit set, so callers must rule it out before testing a single attribute:
// otherwise a missing path would pass as a folder.
DWORD AttributesOf(const std::string& path) {
  return ::GetFileAttributesW(Wide(path.empty() ? "." : path).c_str());
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string AccessReason(const std::string& hostPath) {
  if (hostPath.empty()) return "access denied";
  const DWORD attributes = AttributesOf(hostPath);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return "access denied: it is a device (such as NUL, CON or COM1) or cannot be examined";
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return "access denied: it is a folder, not a file";
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return "access denied: it has the read-only attribute";
  }
  // The attributes were read without opening the file, so they cannot show a sharing conflict or
  // missing permissions; the message has to name both.
  return "access denied: the file is in use by a program that shares it with none, or the "
         "permissions of the file or of a folder on the way keep this user out";
}

}  // namespace

std::string AbsoluteHostPath(const std::string& path) {
  if (path.empty()) return path;
  const std::wstring wide = Wide(path);
  // With no buffer the call returns the size needed including the final null, while the second
  // call returns the length without it: for C:\a first 5, then 4. A second result of 5 or more
  // means the path no longer fits, and the path is returned as given.
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return Narrow(full);
}

// Tests each prefix that ends before a separator, from the left, and reports the first that fails.
// For C:\DATA\X.DAT these are C: and then C:\DATA; the last part has no separator after it and is
// never examined.
std::string WhyNotReached(std::string_view name, const NameContext& context,
                          const std::function<bool(std::string_view)>& isSet) {
  auto variable = [&](std::string_view of) {
    // Calling an empty std::function would throw, so a context without a lookup counts as having
    // no variables.
    return context.hostVariable ? context.hostVariable(of) : std::string();
  };
  // The first folder on the way that is not there, or that is a file. A drive
  // without a variable is the real one, which may be missing too.
  for (size_t end = 0; end < name.size(); ++end) {
    if (!IsSeparator(name[end])) continue;
    const std::string_view folder = name.substr(0, end);
    if (folder.empty() || (HasDrive(folder) && folder.size() == 2)) {
      // A leading separator without a drive gives an empty prefix, which has nothing to check.
      if (!HasDrive(name)) continue;
      const std::string drive = DriveVariable(name[0]);
      const std::string root = variable(drive);
      if (root.empty() && !IsDirectory(std::string{UpperLetter(name[0]), ':', '\\'})) {
        return drive + (isSet(drive) ? " is empty" : " is unset") + ", and Windows has no drive " +
               UpperLetter(name[0]) + ":";
      }
      if (!root.empty() && !IsDirectory(root)) {
        return "the folder " + AbsoluteHostPath(root) + " that " + drive + " names does not exist";
      }
      continue;
    }
    const HostName way = TranslateName(folder, context);
    if (way.state == NameState::kExists && IsDirectory(way.path)) continue;
    if (way.state == NameState::kExists) {
      return std::string(folder) + ", " + AbsoluteHostPath(way.path) + ", is a file, not a folder";
    }
    return "the folder " + std::string(folder) +
           (way.path.empty() ? std::string() : ", " + AbsoluteHostPath(way.path) + ",") +
           " does not exist";
  }
  // Reached when no prefix fails now, for instance because the folder has appeared since the
  // failure.
  return "a folder on the way does not exist";
}

// Only number 5 examines the path again; a number without a reason here gives an empty string.
std::string HostFileReason(int number, const std::string& hostPath) {
  switch (number) {
    case 5:
      return AccessReason(hostPath);
    case 101:
      return "written short: the disk is full";
    case 150:
      return "the medium is write-protected";
    default:
      return {};
  }
}

}  // namespace kotix
