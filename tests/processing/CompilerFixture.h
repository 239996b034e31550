// A compiler running on an in-memory file system, its console captured, with a recording
// converter and an empty run configuration.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/Config.h"
#include "processing/ProcessFile.h"
#include "processing/RunContext.h"
#include "MemoryDisk.h"
#include "RecordingConvertor.h"
#include "driver/ZurozidoVavidare.h"
#include "TemporaryFile.h"

class CompilerFixture : public ::testing::Test {
 protected:
  CompilerFixture() : console(OpenTemporaryFile()) {
    compiler.Log().SetConsole(console);
    compiler.ReadVersionAndFolder();
    compiler.PrepareRun(run, ePlatformPC);
    convertor.threadNumber = [this] { return compiler.Log().GetThreadNumber(); };
    convertor.outputs = &files;
  }
  ~CompilerFixture() override {
    compiler.Log().SetConsole(stdout);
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
    return ProcessFile(run, &runConfig, sourcePath, targetRoot, relativeFolder, compileObject,
                       &fileSizes);
  }

  /// ProcessFile with the settings of `run` on another disk.
  bool ProcessOn(Disk& disk, IConfig* config, const std::string& sourcePath,
                 const std::string& targetRoot, const std::string& relativeFolder,
                 ICompiler* object) {
    RunContext caseRun(compiler.Log(), disk, compiler.Stats(), compiler.Keys(), compiler);
    caseRun.exeFolder = run.exeFolder;
    caseRun.platform = run.platform;
    caseRun.platformName = run.platformName;
    caseRun.presets = run.presets;
    caseRun.threadCount = run.threadCount;
    return ProcessFile(caseRun, config, sourcePath, targetRoot, relativeFolder, object, &fileSizes);
  }
  RecordingCompiler& Recorded() { return *convertor.compilers.at(0); }

  FILE* console;
  MemoryDisk files;
  ZurozidoVavidare compiler{files};
  RunContext run{compiler.Log(), files, compiler.Stats(), compiler.Keys(), compiler};
  Config runConfig;
  RecordingConvertor convertor;
  ICompiler* compileObject = nullptr;
  std::vector<FileSizeRecord> fileSizes;
};
