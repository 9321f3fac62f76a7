// The POSIX host's part of what the sysop reads when a file service stops the
// run: where a name leads, why it leads nowhere, and why access was denied,
// found again on the host after the failure.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/names.h"
#include "platform/platform.h"

namespace kotix {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::string DriveVariable(char letter) {
  std::string variable = "KOTIX_DRIVE_";
  variable.push_back(letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 32) : letter);
  return variable;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A symbolic link on the way to `path` (or at its end) that the file services
// do not follow: its owner is neither root nor the owner of what it points to.
std::string RefusedLink(const std::string& path) {
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    struct stat link;
    struct stat target;
    if (::lstat(prefix.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid != 0 &&
        (::stat(prefix.c_str(), &target) != 0 || target.st_uid != link.st_uid)) {
      return prefix;
    }
    if (end == std::string::npos) return {};
  }
}

std::string AccessReason(const std::string& hostPath) {
  if (hostPath.empty()) return "access denied";
  const std::string link = RefusedLink(hostPath);
  if (!link.empty()) {
    return "access denied: the symbolic link " + link +
           " is not followed, since it belongs neither to root nor to the owner of what it "
           "points to";
  }
  struct stat status;
  if (::stat(hostPath.c_str(), &status) != 0) return "access denied";
  if (S_ISDIR(status.st_mode)) return "access denied: it is a folder, not a file";
  if (!S_ISREG(status.st_mode)) {
    return "access denied: it is not a regular file (a device, a FIFO or a socket)";
  }
  if ((status.st_mode & S_IWUSR) == 0) {
    return "access denied: it has the read-only attribute (its owner may not write it)";
  }
  return "access denied: the permissions of the file or of a folder on the way keep this user "
         "out";
}

}  // namespace

std::string AbsoluteHostPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  return JoinHostPath(here, path == "." ? std::string_view() : std::string_view(path));
}

std::string WhyNotReached(std::string_view name, const NameContext& context,
                          const std::function<bool(std::string_view)>& isSet) {
  auto variable = [&](std::string_view of) {
    return context.hostVariable ? context.hostVariable(of) : std::string();
  };
  if (HasDrive(name)) {
    const std::string drive = DriveVariable(name[0]);
    if (variable(drive).empty()) {
      return drive + (isSet(drive) ? " is empty" : " is unset") + ", so drive " +
             static_cast<char>(drive.back()) + ": does not exist";
    }
  }
  // The first folder on the way that is not there, or that is a file.
  for (size_t end = 0; end < name.size(); ++end) {
    if (!IsSeparator(name[end])) continue;
    const std::string_view folder = name.substr(0, end);
    if (folder.empty() || (HasDrive(folder) && folder.size() == 2)) {
      if (!HasDrive(name)) continue;
      const std::string root = variable(DriveVariable(name[0]));
      if (!IsDirectory(root)) {
        return "the folder " + AbsoluteHostPath(root) + " that " + DriveVariable(name[0]) +
               " names does not exist";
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
  return "a folder on the way does not exist";
}

std::string HostFileReason(int number, const std::string& hostPath) {
  switch (number) {
    case 5:
      return AccessReason(AbsoluteHostPath(hostPath));
    case 101:
      return "written short: the disk is full or a file size limit was reached";
    case 150:
      return "the medium is read-only";
    default:
      return {};
  }
}

}  // namespace kotix
