// The services every platform shares: the console over the screen model, the
// environment and command line as each build reads them, and the error stop.
#include "platform/platform.h"

#include <cstdlib>

namespace kotix {
namespace {

uint8_t UpperAscii(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

bool EndsWord(uint8_t c) { return c <= ' '; }

}  // namespace

Platform::Platform(const BuildTraits& build) : build_(build) {}

void Platform::ClearScreen() {
  CheckBreak();
  screen_.ClearScreen();
}

void Platform::SetTextColour(uint8_t colour) { screen_.SetTextColour(colour); }

void Platform::SetBackground(uint8_t colour) { screen_.SetBackground(colour); }

void Platform::MoveCursor(int column, int row) { screen_.MoveCursor(column, row); }

void Platform::WriteChar(uint8_t character) {
  CheckBreak();
  screen_.WriteChar(character);
}

void Platform::WriteLineEnd() {
  WriteChar(13);
  WriteChar(10);
}

std::optional<uint8_t> Platform::GetKey() {
  CheckBreak();
  return NextKeyCode();
}

std::string Platform::GetEnvironment(std::string_view name) const {
  std::string wanted(name);
  if (!build_.environmentAnyCase) {
    for (char& c : wanted) c = static_cast<char>(UpperAscii(c));
  }
  for (const auto& [key, value] : environment_) {
    if (key == wanted) return value.substr(0, 255);
  }
  if (build_.environmentAnyCase) {
    for (const auto& [key, value] : environment_) {
      if (SameIgnoringCase(key, wanted)) return value.substr(0, 255);
    }
  }
  return {};
}

std::string Platform::HostVariable(std::string_view name) const {
  for (const auto& [key, value] : environment_) {
    if (key == name) return value;
  }
  return {};
}

std::string Platform::GetParameter(int index) const {
  std::string_view tail = commandTail_;
  size_t at = 0;
  for (int word = 1;; ++word) {
    while (at < tail.size() && EndsWord(tail[at])) ++at;
    if (at >= tail.size()) return {};
    std::string text;
    bool quoted = false;
    while (at < tail.size() && (quoted || !EndsWord(tail[at]))) {
      char c = tail[at++];
      if (build_.quotedWords && c == '"') {
        quoted = !quoted;
      } else {
        text.push_back(c);
      }
    }
    if (word == index) return text.substr(0, 255);
  }
}

void Platform::TellSysop(std::string_view message) {
  std::string line = "kotix: ";
  line.append(message).push_back('\n');
  WriteStream(2, line);
}

void Platform::WriteErrorLine(std::string_view line) { WriteStream(2, std::string(line) + '\n'); }

void Platform::WriteOutputLine(std::string_view line) { WriteStream(1, std::string(line) + '\n'); }

void Platform::ExitProcess(int code) {
  EndProcess(code);
  std::abort();  // EndProcess never returns
}

void Platform::RunTimeError(int number, ErrorPlace place) {
  for (char c : build_.ErrorReport(number, place, programName_)) {
    screen_.WriteChar(static_cast<uint8_t>(c));
  }
  TellSysop(FileProblem(number));
  ExitProcess(build_.ErrorExitCode(number));
}

void Platform::HeapOverflow() {
  for (char c : build_.ErrorReport(kHeapOverflow, {Service::Heap, 0}, programName_)) {
    screen_.WriteChar(static_cast<uint8_t>(c));
  }
  TellSysop("out of memory (run-time error " + std::to_string(kHeapOverflow) + ")");
  ExitProcess(build_.ErrorExitCode(kHeapOverflow));
}

}  // namespace kotix
