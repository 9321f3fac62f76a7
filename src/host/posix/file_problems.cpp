// What the sysop reads on standard error when a file service stops the run:
// the DOS name, the host path it reached or why it reached none, and the
// reason in plain words, found again on the host after the failure.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::string Reason(int number, const std::string& hostPath) {
  switch (number) {
    case 2:
      return "no such file";
    case 3:
      return "no such folder";
    case 4:
      return "too many open files";
    case 5:
      return AccessReason(hostPath);
    case 100:
      return "read past the end of the file: it is empty or shorter than a whole record";
    case 101:
      return "written short: the disk is full or a file size limit was reached";
    case 103:
      return "the file is not open";
    case 150:
      return "the medium is read-only";
    case 160:
      return "the device failed while writing";
    case 161:
      return "the device failed while reading";
    case 203:
      return "out of memory";
    default:
      return "input/output error";
  }
}

}  // namespace

void Platform::Concern(std::string_view name, std::string_view hostPath, std::string_view reason) {
  concernName_.assign(name);
  concernHost_.assign(hostPath);
  concernReason_.assign(reason);
}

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

std::string Platform::DescribeName(std::string_view name) const {
  const std::string_view cut = CutName(name, build_.fileNameLimit);
  const HostName host = TranslateName(cut, FileNames());
  if (host.state != NameState::kPathMissing) {
    return std::string(name) + " (" + AbsoluteHostPath(host.path) + ")";
  }
  auto isSet = [this](std::string_view variable) {
    return std::any_of(environment_.begin(), environment_.end(),
                       [&](const auto& entry) { return entry.first == variable; });
  };
  return std::string(name) + " (not reached: " + WhyNotReached(cut, FileNames(), isSet) + ")";
}

std::string Platform::FileProblem(int number) const {
  std::string line;
  if (concernName_.empty()) {
    line = "a file";
  } else if (concernHost_.empty()) {
    line = DescribeName(concernName_);
  } else {
    line = concernName_ + " (" + AbsoluteHostPath(concernHost_) + ")";
  }
  std::string hostPath = concernHost_;
  if (hostPath.empty() && !concernName_.empty()) {
    hostPath = TranslateName(CutName(concernName_, build_.fileNameLimit), FileNames()).path;
  }
  // The file services' own word on a refusal comes first: they saw what was opened.
  const std::string reason = number == 5 && !concernReason_.empty()
                                 ? "access denied: " + concernReason_
                                 : Reason(number, AbsoluteHostPath(hostPath));
  return line + ": " + reason + " (run-time error " + std::to_string(number) + ")";
}

}  // namespace kotix
