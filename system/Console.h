// The console and whoever watches the program: message boxes, the window title, a debugger.
#pragma once

namespace sys {

/// Shows a message to whoever runs the program; never waits on POSIX.
void ShowMessageBox(const char* text, const char* caption);

/// Sets the console window title (only when standard output is a terminal).
void SetConsoleTitle(const char* title);

/// Text for an attached debugger; nothing on POSIX.
void DebugOutput(const char* text);

/// Waits for one character on standard input (returns at once when it is closed).
void WaitForKey();

/// True when standard error is a terminal (a person watches it), not a pipe or a file.
bool StandardErrorIsTerminal();

/// Width of the terminal on standard error in characters; 80 when it cannot be told.
int TerminalColumns();

}  // namespace sys
