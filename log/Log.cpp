#include "log/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

RcLog::RcLog() { SetThreadNumber(&mainThreadNumber); }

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
  std::lock_guard<std::mutex> lock(lineMutex);

  if (quiet) {
    if (mainLogFile) {
      fputs(text, mainLogFile);
      fputc('\n', mainLogFile);
      fflush(mainLogFile);
      CheckLogFileWrite(mainLogFile);
    }
    writeFailurePending = false;  // quiet: nothing reaches the console
    return;
  }

  char prefix[16] = "";
  if (threadNumber > 0) {
    snprintf(prefix, sizeof(prefix), "%d> ", threadNumber);
  }

  // Types outside the three known ones get no console prefix at all, not even the thread's.
  switch (type) {
    case eMessage:
      fputs(prefix, console);
      fputs("  ", console);
      break;
    case eWarning:
      fputs(prefix, console);
      fputs("W: ", console);
      WriteBlockLine(warningsLogFile, warningsHeaderWritten, prefix, text);
      break;
    case eError:
      fputs(prefix, console);
      fputs("E: ", console);
      WriteBlockLine(errorsLogFile, errorsHeaderWritten, prefix, text);
      break;
    default:
      break;
  }

  if (mainLogFile) {
    fputs(prefix, mainLogFile);
    fputs(text, mainLogFile);
    fputs("\r\n", mainLogFile);
    fflush(mainLogFile);
    CheckLogFileWrite(mainLogFile);
  }

  if (warningsAsErrors && (type == eWarning || type == eError)) {
    StopOnWarningAsError(text);
  }

  fputs(text, console);
  fputc('\n', console);
  // Whoever reads a pipe or a file (a build machine) must see every line even when a converter
  // crashes the process, and before a message on standard error.
  fflush(console);
  ReportLogFileFailures();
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
  CheckLogFileWrite(file);
}

void RcLog::CheckLogFileWrite(FILE* file) {
  if (!ferror(file)) {
    return;
  }
  const int error = errno;
  const int index = file == mainLogFile ? 0 : file == warningsLogFile ? 1 : 2;
  clearerr(file);
  if (writeFailureReported[index] || logFileNames[index].empty()) {
    return;
  }
  writeFailureReported[index] = true;
  writeFailureError[index] = error != 0 ? error : -1;
  writeFailurePending = true;
}

// The line lock is held: written straight to the console, which is where it must show.
void RcLog::ReportLogFileFailures() {
  if (!writeFailurePending) {
    return;
  }
  writeFailurePending = false;
  for (int i = 0; i < 3; ++i) {
    if (writeFailureError[i] == 0) {
      continue;
    }
    fprintf(console, "E: writing %s failed (%s); its later lines are lost\n",
            logFileNames[i].c_str(),
            writeFailureError[i] > 0 ? strerror(writeFailureError[i]) : "write error");
    writeFailureError[i] = 0;
  }
  fflush(console);
}

void RcLog::SetLogFileNames(const std::string& mainName, const std::string& warningsName,
                            const std::string& errorsName) {
  std::lock_guard<std::mutex> lock(lineMutex);
  logFileNames[0] = mainName;
  logFileNames[1] = warningsName;
  logFileNames[2] = errorsName;
  for (bool& reported : writeFailureReported) reported = false;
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
  // The header line shows the name as every other log line would: control bytes blanked.
  std::string shown = path;
  for (char& c : shown) {
    if (IsBlankedByte(static_cast<unsigned char>(c))) c = ' ';
  }
  std::lock_guard<std::mutex> guard(currentFileMutex);
  currentFile = std::move(shown);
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
