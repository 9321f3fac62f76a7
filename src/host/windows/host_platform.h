// The platform of the two programs on a Windows host: the console or a
// transcript on standard output, keys from console input events or from
// standard input's bytes, the break key and the ends of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/windows/terminal.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace kotix {

// Made before anything else, before the platform: running out of memory
// becomes the build's error stop, and a standard stream that the starter left
// without a handle is opened on NUL, so that no file of the tree takes its place.
void PrepareProcess(const BuildTraits& build);

// One per process: it takes over the console's Ctrl-C, Ctrl-Break and close
// events, so that the console is given back whatever the end.
class HostPlatform : public Platform {
 public:
  HostPlatform(const BuildTraits& build, int argc, char** argv);
  ~HostPlatform() override;

  Date CurrentDate() override;
  int64_t CurrentUnixTime() override;

 protected:
  [[noreturn]] void EndProcess(int code) override;
  std::optional<uint8_t> NextKeyCode() override;
  void CheckBreak() override;
  void WriteStream(int stream, std::string_view text) override;

 private:
  // The key codes of one console input event, or none.
  KeyPress KeyFromConsole();

  std::unique_ptr<ConsoleSink> console_;
  std::unique_ptr<TranscriptSink> transcript_;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  bool keyboardIsConsole_ = false;
  std::unique_ptr<ByteSource> bytes_;  // standard input that is no console, read as it comes
  KeyDecoder decoder_;
  int pendingCode_ = -1;  // the scan code of an extended key, given at the next call
  int repeats_ = 0;       // further presses of the last console key
  KeyPress repeated_;
  bool breaking_ = false;
  // Lines for standard error held back while the console shows the screen.
  std::string heldErrors_;

  // What standard error still has to say at the end: the held lines, and a
  // standard output that could not be written.
  void FinishStandardError();
};

}  // namespace kotix
