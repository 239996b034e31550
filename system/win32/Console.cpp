// Messages, console title, debugger output and key waits on Windows.
#include <cstdio>
#include <cstdlib>

#include "system/Console.h"
#include "system/win32/WinApi.h"

namespace sys {

namespace {

// A person at the desktop can answer a message box; an unattended run (input not a console, or
// a CI job) would wait on it forever.
bool HasInteractiveSession() {
  if (std::getenv("CI") != nullptr) {
    return false;
  }
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

}  // namespace

void ShowMessageBox(const char* text, const char* caption) {
  const char* shownText = text != nullptr ? text : "";
  const char* shownCaption = caption != nullptr ? caption : "";
  if (HasInteractiveSession()) {
    MessageBoxA(nullptr, shownText, shownCaption, MB_OK | MB_ICONERROR);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", shownCaption, shownText);
  std::fflush(stderr);
}

void SetConsoleTitle(const char* title) {
  if (title != nullptr) {
    SetConsoleTitleA(title);
  }
}

void DebugOutput(const char* text) {
  if (text != nullptr) {
    OutputDebugStringA(text);
  }
}

void WaitForKey() { std::getchar(); }

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

}  // namespace sys
