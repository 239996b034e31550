#include "log/ConsolePrinter.h"

#include "system/Console.h"

ConsolePrinter::ConsolePrinter() : console(stdout), terminal(sys::IsTerminal(stdout)) {}

void ConsolePrinter::SetConsole(FILE* stream) {
  console = stream;
  terminal = sys::IsTerminal(stream);
}

void ConsolePrinter::Print(const char* data, size_t size, bool flush) {
  if (size == 0 && !flush) return;
  WipeStatus();
  if (size > 0) fwrite(data, 1, size, console);
  if (flush || terminal) fflush(console);
  DrawStatus();
}

void ConsolePrinter::Flush() { fflush(console); }

// The line is overwritten with blanks rather than an erase sequence, which every console
// understands.
void ConsolePrinter::WipeStatus() {
  if (shownWidth == 0) return;
  fputc('\r', statusStream);
  for (size_t i = 0; i < shownWidth; ++i) fputc(' ', statusStream);
  fputc('\r', statusStream);
  fflush(statusStream);
  shownWidth = 0;
}

void ConsolePrinter::DrawStatus() {
  if (statusText.empty()) return;
  fputc('\r', statusStream);
  fputs(statusText.c_str(), statusStream);
  fflush(statusStream);
  shownWidth = statusText.size();
}

void ConsolePrinter::SetStatus(const std::string& text) {
  const size_t oldWidth = shownWidth;
  statusText = text;
  if (text.size() < oldWidth || text.empty()) WipeStatus();
  DrawStatus();
}

void ConsolePrinter::PrintToStatusStream(const std::string& text) {
  WipeStatus();
  fwrite(text.data(), 1, text.size(), statusStream);
  fflush(statusStream);
  DrawStatus();
}
