// The platform of the two programs on a POSIX host: the console on standard
// output, keys from standard input, the break key and the ends of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/posix/terminal.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace kotix {

// The first thing a program does: memory that runs out becomes the build's
// error stop 203, and standard input, output and error are opened on
// /dev/null where they are closed, so that no file the run opens can take
// their place.
void PrepareProcess(const BuildTraits& build);

// One per process: it takes over the signals that end, stop or interrupt it,
// so that the terminal is given back whatever the end.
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
  // Standard input, read as it comes; waits wake up for signals.
  class Input : public ByteSource {
   public:
    explicit Input(HostPlatform& platform) : platform_(platform) {}
    int Next(bool shortWait) override;

   private:
    HostPlatform& platform_;
    uint8_t buffer_[256];
    size_t next_ = 0;
    size_t count_ = 0;
    bool ended_ = false;
  };

  std::unique_ptr<TerminalSink> terminal_;
  std::unique_ptr<TranscriptSink> transcript_;
  bool keyboardIsTerminal_ = false;
  Input input_{*this};
  KeyDecoder decoder_;
  int pendingCode_ = -1;  // the scan code of an extended key, given at the next call
  bool breaking_ = false;
  // Lines for standard error held back while the terminal shows the screen.
  std::string heldErrors_;

  // What standard error still has to say at the end: the held lines, and a
  // standard output that could not be written.
  void FinishStandardError();
};

}  // namespace kotix
