#include "log/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <cstring>

#include "base/BadCallReport.h"
#include "base/ThreadScratch.h"
#include "system/Console.h"

namespace {

constexpr size_t kLogBufferSize = 16384;
constexpr size_t kMessageBoxBufferSize = 1024;

const int mainThreadNumber = 0;
thread_local const int* threadNumberSlot = nullptr;

// Ids of log objects and of file blocks; 0 stays free to mean "none".
std::atomic<uint64_t> nextId{1};
uint64_t NextId() { return nextId.fetch_add(1, std::memory_order_relaxed); }

// A line's bytes for each stream, composed before the line lock is taken; kept per thread so
// that their room is reused from line to line.
struct ComposedLine {
  std::string console;
  std::string main;
};

// Line breaks are cut before this runs; every other control byte would garble a console or a
// log parser, so it shows as a blank. Bytes from 0x80 up are kept for non-Latin file names.
inline bool IsBlankedByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// IsBlankedByte for any byte of `text`, eight bytes at a time (each line of a run passes here).
bool AnyBlankedByte(const char* text, size_t length) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    // A byte below 0x20 (bytes from 0x80 up never count), or a byte equal to 0x7F.
    const uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
    const uint64_t del = word ^ (kOnes * 0x7F);
    const uint64_t isDel = (del - kOnes) & ~del & kHighs;
    if ((below | isDel) != 0) return true;
  }
  for (; i < length; ++i) {
    if (IsBlankedByte(static_cast<unsigned char>(text[i]))) return true;
  }
  return false;
}

std::string Blanked(std::string_view path) {
  std::string shown(path);
  for (char& c : shown) {
    if (IsBlankedByte(static_cast<unsigned char>(c))) c = ' ';
  }
  return shown;
}

// The file of a work (empty: none), as the run names it.
std::string_view FileOf(const sys::ThreadWork& work) {
  return work.fileLength == 0 ? std::string_view() : std::string_view(work.file, work.fileLength);
}

}  // namespace

RcLog::RcLog() : logId(NextId()), noFileBlock(NextId()) { SetThreadNumber(&mainThreadNumber); }

sys::ThreadWork* RcLog::WorkInHand() const {
  sys::ThreadWork* work = sys::CurrentThreadWork();
  return work != nullptr && work->logId == logId ? work : nullptr;
}

RcLog::~RcLog() {
  {
    std::lock_guard<std::mutex> lock(lineMutex);
    ReleaseHeldLocked(true);  // a run that ended before its settings were read
  }
  CloseLogFiles();
}

void RcLog::SetConsole(FILE* newConsole) {
  std::lock_guard<std::mutex> lock(lineMutex);
  printer.SetConsole(newConsole);
}

void RcLog::SetStatusStream(FILE* stream) {
  std::lock_guard<std::mutex> lock(lineMutex);
  printer.SetStatusStream(stream);
}

void RcLog::Flush() {
  DrainAllBuffers();
  std::lock_guard<std::mutex> lock(lineMutex);
  files.Flush(LogFiles::kMain);
  printer.Flush();
  ReportLogFileFailures();
}

void RcLog::BeginConverterCall() {
  if (ThreadBuffer* buffer = CallersBuffer()) {
    std::lock_guard<std::mutex> own(buffer->mutex);
    if (buffer->inFile) buffer->converterRan = true;
  }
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
  if (printer.IsTerminal() || CallersBuffer() != nullptr) return;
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
    FinishFileLocked(*buffer);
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
  if (buffer.console.empty() && buffer.main.empty() && buffer.warnings.empty() &&
      buffer.errors.empty()) {
    return;
  }
  std::lock_guard<std::mutex> lock(lineMutex);
  const bool flush = buffer.flushDue;
  files.Write(LogFiles::kMain, buffer.main.data(), buffer.main.size(), flush);
  files.WriteBlocks(LogFiles::kWarnings, buffer.warnings);
  files.WriteBlocks(LogFiles::kErrors, buffer.errors);
  printer.Print(buffer.console, flush);
  ReportLogFileFailures();
  buffer.console.clear();
  buffer.main.clear();
  buffer.warnings.clear();
  buffer.errors.clear();
  buffer.flushDue = false;
}

void RcLog::AddToFile(ThreadBuffer& buffer, int type, const char* prefix, const char* text,
                      const std::string& consoleLine, const std::string& mainLine) {
  buffer.fileConsole += consoleLine;
  buffer.fileMain += mainLine;
  if (quiet) return;  // a quiet log writes the main file alone
  std::string* block = type == eWarning && files.Has(LogFiles::kWarnings) ? &buffer.fileWarnings
                       : type == eError && files.Has(LogFiles::kErrors)   ? &buffer.fileErrors
                                                                         : nullptr;
  if (block == nullptr) return;
  if (block->empty()) {
    const sys::ThreadWork* work = WorkInHand();  // the owner's: the file in hand
    LogFiles::AppendHeader(*block, prefix, work != nullptr ? Blanked(FileOf(*work)) : "");
  }
  block->append(prefix).append("  ").append(text).append("\r\n");
}

void RcLog::FinishFileLocked(ThreadBuffer& buffer) {
  if (!buffer.inFile) return;
  buffer.flushDue = buffer.flushDue || buffer.converterRan || !buffer.fileWarnings.empty() ||
                    !buffer.fileErrors.empty();
  buffer.console += buffer.fileConsole;
  buffer.main += buffer.fileMain;
  buffer.warnings += buffer.fileWarnings;
  buffer.errors += buffer.fileErrors;
  buffer.fileConsole.clear();
  buffer.fileMain.clear();
  buffer.fileWarnings.clear();
  buffer.fileErrors.clear();
  buffer.inFile = false;
  buffer.converterRan = false;
}

void RcLog::BeginFileLines(std::vector<sys::WorkLine>* capture) {
  sys::ThreadWork* work = sys::CurrentThreadWork();
  if (work == nullptr) return;
  // The name is blanked only where a line shows it: most files of a run log no warning.
  work->logId = logId;
  work->lines = capture;
  ThreadBuffer* buffer = CallersBuffer();
  if (buffer == nullptr) return;
  if (buffer->inFile) {  // a file whose end was not told
    std::lock_guard<std::mutex> own(buffer->mutex);
    FinishFileLocked(*buffer);
  }
  buffer->inFile = true;
}

void RcLog::EndFileLines() {
  sys::ThreadWork* work = WorkInHand();
  if (work == nullptr) return;
  work->lines = nullptr;
  work->logId = 0;
  // The thread's later lines, in the work around the file, stay under the file's header.
  if (work->blockId != 0 && work->enclosing != nullptr) {
    work->enclosing->logId = logId;
    work->enclosing->blockId = work->blockId;
    work->enclosing->blockFile.swap(work->blockFile);
  }
  ThreadBuffer* buffer = CallersBuffer();
  if (buffer == nullptr) return;
  std::lock_guard<std::mutex> own(buffer->mutex);
  FinishFileLocked(*buffer);
  if (buffer->flushDue || buffer->main.size() + buffer->console.size() >= kThreadBufferSize) {
    WriteBufferLocked(*buffer);
  }
}

namespace {
bool StartsWithName(const char* text, std::string_view name) {
  return std::strncmp(text, name.data(), name.size()) == 0 && text[name.size()] == ':';
}
}  // namespace

std::string RcLog::BriefLine(const char* prefix, const char* head, const char* text) const {
  const sys::ThreadWork* work = WorkInHand();
  const std::string_view file = work != nullptr ? FileOf(*work) : std::string_view();
  std::string line = prefix;
  line += head;
  // Converters often name the file themselves ("a.png: not a PNG"); the name stands once.
  if (!file.empty() && !StartsWithName(text, file)) line.append(Blanked(file)).append(": ");
  line.append(text).append("\n");
  return line;
}

void RcLog::HoldConsole() {
  std::lock_guard<std::mutex> lock(lineMutex);
  holding = true;
}

void RcLog::SetBrief(bool on) {
  std::lock_guard<std::mutex> lock(lineMutex);
  brief = on;
  ReleaseHeldLocked(!on);
}

// Under lineMutex. To the console all of them, or (brief) the warnings and errors, the rest
// kept for the main log file.
void RcLog::ReleaseHeldLocked(bool toConsole) {
  if (!holding) return;
  holding = false;
  std::string shown;
  for (const HeldLine& line : held) {
    if (toConsole || line.type == eWarning || line.type == eError) shown += line.console;
    if (!toConsole) heldMain.append(line.text).append("\r\n");
  }
  held.clear();
  printer.Print(shown, true);
}

void RcLog::DrainAllBuffers() {
  std::lock_guard<std::mutex> lock(buffersMutex);
  for (const std::unique_ptr<ThreadBuffer>& buffer : threadBuffers) {
    std::lock_guard<std::mutex> own(buffer->mutex);
    WriteBufferLocked(*buffer);
  }
}

void RcLog::LogV(int type, const char* format, va_list args) { Compose(type, false, format, args); }

void RcLog::LogShown(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Compose(eMessage, true, format, args);
  va_end(args);
}

void RcLog::Compose(int type, bool shownInBrief, const char* format, va_list args) {
  if (format == nullptr) {
    ReportBadCall("the log was given a null format text; the message is dropped");
    return;
  }
  char buffer[kLogBufferSize];
  const int formatted = vsnprintf(buffer, sizeof(buffer), format, args);
  size_t length = 0;
  if (formatted > 0) {
    length = static_cast<size_t>(formatted) < sizeof(buffer) ? static_cast<size_t>(formatted)
                                                             : sizeof(buffer) - 1;
  }
  buffer[length] = '\0';
  LogBuffer(type, buffer, length, shownInBrief);
}

void RcLog::LogText(int type, const std::string& text) {
  // A line with nothing to cut or blank (a NUL counts as a blanked byte) goes out uncopied.
  if (text.size() < kLogBufferSize && !AnyBlankedByte(text.data(), text.size())) {
    LogLine(type, text.c_str());
    return;
  }
  char buffer[kLogBufferSize];
  // As "%s" formats it: cut where the buffer ends, or at a NUL byte.
  size_t length = std::min(text.size(), sizeof(buffer) - 1);
  if (const void* nul = std::memchr(text.data(), '\0', length)) {
    length = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
  }
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  LogBuffer(type, buffer, length);
}

void RcLog::LogBuffer(int type, char* buffer, size_t length, bool shownInBrief) {
  // Most lines hold no byte to cut at or to blank: they go out as they are.
  if (!AnyBlankedByte(buffer, length)) {
    WriteLine(type, buffer, shownInBrief);
    return;
  }
  char* line = buffer;
  for (size_t i = 0; i < length; ++i) {
    if (buffer[i] == '\n') {
      buffer[i] = '\0';
      WriteLine(type, line, shownInBrief);
      line = buffer + i + 1;
    } else if (IsBlankedByte(static_cast<unsigned char>(buffer[i]))) {
      buffer[i] = ' ';
    }
  }
  WriteLine(type, line, shownInBrief);
}

void RcLog::LogLine(int type, const char* text) { WriteLine(type, text, false); }

void RcLog::WriteLine(int type, const char* text, bool shownInBrief) {
  if (text == nullptr) {
    ReportBadCall("LogLine was given a null text; the line is dropped");
    return;
  }
  const int threadNumber = GetThreadNumber();
  if (type == eWarning || type == eError) {
    const sys::ThreadWork* work = WorkInHand();
    if (work != nullptr && work->lines != nullptr) work->lines->push_back({type, text});
  }
  char prefix[16] = "";
  if (threadNumber > 0) {
    snprintf(prefix, sizeof(prefix), "%d> ", threadNumber);
  }
  // Each stream's bytes are composed before the lock, so that the workers of a no-op pass hold
  // it for one write per stream instead of a run of small ones.
  ComposedLine& composed = ThreadScratch<ComposedLine>();
  std::string& consoleLine = composed.console;
  std::string& mainLine = composed.main;
  // Types outside the three known ones get no console prefix at all, not even the thread's.
  const char* head = type == eMessage   ? "  "
                     : type == eWarning ? "W: "
                     : type == eError   ? "E: "
                                        : nullptr;
  const std::string_view body(text);
  const bool important = type == eWarning || type == eError;
  consoleLine.clear();
  if (head != nullptr) consoleLine.append(prefix).append(head);
  const size_t headLength = consoleLine.size();
  if (brief && important) {
    consoleLine = BriefLine(prefix, head, text);
  } else if (brief && !briefShowsMessages && !shownInBrief) {
    consoleLine.clear();  // a brief console: the main file alone has the line
  } else {
    consoleLine.append(body).append("\n");
  }
  if (quiet) {
    mainLine.assign(body).append("\n");
  } else {
    mainLine.assign(prefix).append(body).append("\r\n");
  }

  if (ThreadBuffer* buffer = CallersBuffer()) {
    // A file's lines wait for the file to end, unless a warning or error is to stop the run:
    // what the file said so far goes out first.
    if (buffer->inFile && !(warningsAsErrors && important)) {
      static const std::string none;
      AddToFile(*buffer, type, prefix, text, quiet ? none : consoleLine, mainLine);
      return;
    }
    std::lock_guard<std::mutex> own(buffer->mutex);
    FinishFileLocked(*buffer);
    // Plain messages between converter calls wait; anything else first writes what waits.
    if (!important && convertersRunning.load(std::memory_order_relaxed) == 0) {
      if (!quiet) buffer->console += consoleLine;
      buffer->main += mainLine;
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
  if (holding) {
    held.push_back({type, consoleLine, body.data()});
    return;
  }
  // A brief console leaves the start-up listing to the main file, which is not open yet.
  if (brief && !logFilesOpened && !quiet) heldMain += mainLine;
  // Between converter calls lines stay in the buffers (the no-op pass writes one per file);
  // Flush runs before each call and at the end of the run.
  const bool insideConverter = convertersRunning.load(std::memory_order_relaxed) > 0;

  if (quiet) {
    files.Write(LogFiles::kMain, mainLine.data(), mainLine.size(), insideConverter);
    files.ForgetFailures();  // quiet: nothing reaches the console
    // A job that gates on warnings-as-errors must not pass on a warning because it also asked
    // for silence: the stop still holds, its text reaching standard error through the box.
    if (warningsAsErrors && important) StopOnWarningAsError(text);
    return;
  }

  if (important) {
    static const std::string noFile;
    sys::ThreadWork* work = WorkInHand();
    // A file in hand that named no block yet opens its own at its first warning or error.
    if (work != nullptr && work->blockId == 0 && work->fileLength > 0) {
      work->blockId = NextId();
      work->blockFile = Blanked(FileOf(*work));
    }
    const bool named = work != nullptr && work->blockId != 0;
    files.WriteBlockLine(type == eWarning ? LogFiles::kWarnings : LogFiles::kErrors,
                         named ? work->blockId : noFileBlock, named ? work->blockFile : noFile,
                         prefix, text);
  }
  files.Write(LogFiles::kMain, mainLine.data(), mainLine.size(), insideConverter);

  if (warningsAsErrors && important) {
    printer.Print(consoleLine.data(), headLength, true);  // the stop shows the text in its box
    StopOnWarningAsError(text);
  }

  // Whoever reads a pipe or a file (a build machine) must see every line even when a converter
  // crashes the process; message boxes flush standard output before they write.
  printer.Print(consoleLine, insideConverter);
  ReportLogFileFailures();
}

void RcLog::SetStatusLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(lineMutex);
  if (quiet) return;
  printer.SetStatus(text);
}

void RcLog::WriteToStatusStream(const std::string& text) {
  DrainAllBuffers();
  std::lock_guard<std::mutex> lock(lineMutex);
  printer.PrintToStatusStream(text);
}

void RcLog::SetTitle(const char* title) {
  std::lock_guard<std::mutex> lock(lineMutex);
  sys::SetConsoleTitle(title);
}

void RcLog::CaptureFileLines(std::vector<CapturedLine>* lines) {
  if (sys::ThreadWork* work = WorkInHand()) work->lines = lines;
}

// The line lock is held: written straight to the console, which is where it must show.
void RcLog::ReportLogFileFailures() {
  if (files.HasFailures()) printer.Print(files.TakeFailureLines(), true);
}

void RcLog::SetLogFileNames(const std::string& mainName, const std::string& warningsName,
                            const std::string& errorsName) {
  std::lock_guard<std::mutex> lock(lineMutex);
  files.SetNames(mainName, warningsName, errorsName);
}

// Called with the line lock held: other threads stay parked on it until the process is gone, and
// std::_Exit runs no static destructor under them.
void RcLog::StopOnWarningAsError(const char* text) {
  printer.Flush();
  printer.WipeStatus();
  sys::ShowMessageBox(text, "RC Compilation Error");
  files.CloseInOrder();
  std::_Exit(1);
}

void RcLog::SetLogFiles(FILE* mainFile, FILE* warningsFile, FILE* errorsFile) {
  std::lock_guard<std::mutex> lock(lineMutex);
  files.Set(mainFile, warningsFile, errorsFile);
  logFilesOpened = true;
  // A brief console kept the start-up listing for this file.
  files.Write(LogFiles::kMain, heldMain.data(), heldMain.size(), false);
  heldMain.clear();
}

void RcLog::CloseLogFiles() {
  DrainAllBuffers();
  std::lock_guard<std::mutex> lock(lineMutex);
  // The main file is buffered between converter calls: a full disk may show only now.
  files.Flush(LogFiles::kMain);
  ReportLogFileFailures();
  files.CloseInOrder();
}

void RcLog::SetCurrentFile(const std::string& path) {
  sys::ThreadWork* work = sys::CurrentThreadWork();
  if (work == nullptr) return;
  if (work->logId != logId) {
    work->logId = logId;
    work->lines = nullptr;
  }
  // The header line shows the name as every other log line would: control bytes blanked.
  work->blockFile = Blanked(path);
  work->blockId = NextId();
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
