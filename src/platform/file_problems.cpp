// What the sysop reads on standard error when a file service stops the run:
// the DOS name, the host path it reached or why it reached none, and the
// reason in plain words. The host gives the words that depend on its system.
#include <algorithm>
#include <string>

#include "platform/names.h"
#include "platform/platform.h"

namespace kotix {
namespace {

std::string Reason(int number, const std::string& hostPath) {
  std::string own = HostFileReason(number, hostPath);
  if (!own.empty()) return own;
  switch (number) {
    case 2:
      return "no such file";
    case 3:
      return "no such folder";
    case 4:
      return "too many open files";
    case 100:
      return "read past the end of the file: it is empty or shorter than a whole record";
    case 103:
      return "the file is not open";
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
                                 : Reason(number, hostPath);
  return line + ": " + reason + " (run-time error " + std::to_string(number) + ")";
}

}  // namespace kotix
