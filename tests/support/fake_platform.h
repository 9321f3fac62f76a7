// The platform of the in-process tests: a screen of cells, scripted keys, a
// fixed date and clock, an environment map, and real files in a folder of the
// test's own. Ending the process throws ProcessEnded, which Run catches.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kotix::testing {

struct ProcessEnded {
  int code;
};

class FakePlatform : public Platform {
 public:
  explicit FakePlatform(const BuildTraits& build = DosBuild());

  void SetVariable(std::string name, std::string value);
  void UnsetVariable(std::string_view name);
  void SetCommandLine(std::string tail) { commandTail_ = std::move(tail); }
  void SetBaseDirectory(const std::filesystem::path& path) { baseDirectory_ = path.string(); }
  void SetDate(Date date) { date_ = date; }
  void SetUnixTime(int64_t time) { unixTime_ = time; }
  // Key codes as GetKey returns them: an extended key is 0 and its scan code.
  void TypeKeys(std::string_view codes);
  void TypeKey(uint8_t code) { keys_.push_back(code); }
  size_t KeysLeft() const { return keys_.size(); }

  // Runs `body`, which must end the process; returns the exit code.
  int Run(const std::function<void()>& body);

  // The characters of a screen row (1 to 25), trailing blanks removed.
  std::string Row(int row) const;
  // Rows 1 to the last that holds text.
  std::vector<std::string> Rows() const;
  // The same from row `first` on; empty when no row from there holds text.
  std::vector<std::string> RowsFrom(int first) const;
  const Cell& CellAt(int column, int row) const { return GetScreen().At(column, row); }
  // What was written beside the screen on standard output and standard error.
  const std::string& StandardOutput() const { return output_; }
  const std::string& StandardError() const { return errors_; }

  Date CurrentDate() override { return date_; }
  int64_t CurrentUnixTime() override { return unixTime_; }

 protected:
  void EndProcess(int code) override;
  std::optional<uint8_t> NextKeyCode() override;
  void WriteStream(int stream, std::string_view text) override;

 private:
  std::string output_;
  std::string errors_;
  std::deque<uint8_t> keys_;
  Date date_{2026, 12, 22, 2};
  int64_t unixTime_ = 1797940800;  // 2026-12-22 12:00:00 UTC
};

// A file's permissions with and without the owner's write permission: the
// read-only attribute on every host.
constexpr std::filesystem::perms kReadOnlyFile = std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read;
constexpr std::filesystem::perms kWritableFile =
    kReadOnlyFile | std::filesystem::perms::owner_write;

// A folder of the test's own, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);

}  // namespace kotix::testing
