// A Telegard and Frontdoor tree in a folder of the test's own, with a
// kotix.dat pointing at it, and a fake platform set up to run kotix there.
#pragma once

#include <filesystem>
#include <string>

#include "support/fake_platform.h"
#include "support/records.h"

namespace kotix::testing {

class BbsTree {
 public:
  explicit BbsTree(const BuildTraits& build = DosBuild());

  // The folder holds kotix.dat, tg/DATA/laston.dat, fd/lastcall.fd,
  // fd/inbound.his and fd/FD.LOG; kotix.dat names them as tg\DATA, fd and
  // fd\FD.LOG, relative to the folder.
  std::filesystem::path Path(std::string_view name) const { return dir_ / name; }
  std::filesystem::path Callers() const { return Path("tg/DATA/laston.dat"); }
  std::filesystem::path LastCall() const { return Path("fd/lastcall.fd"); }
  std::filesystem::path History() const { return Path("fd/inbound.his"); }
  std::filesystem::path Log() const { return Path("fd/FD.LOG"); }
  std::filesystem::path Settings() const { return Path("kotix.dat"); }

  void SetSwitches(uint8_t lastCall, uint8_t history, uint8_t log, uint8_t realNames);
  // A fresh platform for one run of the program in this tree.
  FakePlatform& NewRun(std::string commandLine = "");
  FakePlatform& platform() { return *platform_; }
  // Runs the whole program once and returns its exit code.
  int RunProgram(std::string commandLine = "");

 private:
  const BuildTraits& build_;
  TempDir dir_holder_;
  std::filesystem::path dir_;
  std::unique_ptr<FakePlatform> platform_;
};

}  // namespace kotix::testing
