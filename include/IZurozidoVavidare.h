// The services the compiler offers to converter plug-ins. Slot order is part of the contract.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ConvertContext.h"
#include "ICfgFile.h"
#include "IConfig.h"
#include "IConvertor.h"
#include "IRCLog.h"

struct IZurozidoVavidare {
  /// Hands a converter to the compiler, which owns it from now on.
  virtual void RegisterConvertor(IConvertor* convertor) = 0;
  /// fopen with the mode as given; null on failure. The caller closes it.
  virtual FILE* OpenFile(const char* path, const char* mode) = 0;
  /// The console window, else the desktop window; null where there are no windows.
  virtual void* GetConsoleWindowHandle() = 0;
  /// A hidden window made on first use; null where there are no windows.
  virtual void* GetEmptyWindowHandle() = 0;
  virtual IRCLog* GetIRCLog() = 0;
  /// Keeps the three texts when statistics are on. An entry added while a file converts is
  /// also that file's figure in the run's report (/summary): `key` its name, `value1` its value.
  virtual void AddStatisticsEntry(const char* key, const char* value1, const char* value2) = 0;
  /// Records that `userFile` uses `usedFile`, when statistics are on.
  virtual void AddDependency(const char* userFile, const char* usedFile) = 0;
  /// Appends a size record to the context's list; sizes in bytes, preset and info may be null.
  virtual void AddFileSizeStatistics(ConvertContext* context, const char* outputPath,
                                     uint32_t sourceBytes, uint32_t outputBytes,
                                     const char* preset, const char* info) = 0;
  /// File version then product version, four numbers each, least significant first.
  virtual const int32_t* GetVersion() = 0;
  /// Releases every registered converter.
  virtual void UnregisterConvertors() = 0;
  /// A new empty ini file object, owned by the caller (ended with Release).
  virtual ICfgFile* CreateCfgFile() = 0;
  /// Registers an option key and its help text for the usage text and the key check.
  virtual void RegisterKey(const char* key, const char* helpText) = 0;
  /// Creates the folder and every missing parent.
  virtual void CreateDirectoryPath(const char* folder) = 0;

 protected:
  ~IZurozidoVavidare() = default;
};

// The entry every plug-in library exports.
extern "C" void RegisterConvertors(IZurozidoVavidare* compiler);
