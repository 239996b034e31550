// Dynamic libraries on Windows. Libraries stay loaded for the process life: converters they
// registered are used up to the end, so they are never freed.
#include <cstdio>

#include "system/DynamicLibrary.h"
#include "system/win32/WinApi.h"

namespace sys {

namespace {

std::string SystemErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 && text != nullptr ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  char code[32];
  std::snprintf(code, sizeof code, "error %lu", static_cast<unsigned long>(error));
  return message.empty() ? std::string(code) : message + " (" + code + ")";
}

}  // namespace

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
    error = path + ": " + SystemErrorText(loadError);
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
