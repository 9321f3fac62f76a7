// A BBS tree for the tests: see bbs_tree.h.
#include "support/bbs_tree.h"

#include "driver/startup.h"

namespace kotix::testing {

BbsTree::BbsTree(const BuildTraits& build) : build_(build), dir_(dir_holder_.path()) {
  std::filesystem::create_directories(dir_ / "tg/DATA");
  std::filesystem::create_directories(dir_ / "fd");
  SetSwitches(1, 1, 1, 0);
  WriteBytes(Callers(), CallerBytes({.logon = 1797930000, .logoff = 1797930754}));
  WriteBytes(LastCall(), LastCallBytes("USER: Somebody Else", "Elsewhere", 1797000000));
  WriteBytes(History(), Bytes{});
  WriteBytes(Log(), std::string_view("old log\r\n"));
  NewRun();
}

void BbsTree::SetSwitches(uint8_t lastCall, uint8_t history, uint8_t log, uint8_t realNames) {
  WriteBytes(Settings(),
             ConfigBytes(lastCall, history, log, realNames, "tg\\DATA", "fd", "fd\\FD.LOG"));
}

FakePlatform& BbsTree::NewRun(std::string commandLine) {
  platform_ = std::make_unique<FakePlatform>(build_);
  platform_->SetBaseDirectory(dir_);
  platform_->SetVariable("TELEGARD", "C:\\TG");
  platform_->SetVariable("FD", "C:\\FD");
  platform_->SetCommandLine(std::move(commandLine));
  return *platform_;
}

int BbsTree::RunProgram(std::string commandLine) {
  FakePlatform& platform = NewRun(std::move(commandLine));
  return platform.Run([&] { kotix::RunProgram(platform); });
}

}  // namespace kotix::testing
