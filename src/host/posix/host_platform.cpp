// The POSIX host's platform: environment and command line from the process,
// the console on standard output, raw keys on a terminal, and the signals.
// What a signal handler touches lives in this file's globals and is safe to
// use from a handler: flags, termios calls and the sinks' end-of-run writes.
#include "host/posix/host_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>

extern char** environ;

namespace kotix {
namespace {

// How long a terminal may take to send the rest of a key after its escape.
constexpr int kEscapeWaitMs = 50;

volatile sig_atomic_t breakRequested = 0;

TerminalSink* liveTerminal = nullptr;
TranscriptSink* liveTranscript = nullptr;
const Screen* liveScreen = nullptr;

termios savedModes;
termios rawModes;
volatile sig_atomic_t rawWanted = 0;  // raw input was switched on and is kept
volatile sig_atomic_t rawActive = 0;  // the terminal is in raw input now

void SetModes(const termios& modes, int when) noexcept {
  while (::tcsetattr(STDIN_FILENO, when, &modes) != 0 && errno == EINTR) {
  }
}

// No echo, no line editing, and Ctrl-C as a byte (the break key) rather than
// a signal; output is left as it is.
void EnterRawInput() {
  if (rawWanted != 0 || ::tcgetattr(STDIN_FILENO, &savedModes) != 0) return;
  rawModes = savedModes;
  rawModes.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  rawModes.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  rawModes.c_cc[VMIN] = 1;
  rawModes.c_cc[VTIME] = 0;
  rawWanted = 1;
  // Marked before the switch: a signal that ends the process just after it
  // must find the modes to give back (giving them back early costs nothing).
  rawActive = 1;
  SetModes(rawModes, TCSANOW);
}

void ResumeRawInput() noexcept {
  if (rawWanted == 0 || rawActive != 0) return;
  rawActive = 1;
  SetModes(rawModes, TCSANOW);
}

void RestoreModes() noexcept {
  if (rawActive == 0) return;
  SetModes(savedModes, TCSADRAIN);
  rawActive = 0;
}

// The end of the process, by whatever way: the transcript's last rows, then
// the terminal given back.
void LeaveConsole() noexcept {
  if (liveTranscript != nullptr && liveScreen != nullptr) liveTranscript->Finish(*liveScreen);
  if (liveTerminal != nullptr) liveTerminal->Leave();
  RestoreModes();
}

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
struct sigaction previousActions[std::size(kHandledSignals)];

void SetDefault(int signal) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void Unblock(int signal) noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// The break handler also writes a byte here, and the key wait watches it with
// standard input: a break that comes just before the wait begins still ends it.
// Made at the first key wait: an import, which waits for no key, needs none.
int wakeUp[2] = {-1, -1};

void OnBreak(int) {
  const int saved = errno;
  breakRequested = 1;
  if (wakeUp[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeUp[1], &byte, 1);
  }
  errno = saved;
}

void OpenWakeUp() {
  if (::pipe(wakeUp) != 0) {
    wakeUp[0] = wakeUp[1] = -1;
    return;
  }
  for (int fd : wakeUp) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

void DrainWakeUp() {
  char bytes[16];
  while (wakeUp[0] >= 0 && ::read(wakeUp[0], bytes, sizeof bytes) > 0) {
  }
}

void OnEnd(int signal) {
  LeaveConsole();
  SetDefault(signal);
  Unblock(signal);
  ::raise(signal);
  ::_exit(128 + signal);
}

void OnContinue(int) {
  const int saved = errno;
  ResumeRawInput();
  if (liveTerminal != nullptr) liveTerminal->RequestRedraw();
  errno = saved;
}

// `previous`, when given, receives the action that the new one replaces.
void Install(int signal, void (*handler)(int), bool restart, struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // One handler at a time: none of them runs inside another.
  for (int other : kHandledSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = restart ? SA_RESTART : 0;
  ::sigaction(signal, &action, previous);
}

// Stopped with the terminal given back; when continued, take it again.
void OnStop(int signal) {
  const int saved = errno;
  if (liveTerminal != nullptr) liveTerminal->Leave();
  RestoreModes();
  SetDefault(signal);
  Unblock(signal);
  ::raise(signal);
  Install(signal, OnStop, true);
  OnContinue(SIGCONT);
  errno = saved;
}

void OnResize(int) {
  if (liveTerminal != nullptr) liveTerminal->RequestRedraw();
}

// The handler of each signal of kHandledSignals, in the same order.
struct Handler {
  void (*function)(int);
  // Not restarted: a call that blocks elsewhere (waiting for a lock) returns
  // with EINTR, so the break key is not held up until it ends.
  bool restart;
  // Started under nohup, or by a shell without job control: kept ignored.
  bool keepIgnored;
};
constexpr Handler kHandlers[] = {
    {OnBreak, false, false}, {OnEnd, false, false}, {OnEnd, false, true},
    {OnEnd, false, true},    {OnStop, true, true},  {OnContinue, true, false},
    {OnResize, true, false},
};
static_assert(std::size(kHandlers) == std::size(kHandledSignals));

// SIG_BLOCK or SIG_UNBLOCK; `previous`, when given, receives the mask before.
void MaskHandledSignals(int how, sigset_t* previous = nullptr) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kHandledSignals) sigaddset(&set, signal);
  ::sigprocmask(how, &set, previous);
}

void InstallHandlers() {
  // Each handler is installed by the call that also gives the action it
  // replaces. The signals wait meanwhile, so that one which the process was
  // started ignoring is ignored again before it can arrive.
  sigset_t mask;
  MaskHandledSignals(SIG_BLOCK, &mask);
  for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
    const Handler& handler = kHandlers[i];
    Install(kHandledSignals[i], handler.function, handler.restart, &previousActions[i]);
    if (handler.keepIgnored && previousActions[i].sa_handler == SIG_IGN) {
      ::sigaction(kHandledSignals[i], &previousActions[i], nullptr);
    }
  }
  // A file size limit then fails the write with EFBIG, which the file services
  // report; output to a closed pipe is dropped and the import still completes.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// Every other signal whose default action ends the process. Each gives the
// terminal back first, so they are taken over only when there is a terminal
// to give back: a run in a pipe pays nothing for them.
constexpr int kEndingSignals[] = {
    SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#if defined(SIGPOLL) && defined(__linux__)
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
struct sigaction endingPrevious[NSIG];
bool endingTaken[NSIG] = {};

void TakeEndingSignal(int signal) {
  if (signal <= 0 || signal >= NSIG) return;
  Install(signal, OnEnd, false, &endingPrevious[signal]);
  endingTaken[signal] = true;
  // One that the process was started ignoring does not end it: kept so.
  if (endingPrevious[signal].sa_handler == SIG_IGN) {
    ::sigaction(signal, &endingPrevious[signal], nullptr);
    endingTaken[signal] = false;
  }
}

void TakeEndingSignals() {
  for (int signal : kEndingSignals) TakeEndingSignal(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) TakeEndingSignal(signal);
#endif
}

void RestoreHandlers() {
  for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
    ::sigaction(kHandledSignals[i], &previousActions[i], nullptr);
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    if (endingTaken[signal]) ::sigaction(signal, &endingPrevious[signal], nullptr);
    endingTaken[signal] = false;
  }
}

// Memory given back when an allocation fails, so that the error stop can be
// reported; small, so that it is had even where the heap cannot grow at all.
void* memoryReserve = nullptr;
constexpr size_t kMemoryReserve = 16 * 1024;
// Who reports it: the platform once there is one, else the build itself.
Platform* memoryPlatform = nullptr;
const BuildTraits* memoryBuild = nullptr;
// The build's report, made while there was memory, for a failure before the
// platform is there to make it.
char earlyReport[192];
size_t earlyReportLength = 0;

void OnOutOfMemory() {
  static volatile sig_atomic_t entered = 0;
  const int code = memoryBuild != nullptr ? memoryBuild->ErrorExitCode(kHeapOverflow) : 1;
  // Out of memory again while reporting it: no report can be made.
  if (entered != 0) ::_exit(code);
  entered = 1;
  std::free(memoryReserve);
  memoryReserve = nullptr;
  if (memoryPlatform != nullptr) memoryPlatform->HeapOverflow();
  WriteAll(STDOUT_FILENO, std::string_view(earlyReport, earlyReportLength));
  ::_exit(code);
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
  // One call tells which of the standard streams are closed.
  pollfd streams[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (::poll(streams, 3, 0) < 0) return;
  for (const pollfd& stream : streams) {
    if ((stream.revents & POLLNVAL) == 0) continue;
    // The lowest free descriptor: the closed one, since those below it are open.
    const int fd = ::open("/dev/null", stream.fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (fd >= 0 && fd != stream.fd) {
      ::dup2(fd, stream.fd);
      ::close(fd);
    }
  }
}

HostPlatform::HostPlatform(const BuildTraits& build, int argc, char** argv) : Platform(build) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      environment_.emplace_back(std::string(text), std::string());
    } else {
      environment_.emplace_back(std::string(text.substr(0, equals)),
                                std::string(text.substr(equals + 1)));
    }
  }
  programName_ = (argc > 0 && argv[0] != nullptr) ? argv[0] : "kotix";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail_.push_back(' ');
    commandTail_ += argv[i];
  }

  keyboardIsTerminal_ = ::isatty(STDIN_FILENO) != 0;
  // A terminal that cannot position its cursor gets the plain transcript.
  if (::isatty(STDOUT_FILENO) != 0 && HostVariable("TERM") != "dumb") {
    terminal_ = std::make_unique<TerminalSink>(STDOUT_FILENO, HostVariable("NO_COLOR").empty());
    AttachSink(terminal_.get());
  } else {
    transcript_ = std::make_unique<TranscriptOnDescriptor>(STDOUT_FILENO);
    AttachSink(transcript_.get());
  }
  liveTerminal = terminal_.get();
  liveTranscript = transcript_.get();
  liveScreen = &GetScreen();
  InstallHandlers();
  if (terminal_ != nullptr || keyboardIsTerminal_) TakeEndingSignals();
  memoryReserve = std::malloc(kMemoryReserve);
  memoryPlatform = this;
}

HostPlatform::~HostPlatform() {
  MaskHandledSignals(SIG_BLOCK);
  LeaveConsole();
  FinishStandardError();
  liveTerminal = nullptr;
  liveTranscript = nullptr;
  liveScreen = nullptr;
  AttachSink(nullptr);
  RestoreHandlers();
  MaskHandledSignals(SIG_UNBLOCK);
  memoryPlatform = nullptr;
  std::free(memoryReserve);
  memoryReserve = nullptr;
}

Date HostPlatform::CurrentDate() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  return Date{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
              static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_wday)};
}

int64_t HostPlatform::CurrentUnixTime() { return static_cast<int64_t>(::time(nullptr)); }

void HostPlatform::EndProcess(int code) {
  // From here on no handler may write to the terminal between our last bytes.
  MaskHandledSignals(SIG_BLOCK);
  // Given away by a stop and not yet drawn again: the text that stays must be ours.
  if (terminal_ != nullptr && terminal_->RedrawRequested()) terminal_->Changed(GetScreen());
  LeaveConsole();
  FinishStandardError();
  ::_exit(code);
}

void HostPlatform::WriteStream(int stream, std::string_view text) {
  if (stream == 2 && terminal_ != nullptr) {
    heldErrors_.append(text);
  } else {
    WriteAll(stream == 2 ? STDERR_FILENO : STDOUT_FILENO, text);
  }
}

void HostPlatform::FinishStandardError() {
  if (const int error = StandardOutputError()) {
    heldErrors_ += "kotix: standard output: ";
    heldErrors_ += std::strerror(error);
    heldErrors_ += " (what the screen showed was not all written)\n";
  }
  WriteAll(STDERR_FILENO, heldErrors_);
  heldErrors_.clear();
}

void HostPlatform::CheckBreak() {
  if (terminal_ != nullptr && terminal_->RedrawRequested()) terminal_->Changed(GetScreen());
  if (breakRequested == 0 || breaking_) return;
  breakRequested = 0;
  breaking_ = true;  // the report's own writes come back here
  for (char c : Build().BreakReport(programName_)) WriteChar(static_cast<uint8_t>(c));
  ExitProcess(Build().breakExitCode);
}

std::optional<uint8_t> HostPlatform::NextKeyCode() {
  if (pendingCode_ >= 0) {
    const auto code = static_cast<uint8_t>(pendingCode_);
    pendingCode_ = -1;
    return code;
  }
  if (keyboardIsTerminal_) EnterRawInput();
  for (;;) {
    const KeyPress key = decoder_.Decode(input_, keyboardIsTerminal_);
    if (key.breakKey) {
      breakRequested = 1;
      CheckBreak();
    }
    if (key.ended) {
      // A break that came with the end of the input still ends as a break.
      CheckBreak();
      return std::nullopt;
    }
    if (key.count == 0) continue;
    if (key.count == 2) pendingCode_ = key.codes[1];
    return key.codes[0];
  }
}

int HostPlatform::Input::Next(bool shortWait) {
  if (next_ < count_) return buffer_[next_++];
  if (ended_) return -1;
  if (wakeUp[0] < 0) {
    OpenWakeUp();
    // A break that came before there was a pipe to tell of it.
    platform_.CheckBreak();
  }
  for (;;) {
    // poll() rather than a bare read: it wakes up for every signal (SIGINT,
    // SIGCONT, SIGWINCH alike), so the break or a redraw is not kept waiting.
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeUp[0], POLLIN, 0}};
    const int polled = ::poll(ready, wakeUp[0] >= 0 ? 2 : 1, shortWait ? kEscapeWaitMs : -1);
    if (polled == 0) return -1;
    if (polled < 0) {
      if (errno != EINTR) break;
      platform_.CheckBreak();
      continue;
    }
    if (ready[1].revents != 0) {
      DrainWakeUp();
      platform_.CheckBreak();
      if (ready[0].revents == 0) continue;
    }
    const ssize_t got = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
    if (got > 0) {
      count_ = static_cast<size_t>(got);
      next_ = 1;
      return buffer_[0];
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      platform_.CheckBreak();
      continue;
    }
    break;  // the end of the input, or an input that can no longer be read
  }
  ended_ = true;
  return -1;
}

}  // namespace kotix
