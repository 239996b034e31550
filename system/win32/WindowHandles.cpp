// Windows for converters that need one for a graphics device.
#include "system/WindowHandles.h"

#include <mutex>

#include "system/win32/WinApi.h"

namespace sys {

namespace {

using GetConsoleWindowFunction = HWND(WINAPI*)();

const char kClassName[] = "DirectXWnd";

std::mutex emptyWindowMutex;
HWND emptyWindow = nullptr;

HWND CreateEmptyWindow() {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass {};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  // A class left from an earlier, failed creation is still there to use.
  if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return nullptr;
  }
  return CreateWindowExA(0, kClassName, "DirectXEmpty", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                         CW_USEDEFAULT, 256, 256, nullptr, nullptr, instance, nullptr);
}

}  // namespace

void* GetConsoleWindowHandle() {
  HWND window = GetDesktopWindow();
  if (const HMODULE kernel32 = LoadLibraryA("kernel32.dll")) {
    const auto getConsoleWindow = reinterpret_cast<GetConsoleWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "GetConsoleWindow")));
    if (getConsoleWindow != nullptr) {
      window = getConsoleWindow();
    }
    FreeLibrary(kernel32);
  }
  return window;
}

void* GetEmptyWindowHandle() {
  std::lock_guard<std::mutex> lock(emptyWindowMutex);
  // A window dies with the thread that made it: one made by a worker that has ended since is
  // made anew.
  if (emptyWindow == nullptr || IsWindow(emptyWindow) == 0) {
    emptyWindow = CreateEmptyWindow();
  }
  return emptyWindow;
}

}  // namespace sys
