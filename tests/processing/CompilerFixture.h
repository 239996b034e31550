// A compiler running on an in-memory file system, its console captured, with a recording
// converter and an empty run configuration.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Config.h"
#include "MemoryFileSystem.h"
#include "RecordingConvertor.h"
#include "ZurozidoVavidare.h"

class CompilerFixture : public ::testing::Test {
 protected:
  CompilerFixture() : console(std::tmpfile()) {
    compiler.SetFileSystem(&files);
    compiler.SetConsole(console);
    convertor.threadNumber = [this] { return compiler.GetThreadNumber(); };
  }
  ~CompilerFixture() override {
    compiler.SetConsole(stdout);
    std::fclose(console);
  }

  /// Everything the log wrote to the console so far.
  std::string ConsoleText() {
    std::fflush(console);
    std::rewind(console);
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), console)) > 0) text.append(chunk, got);
    std::fseek(console, 0, SEEK_END);
    return text;
  }

  /// ProcessFile with the run configuration and a fresh compile object of the converter.
  bool Process(const std::string& sourcePath, const std::string& targetRoot,
               const std::string& relativeFolder) {
    if (compileObject == nullptr) compileObject = convertor.CreateCompiler();
    return compiler.ProcessFile(ePlatformPC, &runConfig, sourcePath, targetRoot, relativeFolder,
                                compileObject, &fileSizes);
  }
  RecordingCompiler& Recorded() { return *convertor.compilers.at(0); }

  FILE* console;
  MemoryFileSystem files;
  ZurozidoVavidare compiler;
  Config runConfig;
  RecordingConvertor convertor;
  ICompiler* compileObject = nullptr;
  std::vector<FileSizeRecord> fileSizes;
};
