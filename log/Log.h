// The one log of the process: console lines with their prefixes, the three log files with their
// per-file header blocks, quiet mode and the warnings-as-errors stop.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "IRCLog.h"

class RcLog : public IRCLog {
 public:
  /// Points the constructing thread's number at 0 (the main thread).
  RcLog();
  /// Closes the log files.
  ~RcLog() override;

  void LogV(int type, const char* format, va_list args) override;
  void LogLine(int type, const char* text) override;
  void Reserved18(intptr_t) override {}
  void Reserved19(intptr_t) override {}

  /// From now on the console stays silent and the main file gets bare lines.
  void SetQuiet(bool on) { quiet = on; }
  bool IsQuiet() const { return quiet; }
  /// The first warning or error ends the process with status 1.
  void SetWarningsAsErrors(bool on) { warningsAsErrors = on; }
  /// Hands over open files (any may be null); the log owns and closes them.
  void SetLogFiles(FILE* mainFile, FILE* warningsFile, FILE* errorsFile);
  /// Names of the files handed over, for the message when writing one fails (reported once per
  /// file on the console, with the reason).
  void SetLogFileNames(const std::string& mainName, const std::string& warningsName,
                       const std::string& errorsName);
  /// Closes the main, errors and warnings files, in that order.
  void CloseLogFiles();
  /// Where console lines go (standard output unless a test says otherwise).
  void SetConsole(FILE* console) { this->console = console; }

  /// Names the file whose warnings and errors follow; their blocks get new headers.
  void SetCurrentFile(const std::string& path);

  /// The calling thread's number: 0 main thread, 1..N workers, -1 unknown.
  int GetThreadNumber() const;
  /// Sets the calling thread's number (the pointee must outlive its use).
  static void SetThreadNumber(const int* number);

  /// Formats (1024 bytes at most) and shows an error message box with caption "Error".
  void ShowErrorMessage(const char* format, ...) RC_PRINTF_FORMAT(2, 3);

 private:
  void WriteBlockLine(FILE* file, bool& headerWritten, const char* prefix, const char* text);
  void WriteFileHeader(FILE* file, bool& headerWritten, const char* prefix);
  [[noreturn]] void StopOnWarningAsError(const char* text);
  void CloseFilesInOrder();
  /// After a write to `file` (one of the log files): notes a failure, to be reported once.
  /// Runs under the line lock.
  void CheckLogFileWrite(FILE* file);
  /// Shows the noted failures on the console, after the line that met them.
  void ReportLogFileFailures();

  bool quiet = false;
  bool warningsAsErrors = false;
  FILE* console = stdout;
  FILE* mainLogFile = nullptr;
  FILE* warningsLogFile = nullptr;
  FILE* errorsLogFile = nullptr;
  // Per log file (main, warnings, errors): its name, and whether its failure was reported.
  std::string logFileNames[3];
  bool writeFailureReported[3] = {};
  int writeFailureError[3] = {};
  bool writeFailurePending = false;
  bool warningsHeaderWritten = false;
  bool errorsHeaderWritten = false;
  // Serialises the output of one line over the console and every file, across all threads.
  std::mutex lineMutex;
  std::string currentFile;
  std::mutex currentFileMutex;  // guards currentFile and the header flags: SetCurrentFile runs
                                // on workers while others log
};
