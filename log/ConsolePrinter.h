// The console: lines to standard output (or a test's stream) and, on a terminal, a status line
// kept below them on its own stream, wiped before each write and drawn again after it, so the
// two never split each other. Not locked: the log calls it under its line lock.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class ConsolePrinter {
 public:
  ConsolePrinter();

  void SetConsole(FILE* console);
  /// A terminal shows every line at once; a pipe or a file gets whole buffers.
  bool IsTerminal() const { return terminal; }
  void SetStatusStream(FILE* stream) { statusStream = stream; }

  /// Console bytes; `flush` writes them out at once.
  void Print(const char* data, size_t size, bool flush);
  void Print(const std::string& text, bool flush) { Print(text.data(), text.size(), flush); }
  void Flush();

  /// The status line (empty: none), drawn at once.
  void SetStatus(const std::string& text);
  void WipeStatus();
  void DrawStatus();
  /// Whole lines on the status line's stream (standard error), below nothing.
  void PrintToStatusStream(const std::string& text);

 private:
  FILE* console;
  bool terminal;
  FILE* statusStream = stderr;
  std::string statusText;
  size_t shownWidth = 0;  // characters of the status line now on the terminal
};
