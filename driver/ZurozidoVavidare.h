// The compiler as converters see it: a thin shell over the parts that each own their state and
// their lock (the log, the option keys, the converter registry, the statistics), answering the
// services of the plug-in interface. The run itself is the processing's, given a RunContext.
#pragma once

#include <cstdint>
#include <string>

#include "IZurozidoVavidare.h"
#include "config/KeyRegistry.h"
#include "log/Log.h"
#include "plugins/ExtensionManager.h"
#include "processing/RunContext.h"
#include "stats/Statistics.h"
#include "system/Disk.h"

class ZurozidoVavidare final : public IZurozidoVavidare {
 public:
  explicit ZurozidoVavidare(Disk& disk = RealDisk());
  ~ZurozidoVavidare();
  ZurozidoVavidare(const ZurozidoVavidare&) = delete;
  ZurozidoVavidare& operator=(const ZurozidoVavidare&) = delete;

  /// Reads the compiled-in version and the executable's folder.
  void ReadVersionAndFolder();
  const std::string& ExeFolder() const { return exeFolder; }
  const int32_t* FileVersion() const { return versionNumbers; }

  RcLog& Log() { return log; }
  KeyRegistry& Keys() { return keys; }
  ExtensionManager& Extensions() { return extensions; }
  Statistics& Stats() { return statistics; }
  Disk& Files() { return disk; }

  /// A context for one run on `platform` over the parts of this compiler.
  void PrepareRun(RunContext& run, PlatformIndex platform);

  // Services offered to converters.
  void RegisterConvertor(IConvertor* convertor) override;
  FILE* OpenFile(const char* path, const char* mode) override;
  void* GetConsoleWindowHandle() override;
  void* GetEmptyWindowHandle() override;
  IRCLog* GetIRCLog() override;
  void AddStatisticsEntry(const char* key, const char* value1, const char* value2) override;
  void AddDependency(const char* userFile, const char* usedFile) override;
  void AddFileSizeStatistics(ConvertContext* context, const char* outputPath,
                             uint32_t sourceBytes, uint32_t outputBytes, const char* preset,
                             const char* info) override;
  const int32_t* GetVersion() override;
  void UnregisterConvertors() override;
  ICfgFile* CreateCfgFile() override;
  void CreateDirectoryPath(const char* folder) override;
  void RegisterKey(const char* key, const char* helpText) override;

 private:
  Disk& disk;
  RcLog log;
  KeyRegistry keys{log};
  ExtensionManager extensions;
  Statistics statistics;
  int32_t versionNumbers[8] = {};  // file version, then product version, least significant first
  std::string exeFolder;
};
