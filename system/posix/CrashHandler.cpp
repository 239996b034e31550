// The crash handler on POSIX. Everything that runs in the signal handler is async-signal-safe:
// fixed buffers, open/write/close, and backtrace after it was loaded once at installation.
#include "system/CrashHandler.h"
#include "system/CrashContext.h"
#include "system/ThreadWork.h"
#include "system/CrashReportName.h"
#include "system/posix/WriteAll.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

constexpr size_t kPathSize = 260;
constexpr int kMaxFrames = 128;
// Backtrace and the handler's own buffers need room beyond the minimum, and so does the
// sanitizer runtime when it is built in.
constexpr size_t kAlternateStackSize = 256 * 1024;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The thread writing the report; another thread crashing meanwhile waits for the end.
std::atomic<long> reportingThread{0};

// Collects text in a fixed buffer, since nothing in a signal handler may allocate.
class Text {
 public:
  void Add(const char* text) {
    while (*text != '\0' && length_ < sizeof buffer_ - 1) {
      buffer_[length_++] = *text++;
    }
    buffer_[length_] = '\0';
  }
  void AddDecimal(long long value) {
    char digits[24];
    size_t count = 0;
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
      digits[count++] = '-';
    }
    AddReversed(digits, count);
  }
  void AddHex(uintptr_t value) {
    char digits[2 * sizeof value + 2];
    size_t count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value % 16];
      value /= 16;
    } while (value != 0);
    digits[count++] = 'x';
    digits[count++] = '0';
    AddReversed(digits, count);
  }
  const char* c_str() const { return buffer_; }
  size_t size() const { return length_; }

 private:
  void AddReversed(const char* digits, size_t count) {
    char forward[32];
    for (size_t i = 0; i < count; ++i) {
      forward[i] = digits[count - 1 - i];
    }
    forward[count] = '\0';
    Add(forward);
  }
  char buffer_[kPathSize + 64] = {};
  size_t length_ = 0;
};

bool WriteText(int fd, const Text& text) { return sys::posix::WriteAll(fd, text.c_str(), text.size()); }

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "unknown signal";
  }
}

long CurrentThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

bool WriteString(int fd, const char* text) { return sys::posix::WriteAll(fd, text, std::strlen(text)); }

// The lines naming the crashing thread's converter, file and the cause, when known: in the
// report as "Converter: ", "File: ", "Cause: " lines; on the console as one sentence, so the
// user knows which file to leave out.
bool WriteWork(int fd, bool sentence) {
  const sys::ThreadWork* work = sys::CurrentThreadWork();
  const char* cause = crash::Cause();
  bool ok = true;
  if (work != nullptr && work->worker != nullptr) {
    ok = WriteString(fd, sentence ? "Crashed in " : "Converter: ") && WriteString(fd, work->worker);
    if (ok && work->file != nullptr && work->fileLength > 0) {
      ok = WriteString(fd, sentence ? " while converting " : "\nFile: ") &&
           sys::posix::WriteAll(fd, work->file, work->fileLength);
    }
    if (ok && sentence) ok = WriteString(fd, "\n");
  }
  if (ok && !sentence) {
    if (work != nullptr && work->worker != nullptr) ok = WriteString(fd, "\n");
    if (ok && cause[0] != '\0') {
      ok = WriteString(fd, "Cause: ") && WriteString(fd, cause) && WriteString(fd, "\n");
    }
  }
  return ok;
}

// The report; false (errno set) when a write fails.
bool WriteReport(int fd, int signal, const siginfo_t* info) {
  Text header;
  header.Add("Crash report of ");
  header.Add(crash::applicationName);
  header.Add("\nSignal: ");
  header.AddDecimal(signal);
  header.Add(" (");
  header.Add(SignalName(signal));
  header.Add(")\nSignal code: ");
  header.AddDecimal(info != nullptr ? info->si_code : 0);
  // A signal sent by a process (kill, raise, abort) has a sender where a fault has an address.
  if (info != nullptr && info->si_code <= 0) {
    header.Add("\nSent by process: ");
    header.AddDecimal(info->si_pid);
  } else {
    header.Add("\nFault address: ");
    header.AddHex(info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
  }
  header.Add("\nProcess: ");
  header.AddDecimal(getpid());
  header.Add("\nThread: ");
  header.AddDecimal(CurrentThreadId());
  header.Add("\n");
  if (!WriteText(fd, header) || !WriteWork(fd, false) || !WriteString(fd, "Backtrace:\n")) {
    return false;
  }
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);
  return true;
}

void Report(const char* prefix, const char* path, const char* suffix, int error, bool withError) {
  Text message;
  message.Add(prefix);
  message.Add(path);
  message.Add(suffix);
  if (withError) {
    message.Add(" (error ");
    message.AddDecimal(error);
    message.Add(")");
  }
  message.Add("\n");
  WriteText(STDERR_FILENO, message);
}

void SaveDump(int signal, const siginfo_t* info) {
  char path[kPathSize];
  const size_t nameLength = std::strlen(crash::applicationName);
  std::memcpy(path, crash::applicationName, nameLength);
  std::memcpy(path + nameLength, ".dmp", 5);

  // The report is written to a fresh name of its own (O_EXCL, no link followed) and then renamed
  // over the report's name: a link or another's file planted there is replaced, never written
  // through or truncated.
  Text temporary;
  temporary.Add(path);
  temporary.Add(".");
  temporary.AddDecimal(static_cast<long long>(getpid()));
  temporary.Add(".tmp");
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = open(temporary.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0666);
    // A name left by an earlier process of the same id is rc's own pattern: replaced once.
    if (fd < 0 && errno == EEXIST && attempt == 0) {
      unlink(temporary.c_str());
    } else if (fd < 0) {
      break;
    }
  }
  if (fd < 0) {
    Report("Failed to create dump file '", path, "'", errno, true);
    return;
  }
  bool saved = WriteReport(fd, signal, info);
  int error = errno;
  if (close(fd) != 0 && saved) {
    saved = false;
    error = errno;
  }
  if (saved && rename(temporary.c_str(), path) != 0) {
    // Nothing can stand at the report's name (a folder holds it): it was never created.
    const int renameError = errno;
    unlink(temporary.c_str());
    Report("Failed to create dump file '", path, "'", renameError, true);
    return;
  }
  if (!saved) {
    unlink(temporary.c_str());
  }
  if (saved) {
    Report("Saved dump file to '", path, "'", 0, false);
  } else {
    Report("Failed to save dump file to '", path, "'", error, true);
  }
}

[[noreturn]] void EndBySignal(int signal) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  // The signal is blocked while its handler runs: unblock it so it ends the process here,
  // whether it came from a fault or from raise/abort.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);  // reached only if the default action did not end the process
}

void WaitForReportingThread() {
  // The reporting thread ends the process; this one only waits, but not forever.
  const struct timespec pause = {0, 10 * 1000 * 1000};
  for (int i = 0; i < 1000; ++i) {
    nanosleep(&pause, nullptr);
  }
}

void HandleCrash(int signal, siginfo_t* info, void* /*context*/) {
  const int savedErrno = errno;
  long expected = 0;
  const long self = CurrentThreadId();
  if (reportingThread.compare_exchange_strong(expected, self)) {
    WriteWork(STDERR_FILENO, true);
    SaveDump(signal, info);
  } else if (expected != self) {
    WaitForReportingThread();
  }
  // A second fault of the reporting thread itself (expected == self) ends at once.
  errno = savedErrno;
  EndBySignal(signal);
}

// Mapped rather than static: a runtime that replaced the stack before (the sanitizers do) may
// unmap whatever stack is installed when the thread ends.
// Returns the stack installed, or null (faults are then still reported, only a stack overflow
// is not).
void* InstallAlternateStack() {
  void* memory = mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) {
    return nullptr;
  }
  stack_t stack {};
  stack.ss_sp = memory;
  stack.ss_size = kAlternateStackSize;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kAlternateStackSize);
    return nullptr;
  }
  return memory;
}

// A worker's alternate stack, taken down again when the thread ends.
struct ThreadAlternateStack {
  void* memory = nullptr;
  ~ThreadAlternateStack() {
    if (memory == nullptr) {
      return;
    }
    stack_t disable {};
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
    munmap(memory, kAlternateStackSize);
  }
};

thread_local ThreadAlternateStack threadAlternateStack;

}  // namespace

CrashHandler::CrashHandler(const char* name) {
  crash::SetApplicationName(name);

  // backtrace loads the unwinder on its first call, which may allocate: do that here.
  void* frames[2];
  backtrace(frames, 2);

  InstallAlternateStack();
  struct sigaction action {};
  action.sa_sigaction = HandleCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) {
    sigaddset(&action.sa_mask, signal);
  }
  for (int signal : kSignals) {
    sigaction(signal, &action, nullptr);
  }
}

void CrashHandler::PrepareThread() {
  if (threadAlternateStack.memory == nullptr) {
    threadAlternateStack.memory = InstallAlternateStack();
  }
}
