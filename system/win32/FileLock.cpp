#include "system/FileLock.h"

#include <cstdio>

#include "system/win32/WinApi.h"

namespace sys {

FileLock::~FileLock() { Release(); }

FileLock::Result FileLock::Acquire(const std::string& path, bool wait, std::string& reason,
                                   bool& missing) {
  Release();
  missing = false;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD openError = GetLastError();
    missing = openError == ERROR_FILE_NOT_FOUND || openError == ERROR_PATH_NOT_FOUND;
    char text[32];
    std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(openError));
    reason = text;
    return Result::Failed;
  }
  // One byte far beyond any content: a lock there excludes other lockers, while the file's
  // content stays readable to every process (a lock on it would refuse their reads).
  OVERLAPPED beyond {};
  beyond.Offset = 0xFFFFFFFE;
  beyond.OffsetHigh = 0x7FFFFFFF;
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!LockFileEx(file, flags, 0, 1, 0, &beyond)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      return Result::Busy;
    }
    char text[32];
    std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
    reason = text;
    return Result::Failed;
  }
  handle = reinterpret_cast<intptr_t>(file);
  return Result::Locked;
}

void FileLock::Release() {
  if (handle != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));  // closing the handle drops the lock
    handle = -1;
  }
}

}  // namespace sys
