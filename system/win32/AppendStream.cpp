// A file opened for appending, shared with readers (an engine tails it); a named pipe whose
// server is not there (or busy) is tried again at the next line.
#include "system/AppendStream.h"

#include "system/win32/SystemError.h"
#include "system/win32/WinApi.h"

namespace sys {

namespace {

bool NoServer(DWORD error) {
  return error == ERROR_PIPE_BUSY || error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
         error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace

AppendStream::~AppendStream() {
  if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

AppendStream::Result AppendStream::Append(const std::string& line, std::string& reason) {
  if (handle == -1) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (NoServer(error)) return Result::NoReader;
      reason = win32::SystemErrorText(error);
      return Result::Failed;
    }
    handle = reinterpret_cast<intptr_t>(file);
  }
  DWORD written = 0;
  if (WriteFile(reinterpret_cast<HANDLE>(handle), line.data(), static_cast<DWORD>(line.size()),
                &written, nullptr) &&
      written == line.size()) {
    return Result::Written;
  }
  const DWORD error = GetLastError();
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  handle = -1;
  if (NoServer(error)) return Result::NoReader;
  reason = win32::SystemErrorText(error);
  return Result::Failed;
}

}  // namespace sys
