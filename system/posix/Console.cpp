// Messages, console title, debugger output and key waits on POSIX.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "system/Console.h"

namespace sys {

void ShowMessageBox(const char* text, const char* caption) {
  // Nobody may be there to click: the message goes to standard error and the run goes on.
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  std::fflush(stderr);
}

void SetConsoleTitle(const char* title) {
  // Standard output does not turn into a terminal during a run: ask once, not per file.
  static const bool toTerminal = isatty(STDOUT_FILENO) != 0;
  if (title == nullptr || !toTerminal) {
    return;
  }
  std::printf("\033]0;%s\007", title);
  std::fflush(stdout);
}

void DebugOutput(const char* /*text*/) {}

void WaitForKey() { std::getchar(); }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace sys
