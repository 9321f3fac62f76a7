// The tests' platform: see fake_platform.h.
#include "support/fake_platform.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace kotix::testing {

FakePlatform::FakePlatform(const BuildTraits& build) : Platform(build) { programName_ = "kotix"; }

void FakePlatform::SetVariable(std::string name, std::string value) {
  for (auto& entry : environment_) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  environment_.emplace_back(std::move(name), std::move(value));
}

void FakePlatform::UnsetVariable(std::string_view name) {
  std::erase_if(environment_, [&](const auto& entry) { return entry.first == name; });
}

void FakePlatform::TypeKeys(std::string_view codes) {
  for (char c : codes) keys_.push_back(static_cast<uint8_t>(c));
}

int FakePlatform::Run(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProcessEnded& end) {
    return end.code;
  }
  throw std::logic_error("the process did not end");
}

void FakePlatform::EndProcess(int code) { throw ProcessEnded{code}; }

std::optional<uint8_t> FakePlatform::NextKeyCode() {
  if (keys_.empty()) return std::nullopt;
  uint8_t code = keys_.front();
  keys_.pop_front();
  return code;
}

void FakePlatform::WriteStream(int stream, std::string_view text) {
  (stream == 2 ? errors_ : output_).append(text);
}

std::string FakePlatform::Row(int row) const {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(CellAt(column, row).character));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> FakePlatform::Rows() const {
  int last = kScreenRows;
  while (last > 0 && !GetScreen().RowHasText(last)) --last;
  std::vector<std::string> rows;
  for (int row = 1; row <= last; ++row) rows.push_back(Row(row));
  return rows;
}

std::vector<std::string> FakePlatform::RowsFrom(int first) const {
  std::vector<std::string> rows = Rows();
  if (rows.size() < static_cast<size_t>(first)) return {};
  return std::vector<std::string>(rows.begin() + first - 1, rows.end());
}

TempDir::TempDir() {
  // A name that no other folder has: made only when it is new.
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "kotix-test-%016llx",
                  static_cast<unsigned long long>(random()));
    path_ = std::filesystem::temp_directory_path() / name;
    std::error_code error;
    if (std::filesystem::create_directory(path_, error)) {
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
      return;
    }
    if (error) throw std::system_error(error, "create_directory");
  }
  throw std::runtime_error("no new folder for the test");
}

TempDir::~TempDir() {
  std::error_code error;
  // Folders a test made unreadable or read-only must be opened up to be
  // removed, and read-only files too where the host will not remove them.
  constexpr auto kAdd = std::filesystem::perm_options::add;
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_symlink(error)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, kAdd, error);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, kAdd, error);
  std::filesystem::remove_all(path_, error);
}

void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
  WriteBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kotix::testing
