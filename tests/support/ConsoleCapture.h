// A temporary file standing in for the console, read back as one transcript.
#pragma once

#include <cstdio>
#include <string>

#include "TemporaryFile.h"

class ConsoleCapture {
 public:
  ConsoleCapture() : file(OpenTemporaryFile()) {}
  ~ConsoleCapture() { std::fclose(file); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  FILE* File() const { return file; }

  /// Everything written so far.
  std::string Text() const {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fseek(file, 0, SEEK_END);
    return text;
  }

 private:
  FILE* file;
};
