// The Windows host's platform: environment and command line from the process,
// the console or a transcript on standard output, keys from console input
// events or standard input's bytes, and the console's control events. The
// control handler runs on a thread of its own; what it touches is atomic or
// made for the end of the process.
#include "host/windows/host_platform.h"

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "host/windows/wide.h"
#include "platform/cp437.h"
#include "platform/names.h"

namespace kotix {
namespace {

// How long a program may take to send the rest of a key after its escape.
constexpr int kEscapeWaitMs = 50;
// How long the end of the input waits for a break that was sent before it.
constexpr DWORD kBreakOnItsWayMs = 250;
// A process that the console's close, a logoff or a shutdown ends, as Windows
// itself ends a console program there.
constexpr UINT kClosedByConsole = 0xC000013A;

std::atomic<bool> breakRequested{false};
HANDLE breakEvent = nullptr;

ConsoleSink* liveConsole = nullptr;
TranscriptSink* liveTranscript = nullptr;
const Screen* liveScreen = nullptr;

HANDLE consoleInput = INVALID_HANDLE_VALUE;
DWORD savedInputMode = 0;
std::atomic<bool> inputModeChanged{false};

void RestoreInputMode() noexcept {
  if (inputModeChanged.exchange(false)) ::SetConsoleMode(consoleInput, savedInputMode);
}

// Key events only, without echo or line editing, and Ctrl-C as a key (the
// break key) rather than a control event.
void EnterRawInput() {
  if (inputModeChanged || !::GetConsoleMode(consoleInput, &savedInputMode)) return;
  const DWORD raw =
      savedInputMode & ~(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                         ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  inputModeChanged = ::SetConsoleMode(consoleInput, raw) != 0;
}

// The end of the process, by whatever way: the transcript's last rows, then
// the console given back.
void LeaveConsole() noexcept {
  if (liveTranscript != nullptr && liveScreen != nullptr) liveTranscript->Finish(*liveScreen);
  if (liveConsole != nullptr) liveConsole->Leave();
  RestoreInputMode();
}

// Standard input that is a pipe or a file: a thread reads it as it comes, so
// that a wait for a key also ends at once for the break key.
class PipeInput : public ByteSource {
 public:
  explicit PipeInput(HANDLE input) : input_(input) {}

  int Next(bool shortWait) override {
    std::unique_lock<std::mutex> hold(lock_);
    if (!started_) {
      started_ = true;
      std::thread([this] { ReadAll(); }).detach();
    }
    auto ready = [this] { return !bytes_.empty() || ended_ || breakRequested; };
    if (shortWait) {
      changed_.wait_for(hold, std::chrono::milliseconds(kEscapeWaitMs), ready);
    } else {
      changed_.wait(hold, ready);
    }
    if (bytes_.empty()) return -1;
    const uint8_t byte = bytes_.front();
    bytes_.pop_front();
    return byte;
  }

  // Wakes a waiting Next, for the break key.
  static void WakeUp() {
    if (live_ != nullptr) live_->changed_.notify_all();
  }

  static PipeInput* live_;

 private:
  void ReadAll() {
    for (;;) {
      uint8_t buffer[256];
      DWORD got = 0;
      const bool read = ::ReadFile(input_, buffer, sizeof buffer, &got, nullptr) != 0;
      std::lock_guard<std::mutex> hold(lock_);
      if (!read || got == 0) {
        ended_ = true;
        changed_.notify_all();
        return;
      }
      bytes_.insert(bytes_.end(), buffer, buffer + got);
      changed_.notify_all();
    }
  }

  HANDLE input_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<uint8_t> bytes_;
  bool started_ = false;
  bool ended_ = false;
};

PipeInput* PipeInput::live_ = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // Both are the break key, as on DOS.
      breakRequested = true;
      if (breakEvent != nullptr) ::SetEvent(breakEvent);
      PipeInput::WakeUp();
      return TRUE;
    default:
      // The console is closing, or the session ends.
      LeaveConsole();
      ::TerminateProcess(::GetCurrentProcess(), kClosedByConsole);
      return TRUE;
  }
}

// DOS scan codes of the extended keys, by Windows virtual key.
int ScanCodeOf(WORD key) {
  switch (key) {
    case VK_UP:
      return 72;
    case VK_DOWN:
      return 80;
    case VK_LEFT:
      return 75;
    case VK_RIGHT:
      return 77;
    case VK_HOME:
      return 71;
    case VK_END:
      return 79;
    case VK_PRIOR:
      return 73;
    case VK_NEXT:
      return 81;
    case VK_INSERT:
      return 82;
    case VK_DELETE:
      return 83;
    case VK_F11:
      return 133;
    case VK_F12:
      return 134;
    default:
      if (key >= VK_F1 && key <= VK_F10) return 59 + (key - VK_F1);
      return -1;
  }
}

KeyPress Codes(int first, int second = -1) {
  KeyPress key;
  key.codes[0] = static_cast<uint8_t>(first);
  key.count = 1;
  if (second >= 0) {
    key.codes[1] = static_cast<uint8_t>(second);
    key.count = 2;
  }
  return key;
}

// The key codes of a key press, as DOS gives them.
KeyPress KeyOf(const KEY_EVENT_RECORD& event) {
  const wchar_t character = event.uChar.UnicodeChar;
  const DWORD state = event.dwControlKeyState;
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  if (character == 0) {
    const int scan = ScanCodeOf(event.wVirtualKeyCode);
    return scan < 0 || alt ? KeyPress{} : Codes(0, scan);
  }
  // An Alt chord is consumed whole; AltGr (Alt with Ctrl) types characters.
  if (alt && !ctrl) return {};
  if (character == 3) {
    KeyPress breakKey;
    breakKey.breakKey = true;
    return breakKey;
  }
  switch (character) {
    case L'\r':
    case L'\n':
      return Codes(13);
    case 8:
    case 127:
      return Codes(8);
    default:
      break;
  }
  if (character < 32) return Codes(character);
  const int code = Cp437FromUnicode(character);
  return code < 0 ? KeyPress{} : Codes(code);
}

// The program as it was started, without the ".exe" that Windows adds to
// the name typed, so that reports name it as on every other host.
std::string ProgramName(const std::string& started) {
  std::string name = started.empty() ? std::string("kotix") : started;
  constexpr std::string_view kSuffix = ".exe";
  if (name.size() > kSuffix.size() &&
      SameNameIgnoringCase(std::string_view(name).substr(name.size() - kSuffix.size()), kSuffix)) {
    name.resize(name.size() - kSuffix.size());
  }
  return name;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

// Memory kept back for the report of the memory that ran out.
constexpr size_t kMemoryReserve = 64 * 1024;
void* memoryReserve = nullptr;
Platform* memoryPlatform = nullptr;
const BuildTraits* memoryBuild = nullptr;
// The build's report, made while there was memory, for a failure before the
// platform is there to make it.
char earlyReport[192];
size_t earlyReportLength = 0;

void OnOutOfMemory() {
  static std::atomic<bool> entered{false};
  const int code = memoryBuild != nullptr ? memoryBuild->ErrorExitCode(kHeapOverflow) : 1;
  // Out of memory again while reporting it: no report can be made.
  if (entered.exchange(true)) ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  std::free(memoryReserve);
  memoryReserve = nullptr;
  if (memoryPlatform != nullptr) memoryPlatform->HeapOverflow();
  WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), std::string_view(earlyReport, earlyReportLength));
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
}

}  // namespace

void PrepareProcess(const BuildTraits& build) {
  // Out of memory is an error stop like the others, never an abort, from the
  // start: once a throw finds no memory either, it could only abort.
  memoryBuild = &build;
  std::set_new_handler(OnOutOfMemory);
  const std::string report = build.ErrorReport(kHeapOverflow, {Service::Heap, 0}, "kotix");
  earlyReportLength = std::min(report.size(), sizeof earlyReport);
  std::copy_n(report.data(), earlyReportLength, earlyReport);
  const struct {
    DWORD stream;
    DWORD access;
  } streams[] = {{STD_INPUT_HANDLE, GENERIC_READ},
                 {STD_OUTPUT_HANDLE, GENERIC_WRITE},
                 {STD_ERROR_HANDLE, GENERIC_WRITE}};
  for (const auto& stream : streams) {
    const HANDLE handle = ::GetStdHandle(stream.stream);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    const HANDLE nul = ::CreateFileW(L"NUL", stream.access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (nul != INVALID_HANDLE_VALUE) ::SetStdHandle(stream.stream, nul);
  }
}

HostPlatform::HostPlatform(const BuildTraits& build, int, char**) : Platform(build) {
  // Names beginning with '=' are the shell's current folder per drive, not
  // variables of the environment.
  if (LPWCH block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::string text = Narrow(entry);
      if (text.empty() || text[0] == '=') continue;
      const size_t equals = text.find('=');
      environment_.emplace_back(text.substr(0, equals), equals == std::string::npos
                                                            ? std::string()
                                                            : text.substr(equals + 1));
    }
    ::FreeEnvironmentStringsW(block);
  }
  // The arguments in Unicode, whatever the ANSI code page.
  int count = 0;
  if (LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    if (count > 0) programName_ = ProgramName(Narrow(words[0]));
    for (int i = 1; i < count; ++i) {
      if (i > 1) commandTail_.push_back(' ');
      commandTail_ += Narrow(words[i]);
    }
    ::LocalFree(words);
  }
  if (programName_.empty()) programName_ = ProgramName({});

  breakEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  input_ = ::GetStdHandle(STD_INPUT_HANDLE);
  keyboardIsConsole_ = IsConsole(input_);
  consoleInput = keyboardIsConsole_ ? input_ : INVALID_HANDLE_VALUE;
  if (!keyboardIsConsole_) {
    auto pipe = std::make_unique<PipeInput>(input_);
    PipeInput::live_ = pipe.get();
    bytes_ = std::move(pipe);
  }
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(output)) {
    console_ = std::make_unique<ConsoleSink>(output, HostVariable("NO_COLOR").empty());
    AttachSink(console_.get());
  } else {
    transcript_ = std::make_unique<TranscriptOnHandle>(output);
    AttachSink(transcript_.get());
  }
  liveConsole = console_.get();
  liveTranscript = transcript_.get();
  liveScreen = &GetScreen();
  ::SetConsoleCtrlHandler(OnControl, TRUE);
  memoryReserve = std::malloc(kMemoryReserve);
  memoryPlatform = this;
}

HostPlatform::~HostPlatform() {
  memoryPlatform = nullptr;
  std::free(memoryReserve);
  memoryReserve = nullptr;
  ::SetConsoleCtrlHandler(OnControl, FALSE);
  LeaveConsole();
  FinishStandardError();
  liveConsole = nullptr;
  liveTranscript = nullptr;
  liveScreen = nullptr;
  AttachSink(nullptr);
}

Date HostPlatform::CurrentDate() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return Date{now.wYear, now.wMonth, now.wDay, now.wDayOfWeek};
}

int64_t HostPlatform::CurrentUnixTime() { return static_cast<int64_t>(std::time(nullptr)); }

void HostPlatform::EndProcess(int code) {
  ::SetConsoleCtrlHandler(OnControl, FALSE);
  LeaveConsole();
  FinishStandardError();
  // At once, as _exit ends a POSIX process: no thread left waiting for input
  // (the pipe's reader) can hold up the end or change its code.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));
}

void HostPlatform::WriteStream(int stream, std::string_view text) {
  if (stream == 2 && console_ != nullptr) {
    heldErrors_.append(text);
  } else {
    WriteAll(::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text);
  }
}

void HostPlatform::FinishStandardError() {
  if (const DWORD error = StandardOutputError()) {
    heldErrors_ += "kotix: standard output: ";
    heldErrors_ += error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
                       ? "No space left on device"
                       : "Windows error " + std::to_string(error);
    heldErrors_ += " (what the screen showed was not all written)\n";
  }
  WriteAll(::GetStdHandle(STD_ERROR_HANDLE), heldErrors_);
  heldErrors_.clear();
}

void HostPlatform::CheckBreak() {
  if (!breakRequested || breaking_) return;
  breakRequested = false;
  breaking_ = true;  // the report's own writes come back here
  for (char c : Build().BreakReport(programName_)) WriteChar(static_cast<uint8_t>(c));
  ExitProcess(Build().breakExitCode);
}

KeyPress HostPlatform::KeyFromConsole() {
  if (repeats_ > 0) {
    --repeats_;
    return repeated_;
  }
  for (;;) {
    const HANDLE waits[2] = {input_, breakEvent};
    const DWORD woken =
        ::WaitForMultipleObjects(breakEvent != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) {
      CheckBreak();
      continue;
    }
    INPUT_RECORD record;
    DWORD got = 0;
    if (woken != WAIT_OBJECT_0 || !::ReadConsoleInputW(input_, &record, 1, &got) || got == 0) {
      KeyPress end;
      end.ended = true;
      return end;
    }
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const KeyPress key = KeyOf(record.Event.KeyEvent);
    if (key.count == 0 && !key.breakKey) continue;
    if (record.Event.KeyEvent.wRepeatCount > 1) {
      repeated_ = key;
      repeats_ = record.Event.KeyEvent.wRepeatCount - 1;
    }
    return key;
  }
}

std::optional<uint8_t> HostPlatform::NextKeyCode() {
  if (pendingCode_ >= 0) {
    const auto code = static_cast<uint8_t>(pendingCode_);
    pendingCode_ = -1;
    return code;
  }
  if (keyboardIsConsole_) EnterRawInput();
  for (;;) {
    const KeyPress key = keyboardIsConsole_ ? KeyFromConsole() : decoder_.Decode(*bytes_, false);
    if (key.breakKey) breakRequested = true;
    // A break that came with the end of the input still ends as a break.
    // Windows hands a break to a thread it starts for it, so at the end of
    // the input one on its way is given a moment to arrive.
    if (key.ended && breakEvent != nullptr) ::WaitForSingleObject(breakEvent, kBreakOnItsWayMs);
    CheckBreak();
    if (key.ended) return std::nullopt;
    if (key.count == 0) continue;
    if (key.count == 2) pendingCode_ = key.codes[1];
    return key.codes[0];
  }
}

}  // namespace kotix
