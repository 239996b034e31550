// The crash handler on Windows: the process's top-level exception filter writes a minidump with
// MiniDumpWriteDump of DBGHELP.DLL, loaded only when a crash happens (beside the executable
// first, then through the normal library search). The filter allocates nothing.
#include "system/CrashHandler.h"
#include "system/CrashContext.h"
#include "system/ThreadWork.h"
#include "system/CrashReportName.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "system/win32/WinApi.h"

namespace {

constexpr size_t kPathSize = 260;
// Raised for an abort, so it reaches the filter like any other unhandled exception.
constexpr DWORD kAbortException = 0xE0000ABDu;
// The dump is written on a thread of its own: after a stack overflow the faulting thread has
// too little stack left for the dump writer.
constexpr SIZE_T kDumpThreadStack = 512 * 1024;


// The layout of dbghelp's MINIDUMP_EXCEPTION_INFORMATION (packed to 4 bytes, as in dbghelp.h).
#pragma pack(push, 4)
struct DumpExceptionInformation {
  DWORD threadId;
  EXCEPTION_POINTERS* exceptionPointers;
  BOOL clientPointers;
};
// MINIDUMP_USER_STREAM and MINIDUMP_USER_STREAM_INFORMATION, for the comment that names the
// converter and the file.
struct DumpUserStream {
  ULONG32 type;
  ULONG bufferSize;
  void* buffer;
};
struct DumpUserStreams {
  ULONG count;
  DumpUserStream* streams;
};
#pragma pack(pop)
constexpr ULONG32 kCommentStreamA = 10;
constexpr size_t kCommentSize = 1024;

using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE process, DWORD processId, HANDLE file,
                                                int dumpType,
                                                const DumpExceptionInformation* exception,
                                                const void* userStreams, const void* callback);

struct DumpRequest {
  EXCEPTION_POINTERS* exception;
  DWORD threadId;
  LONG result;
  const char* comment;  // empty: none
};

// "Crashed in <converter> while converting <file>" and the cause, from the crashing thread's
// work (read on that thread), into `text`; empty when the thread worked for no converter.
void DescribeWork(char* text, size_t size) {
  text[0] = '\0';
  const sys::ThreadWork* work = sys::CurrentThreadWork();
  if (work == nullptr || work->worker == nullptr) return;
  if (work->file != nullptr && work->fileLength > 0) {
    std::snprintf(text, size, "Crashed in %s while converting %.*s\n", work->worker,
                  static_cast<int>(work->fileLength), work->file);
  } else {
    std::snprintf(text, size, "Crashed in %s\n", work->worker);
  }
}

void WriteToStandardError(const char* text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) {
    return;
  }
  DWORD written = 0;
  WriteFile(error, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

HMODULE LoadDebugHelp() {
  char path[kPathSize];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length > 0 && length < sizeof path) {
    char* lastBackslash = std::strrchr(path, '\\');
    const char library[] = "DBGHELP.DLL";
    if (lastBackslash != nullptr &&
        static_cast<size_t>(lastBackslash + 1 - path) + sizeof library <= sizeof path) {
      std::memcpy(lastBackslash + 1, library, sizeof library);
      if (const HMODULE beside = LoadLibraryA(path)) {
        return beside;
      }
    }
  }
  return LoadLibraryA("DBGHELP.DLL");
}

LONG WriteDump(EXCEPTION_POINTERS* exception, DWORD threadId, const char* comment) {
  const HMODULE debugHelp = LoadDebugHelp();
  if (debugHelp == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto writeDump = reinterpret_cast<MiniDumpWriteDumpFunction>(
      reinterpret_cast<void*>(GetProcAddress(debugHelp, "MiniDumpWriteDump")));
  if (writeDump == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  char dumpName[kPathSize];
  std::snprintf(dumpName, sizeof dumpName, "%s.dmp", crash::applicationName);
  char status[kPathSize];
  // Written to a fresh name of its own (CREATE_NEW, a reparse point is not followed) and then
  // moved over the report's name, so a link or another's file planted there is never written
  // through or truncated.
  char temporaryName[kPathSize + 32];
  std::snprintf(temporaryName, sizeof temporaryName, "%s.%lu.tmp", dumpName,
                static_cast<unsigned long>(GetCurrentProcessId()));
  DeleteFileA(temporaryName);  // only ever one of rc's own, from a process of the same id
  const HANDLE file = CreateFileA(temporaryName, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::snprintf(status, sizeof status, "Failed to create dump file '%s' (error %d)\n", dumpName,
                  static_cast<int>(GetLastError()));
    WriteToStandardError(status);
    return EXCEPTION_CONTINUE_SEARCH;
  }
  DumpExceptionInformation information {threadId, exception, FALSE};
  DumpUserStream commentStream {kCommentStreamA, static_cast<ULONG>(std::strlen(comment) + 1),
                                const_cast<char*>(comment)};
  DumpUserStreams userStreams {1, &commentStream};
  LONG result = EXCEPTION_CONTINUE_SEARCH;
  if (writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, 0, &information,
                comment[0] != '\0' ? &userStreams : nullptr, nullptr) != 0) {
    std::snprintf(status, sizeof status, "Saved dump file to '%s'\n", dumpName);
    result = EXCEPTION_EXECUTE_HANDLER;
  } else {
    std::snprintf(status, sizeof status, "Failed to save dump file to '%s' (error %d)\n",
                  dumpName, static_cast<int>(GetLastError()));
  }
  CloseHandle(file);
  if (result == EXCEPTION_EXECUTE_HANDLER &&
      MoveFileExA(temporaryName, dumpName, MOVEFILE_REPLACE_EXISTING) == 0) {
    // Nothing can stand at the report's name (a folder holds it): it was never created.
    std::snprintf(status, sizeof status, "Failed to create dump file '%s' (error %d)\n", dumpName,
                  static_cast<int>(GetLastError()));
    result = EXCEPTION_CONTINUE_SEARCH;
  }
  if (result != EXCEPTION_EXECUTE_HANDLER) {
    DeleteFileA(temporaryName);
  }
  WriteToStandardError(status);
  return result;
}

DWORD WINAPI DumpThread(void* parameter) {
  auto* request = static_cast<DumpRequest*>(parameter);
  request->result = WriteDump(request->exception, request->threadId, request->comment);
  return 0;
}

LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* exception) {
  static char comment[kCommentSize];
  DescribeWork(comment, sizeof comment);
  WriteToStandardError(comment);
  const char* cause = crash::Cause();
  if (cause[0] != '\0') {
    const size_t used = std::strlen(comment);
    std::snprintf(comment + used, sizeof comment - used, "Cause: %s\n", cause);
  }
  DumpRequest request {exception, GetCurrentThreadId(), EXCEPTION_CONTINUE_SEARCH, comment};
  const HANDLE thread = CreateThread(nullptr, kDumpThreadStack, DumpThread, &request,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    return WriteDump(exception, request.threadId, comment);
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return request.result;
}

// abort() (std::terminate for an exception nobody catches, also in a worker) ends the process
// without an exception of the system: raise one, so it gets its dump too.
void OnAbort(int /*signal*/) { RaiseException(kAbortException, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

}  // namespace

CrashHandler::CrashHandler(const char* name) {
  crash::SetApplicationName(name);
  SetUnhandledExceptionFilter(CrashDumpFilter);
  std::signal(SIGABRT, OnAbort);
}

void CrashHandler::PrepareThread() {}  // structured exception handling needs no stack of its own
