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

// Ids of log objects and of file blocks; 0 stays free to mean "none".
std::atomic<uint64_t> nextId{1};
uint64_t NextId() { return nextId.fetch_add(1, std::memory_order_relaxed); }

// The file the calling thread named last, and the log it named it to.
struct ThreadFileRecord {
  uint64_t logId = 0;
  std::string file;
  uint64_t blockId = 0;
};
thread_local ThreadFileRecord threadFile;
thread_local std::vector<RcLog::CapturedLine>* threadCapture = nullptr;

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

RcLog::RcLog() : logId(NextId()) {
  sharedBlock.id = NextId();
  SetThreadNumber(&mainThreadNumber);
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
  if (threadCapture != nullptr && (type == eWarning || type == eError)) {
    threadCapture->push_back({type, text});
  }
  std::lock_guard<std::mutex> lock(lineMutex);

  if (quiet) {
    if (mainLogFile) {
      fputs(text, mainLogFile);
      fputc('\n', mainLogFile);
      fflush(mainLogFile);
      CheckLogFileWrite(mainLogFile);
    }
    writeFailurePending = false;  // quiet: nothing reaches the console
    // A job that gates on warnings-as-errors must not pass on a warning because it also asked
    // for silence: the stop still holds, its text reaching standard error through the box.
    if (warningsAsErrors && (type == eWarning || type == eError)) {
      StopOnWarningAsError(text);
    }
    return;
  }

  WipeStatusLine();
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
      WriteBlockLine(warningsLogFile, lastWarningsBlock, CallingThreadBlock(), prefix, text);
      break;
    case eError:
      fputs(prefix, console);
      fputs("E: ", console);
      WriteBlockLine(errorsLogFile, lastErrorsBlock, CallingThreadBlock(), prefix, text);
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
  DrawStatusLine();
}

// Both run under lineMutex. The line is overwritten with blanks rather than an erase sequence,
// which every console understands.
void RcLog::WipeStatusLine() {
  if (statusShownWidth == 0) return;
  fputc('\r', statusStream);
  for (size_t i = 0; i < statusShownWidth; ++i) fputc(' ', statusStream);
  fputc('\r', statusStream);
  fflush(statusStream);
  statusShownWidth = 0;
}

void RcLog::DrawStatusLine() {
  if (statusText.empty()) return;
  fputc('\r', statusStream);
  fputs(statusText.c_str(), statusStream);
  fflush(statusStream);
  statusShownWidth = statusText.size();
}

void RcLog::SetStatusLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(lineMutex);
  if (quiet) return;
  const size_t oldWidth = statusShownWidth;
  statusText = text;
  if (text.size() < oldWidth || text.empty()) WipeStatusLine();
  DrawStatusLine();
}

void RcLog::SetTitle(const char* title) {
  std::lock_guard<std::mutex> lock(lineMutex);
  sys::SetConsoleTitle(title);
}

void RcLog::CaptureThreadLines(std::vector<CapturedLine>* lines) { threadCapture = lines; }

RcLog::FileBlock RcLog::CallingThreadBlock() {
  if (threadFile.logId == logId) return {threadFile.file, threadFile.blockId};
  std::lock_guard<std::mutex> guard(sharedBlockMutex);
  return sharedBlock;
}

// Runs under lineMutex, which also guards the last block of each file.
void RcLog::WriteBlockLine(FILE* file, uint64_t& lastBlock, const FileBlock& block,
                           const char* prefix, const char* text) {
  if (!file) {
    return;
  }
  if (lastBlock != block.id) {
    WriteFileHeader(file, block.file, prefix);
    lastBlock = block.id;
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

void RcLog::WriteFileHeader(FILE* file, const std::string& path, const char* prefix) {
  fputs(prefix, file);
  fputs(kHeaderRule, file);
  fputs(prefix, file);
  fputs(path.c_str(), file);
  fputs("\r\n", file);
}

// Called with the line lock held: other threads stay parked on it until the process is gone, and
// std::_Exit runs no static destructor under them.
void RcLog::StopOnWarningAsError(const char* text) {
  fflush(console);
  WipeStatusLine();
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
  lastWarningsBlock = 0;
  lastErrorsBlock = 0;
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
  const uint64_t blockId = NextId();
  threadFile.logId = logId;
  threadFile.file = shown;
  threadFile.blockId = blockId;
  std::lock_guard<std::mutex> guard(sharedBlockMutex);
  sharedBlock.file = std::move(shown);
  sharedBlock.id = blockId;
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
