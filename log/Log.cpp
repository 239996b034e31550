#include "log/Log.h"

#include <cstdlib>
#include <string>

#include "system/Console.h"

namespace {

constexpr size_t kLogBufferSize = 16384;
constexpr size_t kMessageBoxBufferSize = 1024;
const char kHeaderRule[] =
    "\r\n-----------------------------------------------------------------\r\n\r\n";

const int mainThreadNumber = 0;
thread_local const int* threadNumberSlot = nullptr;

// Line breaks are cut before this runs; every other control byte would garble a console or a
// log parser, so it shows as a blank. Bytes from 0x80 up are kept for non-Latin file names.
inline bool IsBlankedByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void CloseFile(FILE*& file) {
  if (file) {
    fclose(file);
    file = nullptr;
  }
}

void WriteLogFileLine(FILE* file, const char* prefix, const char* text) {
  fputs(prefix, file);
  fputs("  ", file);
  fputs(text, file);
  fputs("\r\n", file);
  fflush(file);
}

}  // namespace

RcLog::RcLog() : consoleIsTerminal(sys::IsTerminal(stdout)) { SetThreadNumber(&mainThreadNumber); }

void RcLog::SetConsole(FILE* newConsole) {
  std::lock_guard<std::mutex> lock(lineMutex);
  console = newConsole;
  consoleIsTerminal = sys::IsTerminal(newConsole);
}

void RcLog::Flush() {
  DrainAllBuffers();
  std::lock_guard<std::mutex> lock(lineMutex);
  if (mainLogFile) fflush(mainLogFile);
  fflush(console);
}

void RcLog::BeginConverterCall() {
  ++convertersRunning;
  Flush();
}

void RcLog::EndConverterCall() { --convertersRunning; }

namespace {

// The buffer of the calling thread and the log it belongs to.
thread_local void* bufferOwner = nullptr;
thread_local void* threadBuffer = nullptr;

constexpr size_t kThreadBufferSize = 16384;

}  // namespace

RcLog::ThreadBuffer* RcLog::CallersBuffer() const {
  return bufferOwner == this ? static_cast<ThreadBuffer*>(threadBuffer) : nullptr;
}

void RcLog::BeginThreadBuffer() {
  if (consoleIsTerminal || CallersBuffer() != nullptr) return;
  std::lock_guard<std::mutex> lock(buffersMutex);
  threadBuffers.push_back(std::make_unique<ThreadBuffer>());
  threadBuffer = threadBuffers.back().get();
  bufferOwner = this;
}

void RcLog::EndThreadBuffer() {
  ThreadBuffer* buffer = CallersBuffer();
  if (buffer == nullptr) return;
  std::lock_guard<std::mutex> lock(buffersMutex);
  {
    std::lock_guard<std::mutex> own(buffer->mutex);
    WriteBufferLocked(*buffer);
  }
  for (auto it = threadBuffers.begin(); it != threadBuffers.end(); ++it) {
    if (it->get() == buffer) {
      threadBuffers.erase(it);
      break;
    }
  }
  bufferOwner = nullptr;
  threadBuffer = nullptr;
}

void RcLog::WriteBufferLocked(ThreadBuffer& buffer) {
  if (buffer.console.empty() && buffer.main.empty()) return;
  std::lock_guard<std::mutex> lock(lineMutex);
  if (mainLogFile) fwrite(buffer.main.data(), 1, buffer.main.size(), mainLogFile);
  fwrite(buffer.console.data(), 1, buffer.console.size(), console);
  buffer.console.clear();
  buffer.main.clear();
}

void RcLog::DrainAllBuffers() {
  std::lock_guard<std::mutex> lock(buffersMutex);
  for (const std::unique_ptr<ThreadBuffer>& buffer : threadBuffers) {
    std::lock_guard<std::mutex> own(buffer->mutex);
    WriteBufferLocked(*buffer);
  }
}

RcLog::~RcLog() { CloseLogFiles(); }

void RcLog::LogV(int type, const char* format, va_list args) {
  char buffer[kLogBufferSize];
  const int formatted = vsnprintf(buffer, sizeof(buffer), format, args);
  size_t length = 0;
  if (formatted > 0) {
    length = static_cast<size_t>(formatted) < sizeof(buffer) ? static_cast<size_t>(formatted)
                                                             : sizeof(buffer) - 1;
  }
  buffer[length] = '\0';

  char* line = buffer;
  for (size_t i = 0; i < length; ++i) {
    if (buffer[i] == '\n') {
      buffer[i] = '\0';
      LogLine(type, line);
      line = buffer + i + 1;
    } else if (IsBlankedByte(static_cast<unsigned char>(buffer[i]))) {
      buffer[i] = ' ';
    }
  }
  LogLine(type, line);
}

void RcLog::LogLine(int type, const char* text) {
  const int threadNumber = GetThreadNumber();
  char prefix[16] = "";
  if (threadNumber > 0) {
    snprintf(prefix, sizeof(prefix), "%d> ", threadNumber);
  }
  // Each stream's bytes are composed before the lock, so that the workers of a no-op pass hold
  // it for one write per stream instead of a run of small ones.
  thread_local std::string consoleLine;
  thread_local std::string mainLine;
  // Types outside the three known ones get no console prefix at all, not even the thread's.
  const char* head = type == eMessage   ? "  "
                     : type == eWarning ? "W: "
                     : type == eError   ? "E: "
                                        : nullptr;
  consoleLine.clear();
  if (head != nullptr) consoleLine.append(prefix).append(head);
  const size_t headLength = consoleLine.size();
  consoleLine.append(text).append("\n");
  mainLine.assign(prefix).append(text).append("\r\n");

  if (ThreadBuffer* buffer = CallersBuffer()) {
    std::lock_guard<std::mutex> own(buffer->mutex);
    // Plain messages between converter calls wait; anything else first writes what waits.
    if (type != eWarning && type != eError &&
        convertersRunning.load(std::memory_order_relaxed) == 0) {
      if (quiet) {
        buffer->main.append(text).append("\n");
      } else {
        buffer->console += consoleLine;
        buffer->main += mainLine;
      }
      if (buffer->main.size() + buffer->console.size() >= kThreadBufferSize) {
        WriteBufferLocked(*buffer);
      }
      return;
    }
    WriteBufferLocked(*buffer);
  }
  // A stop ends the process: the other workers' waiting lines go out first.
  if (warningsAsErrors && (type == eWarning || type == eError)) DrainAllBuffers();

  std::lock_guard<std::mutex> lock(lineMutex);
  // Between converter calls lines stay in the buffers (the no-op pass writes one per file);
  // Flush runs before each call and at the end of the run.
  const bool insideConverter = convertersRunning.load(std::memory_order_relaxed) > 0;

  if (quiet) {
    if (mainLogFile) {
      // One fwrite, as for every other line (the Windows runtime wrote fputs lines at once).
      mainLine.assign(text).append("\n");
      fwrite(mainLine.data(), 1, mainLine.size(), mainLogFile);
      if (insideConverter) fflush(mainLogFile);
    }
    return;
  }

  if (type == eWarning) WriteBlockLine(warningsLogFile, warningsHeaderWritten, prefix, text);
  if (type == eError) WriteBlockLine(errorsLogFile, errorsHeaderWritten, prefix, text);

  if (mainLogFile) {
    fwrite(mainLine.data(), 1, mainLine.size(), mainLogFile);
    if (insideConverter) fflush(mainLogFile);
  }

  if (warningsAsErrors && (type == eWarning || type == eError)) {
    fwrite(consoleLine.data(), 1, headLength, console);  // the stop shows the text in its box
    StopOnWarningAsError(text);
  }

  fwrite(consoleLine.data(), 1, consoleLine.size(), console);
  // Whoever reads a pipe or a file (a build machine) must see every line even when a converter
  // crashes the process; message boxes flush standard output before they write.
  if (consoleIsTerminal || insideConverter) fflush(console);
}

void RcLog::WriteBlockLine(FILE* file, bool& headerWritten, const char* prefix,
                           const char* text) {
  if (!file) {
    return;
  }
  {
    std::lock_guard<std::mutex> guard(currentFileMutex);
    if (!headerWritten) {
      WriteFileHeader(file, headerWritten, prefix);
    }
  }
  WriteLogFileLine(file, prefix, text);
}

// Runs under currentFileMutex, so the name cannot change halfway through.
void RcLog::WriteFileHeader(FILE* file, bool& headerWritten, const char* prefix) {
  fputs(prefix, file);
  fputs(kHeaderRule, file);
  fputs(prefix, file);
  fputs(currentFile.c_str(), file);
  fputs("\r\n", file);
  headerWritten = true;
}

// Called with the line lock held: other threads stay parked on it until the process is gone, and
// std::_Exit runs no static destructor under them.
void RcLog::StopOnWarningAsError(const char* text) {
  fflush(console);
  sys::ShowMessageBox(text, "RC Compilation Error");
  CloseFilesInOrder();
  std::_Exit(1);
}

void RcLog::SetLogFiles(FILE* mainFile, FILE* warningsFile, FILE* errorsFile) {
  std::lock_guard<std::mutex> lock(lineMutex);
  if (mainLogFile != mainFile) {
    CloseFile(mainLogFile);
  }
  if (warningsLogFile != warningsFile) {
    CloseFile(warningsLogFile);
  }
  if (errorsLogFile != errorsFile) {
    CloseFile(errorsLogFile);
  }
  mainLogFile = mainFile;
  warningsLogFile = warningsFile;
  errorsLogFile = errorsFile;
  std::lock_guard<std::mutex> guard(currentFileMutex);
  warningsHeaderWritten = false;
  errorsHeaderWritten = false;
}

void RcLog::CloseLogFiles() {
  std::lock_guard<std::mutex> lock(lineMutex);
  CloseFilesInOrder();
}

void RcLog::CloseFilesInOrder() {
  CloseFile(mainLogFile);
  CloseFile(errorsLogFile);
  CloseFile(warningsLogFile);
}

void RcLog::SetCurrentFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(currentFileMutex);
  currentFile = path;
  warningsHeaderWritten = false;
  errorsHeaderWritten = false;
}

int RcLog::GetThreadNumber() const { return threadNumberSlot ? *threadNumberSlot : -1; }

void RcLog::SetThreadNumber(const int* number) { threadNumberSlot = number; }

void RcLog::ShowErrorMessage(const char* format, ...) {
  char buffer[kMessageBoxBufferSize];
  va_list args;
  va_start(args, format);
  if (vsnprintf(buffer, sizeof(buffer), format, args) < 0) {
    buffer[0] = '\0';
  }
  va_end(args);
  sys::ShowMessageBox(buffer, "Error");
}
