// The one log of the process: each line composed with its prefixes and sent to the console
// (ConsolePrinter) and the three log files (LogFiles); the workers' lines held per file, quiet
// and brief consoles, and the warnings-as-errors stop.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "IRCLog.h"
#include "log/ConsolePrinter.h"
#include "log/LogFiles.h"
#include "system/ThreadWork.h"

class RcLog : public IRCLog {
 public:
  /// Points the constructing thread's number at 0 (the main thread).
  RcLog();
  /// Closes the log files.
  ~RcLog() override;

  void LogV(int type, const char* format, va_list args) override;
  /// A plain line that a brief console shows too, from any thread: what a dry run would do is
  /// the whole answer of that run.
  void LogShown(const char* format, ...) RC_PRINTF_FORMAT(2, 3);
  /// The same as LogV with the format "%s" and `text`, without the formatting: for a line the
  /// caller composed (the no-op pass writes one per file).
  void LogText(int type, const std::string& text);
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
  void SetConsole(FILE* console);
  /// Writes out what the console and the main log file hold in their buffers.
  void Flush();
  /// A converter call begins: what is buffered is written out and, until the matching End,
  /// every line is flushed as it is written, so a crash inside the converter loses no line.
  void BeginConverterCall();
  void EndConverterCall();
  /// From now on the calling thread's plain messages wait in a buffer of its own, written whole
  /// under the line lock when it fills, before any other line of the thread, when a converter
  /// call begins on any thread and when Flush runs; so workers of a no-op pass do not queue on
  /// the line lock per file. EndThreadBuffer writes what is left. Not for a terminal console.
  void BeginThreadBuffer();
  void EndThreadBuffer();

  /// Names the file whose warnings and errors follow on the calling thread; their blocks get
  /// new headers. The name is kept in the thread's work (system/ThreadWork.h), so a worker's
  /// lines sit under its own file's header; a file in hand that named none stands under its
  /// own name, and when a file's work ends the work around it keeps the file's block. Lines of
  /// a thread whose work names nothing stand in a block of no file. Without a work on the
  /// thread nothing is named.
  void SetCurrentFile(const std::string& path);

  /// The file of the calling thread's work is in hand until EndFileLines: with a thread buffer
  /// (a worker) every line of the file waits and is written with the others when the file is
  /// done, so each file has one block in every log and on the console; a file that ran a
  /// converter or logged a warning or an error is then on disk at once (one write and one flush
  /// per log, not per line). In a brief log the file's warnings and errors name it on the
  /// console. Without a work on the thread no file is in hand. With `capture`, the file's
  /// warnings and errors are also kept there (see CaptureFileLines).
  void BeginFileLines(std::vector<sys::WorkLine>* capture = nullptr);
  void EndFileLines();

  /// From now on console lines are held (written to no stream) until SetBrief decides where
  /// they go: the start-up listing goes before the settings say whether the console is brief.
  void HoldConsole();
  /// A brief console: only warnings and errors (naming their file), the banner before
  /// HoldConsole, the lines given to LogShown and those while ShowInBrief is on reach it;
  /// every other line goes to the main log file only (the held ones once it is open).
  /// Releases what HoldConsole held.
  void SetBrief(bool on);
  bool IsBrief() const { return brief; }
  /// While on (main thread, no workers), plain lines reach a brief console too (the summary).
  void ShowInBrief(bool on) { briefShowsMessages = on; }

  /// A line kept below the console lines on `stream` (a terminal): wiped before each console
  /// line and drawn again after it, so the two never split each other. Empty: no line.
  void SetStatusLine(const std::string& text);
  /// Where the status line goes (standard error unless a test says otherwise).
  void SetStatusStream(FILE* stream);
  /// Writes `text` (whole lines) to the status line's stream, quiet or not: what a run must
  /// tell even when asked to be silent.
  void WriteToStatusStream(const std::string& text);
  /// The console window's title, set under the line lock.
  void SetTitle(const char* title);

  /// A warning or error line logged on this thread, as kept for a report.
  using CapturedLine = sys::WorkLine;
  /// From now on, until EndFileLines, the warnings and errors the calling thread logs for its
  /// file in hand are also appended to `lines` (null: no longer). The pointee must outlive its
  /// use.
  void CaptureFileLines(std::vector<CapturedLine>* lines);

  /// The calling thread's number: 0 main thread, 1..N workers, -1 unknown.
  int GetThreadNumber() const;
  /// Sets the calling thread's number (the pointee must outlive its use).
  static void SetThreadNumber(const int* number);

  /// Formats (1024 bytes at most) and shows an error message box with caption "Error".
  void ShowErrorMessage(const char* format, ...) RC_PRINTF_FORMAT(2, 3);

 private:
  // The calling thread's work when it holds a file in hand of this log, else null.
  sys::ThreadWork* WorkInHand() const;
  // Logs the `length` bytes of `buffer` (NUL-terminated there) line by line, control bytes
  // blanked; changes the buffer.
  void LogBuffer(int type, char* buffer, size_t length, bool shownInBrief = false);
  // One line to the console and the logs; `shownInBrief`: a brief console shows it too.
  void WriteLine(int type, const char* text, bool shownInBrief);
  // Formats as LogV does, then logs line by line.
  void Compose(int type, bool shownInBrief, const char* format, va_list args);
  [[noreturn]] void StopOnWarningAsError(const char* text);
  struct ThreadBuffer {
    std::mutex mutex;  // the owning thread, or whoever drains every buffer
    // Ready to be written: plain lines, and the whole blocks of finished files.
    std::string console;
    std::string main;
    std::string warnings;
    std::string errors;
    bool flushDue = false;  // a finished file's lines go to the disk when written
    // The file in hand (between BeginFileLines and EndFileLines) and its lines so far: the
    // owning thread's alone (whoever drains the buffer takes only the text ready), so a line
    // of the file is added without the mutex.
    bool inFile = false;
    bool converterRan = false;
    std::string fileConsole;
    std::string fileMain;
    std::string fileWarnings;
    std::string fileErrors;
  };
  // Appends the line to the file in hand's text; on the owning thread.
  void AddToFile(ThreadBuffer& buffer, int type, const char* prefix, const char* text,
                 const std::string& consoleLine, const std::string& mainLine);
  // Moves the file in hand's text to the text ready to be written; under the buffer's mutex.
  void FinishFileLocked(ThreadBuffer& buffer);
  // The console form of a warning or error in a brief log: the file's name before the text.
  std::string BriefLine(const char* prefix, const char* head, const char* text) const;
  void ReleaseHeldLocked(bool toConsole);
  ThreadBuffer* CallersBuffer() const;
  // Writes `buffer` whole; called with its mutex held, takes the line lock.
  void WriteBufferLocked(ThreadBuffer& buffer);
  void DrainAllBuffers();
  /// Shows the log files' noted write failures on the console, after the line that met them.
  /// Runs under the line lock.
  void ReportLogFileFailures();

  bool quiet = false;
  bool warningsAsErrors = false;
  bool brief = false;
  bool briefShowsMessages = false;
  bool holding = false;  // under lineMutex, as `held`
  struct HeldLine {
    int type;
    std::string console;
    std::string text;
  };
  std::vector<HeldLine> held;
  std::string heldMain;  // held lines of a brief log, for the main file once it is open
  bool logFilesOpened = false;  // SetLogFiles ran (under lineMutex)
  std::atomic<int> convertersRunning{0};
  std::mutex buffersMutex;  // taken before any buffer's mutex, never while holding the line lock
  std::vector<std::unique_ptr<ThreadBuffer>> threadBuffers;

  // The console and the three files, under lineMutex. A header is written whenever a line's
  // block differs from the file's last one: on a new file, and when another thread's lines came
  // in between, so every line sits under its own file's header.
  ConsolePrinter printer;
  LogFiles files;
  // Serialises the output of one line over the console and every file, across all threads.
  std::mutex lineMutex;
  // Tells the works' parts of this log from those of another log object.
  const uint64_t logId;
  // The block of the lines that no work names a file for.
  const uint64_t noFileBlock;
};

/// Brackets one converter call with Begin/EndConverterCall, also when the call throws.
class ConverterCallScope {
 public:
  explicit ConverterCallScope(RcLog& log) : log(log) { log.BeginConverterCall(); }
  ~ConverterCallScope() { log.EndConverterCall(); }
  ConverterCallScope(const ConverterCallScope&) = delete;
  ConverterCallScope& operator=(const ConverterCallScope&) = delete;

 private:
  RcLog& log;
};

/// Brackets a worker's lines with Begin/EndThreadBuffer, also when the work throws.
class ThreadBufferScope {
 public:
  explicit ThreadBufferScope(RcLog& log) : log(log) { log.BeginThreadBuffer(); }
  ~ThreadBufferScope() { log.EndThreadBuffer(); }
  ThreadBufferScope(const ThreadBufferScope&) = delete;
  ThreadBufferScope& operator=(const ThreadBufferScope&) = delete;

 private:
  RcLog& log;
};
