// Dynamic libraries on Windows. Libraries stay loaded for the process life: converters they
// registered are used up to the end, so they are never freed.
#include <cstdio>

#include "system/DynamicLibrary.h"
#include "system/win32/SystemError.h"
#include "system/win32/WinApi.h"

namespace sys {

void* LoadDynamicLibrary(const std::string& path, std::string& error) {
  error.clear();
  // A library that fails to load must not stop an unattended run with a system dialog.
  DWORD previousMode = 0;
  const bool modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX,
                                          &previousMode) != 0;
  HMODULE library = LoadLibraryA(path.c_str());
  const DWORD loadError = GetLastError();
  if (modeSet) {
    SetThreadErrorMode(previousMode, nullptr);
  }
  if (library == nullptr) {
    error = path + ": " + win32::SystemErrorText(loadError);
  }
  return reinterpret_cast<void*>(library);
}

void* FindLibrarySymbol(void* library, const char* name) {
  if (library == nullptr || name == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace sys

namespace sys {

std::string LibraryPathOfAddress(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module)) {
    return {};
  }
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(path, length);
}

}  // namespace sys
