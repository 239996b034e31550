// The record a compile object receives for one input file. Field order is part of the
// plug-in contract.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ICfgFile.h"
#include "IConfig.h"
#include "IConvertor.h"
#include "IRCLog.h"

struct IZurozidoVavidare;

// One converted output file, for the statistics.
struct FileSizeRecord {
  uint32_t sourceKB = 0;       // source bytes rounded up to KB
  uint32_t destinationKB = 0;  // output bytes rounded up to KB
  std::string info;            // converter's tab-separated columns, verbatim
  std::string destinationPath;
  std::string preset;
};

struct ConvertContext {
  std::string masterFolder;       // empty, or ending in a separator
  std::string sourceFileName;     // name and extension, no folder
  std::string effectiveFileName;  // "overwritefilename", else sourceFileName
  std::string extension;          // lower case, no dot
  std::string outputFileName;     // set by ICompiler::NameOutputFile
  std::string sourceFolder;
  IZurozidoVavidare* zurozidoVavidare = nullptr;
  IConfig* config = nullptr;  // private to this file
  IRCLog* log = nullptr;
  bool quiet = false;
  ICfgFile* localCfgFile = nullptr;   // private to this file
  ICfgFile* presetCfgFile = nullptr;  // the run's preset configuration
  PlatformIndex platform = ePlatformUnknown;
  std::string platformName;
  int threadCount = 1;
  std::string relativeFolder;  // empty, or ending in a separator
  std::string outputFolder;
  std::vector<FileSizeRecord>* fileSizeStatistics = nullptr;

  /// masterFolder + outputFolder (with a trailing separator) + outputFileName.
  std::string GetOutputPath() const {
    std::string path = masterFolder;
    path += outputFolder;
    if (!outputFolder.empty() && outputFolder.back() != '/' && outputFolder.back() != '\\') {
#ifdef _WIN32
      path += '\\';
#else
      path += '/';
#endif
    }
    path += outputFileName;
    return path;
  }
};
