// The compiler: the services converters call, the log, and the option key registry, in one
// object that lives for the whole process.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CfgFile.h"
#include "Config.h"
#include "ExtensionManager.h"
#include "FileSystem.h"
#include "IConfigKeyRegistry.h"
#include "IZurozidoVavidare.h"
#include "Log.h"
#include "Statistics.h"

class ZurozidoVavidare : public IZurozidoVavidare, public RcLog, public IConfigKeyRegistry {
 public:
  ZurozidoVavidare();
  ~ZurozidoVavidare() override;
  ZurozidoVavidare(const ZurozidoVavidare&) = delete;
  ZurozidoVavidare& operator=(const ZurozidoVavidare&) = delete;

  // Start-up (driver/ZurozidoVavidare.cpp).
  /// Reads the compiled-in version and the executable's folder.
  void ReadVersionAndFolder();
  const std::string& ExeFolder() const { return exeFolder; }
  void SetExeFolder(const std::string& folder) { exeFolder = folder; }
  const int32_t* FileVersion() const { return versionNumbers; }

  // Option keys (driver/KeyRegistry.cpp).
  void RegisterKey(const char* key, const char* helpText) override;
  void VerifyKeyRegistration(const char* key) override;
  /// The usage text with every registered key in map order.
  void PrintUsage();

  // Platforms (driver/Platforms.cpp).
  /// Section of rc.ini for `platform`; "" and an error box for an unknown one.
  const char* GetPlatformSectionName(PlatformIndex platform);

  // The compile run (driver/Compile.cpp).
  /// One whole run; true when at least one file counts as converted.
  bool Compile(PlatformIndex platform, IConfig* config, const char* fileSpec);
  /// True when the run ended early with its error or a file failed for another reason than
  /// an "ignore" rule: the process then ends with status 1.
  bool RunFailed() const { return runFailed; }
  /// Counts a file left out by an "ignore" rule (it is listed as not converted all the same).
  void NoteIgnoredFile() { ++ignoredFileCount; }

  // Services offered to converters (processing/CompilerServices.cpp).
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

  // One input file (processing/ProcessFile.cpp).
  /// True when copied, up to date or converted; false when missing, ignored or failed.
  bool ProcessFile(PlatformIndex platform, IConfig* runConfig, const std::string& sourcePath,
                   const std::string& targetRoot, const std::string& relativeFolder,
                   ICompiler* compileObject, std::vector<FileSizeRecord>* fileSizeStatistics);

  // File loops and threads (processing/FileLoops.cpp).
  void CompileFileList(const std::string& sourceFolder, const std::string& targetRoot,
                       PlatformIndex platform, IConfig* runConfig,
                       const std::vector<std::string>& files, ICompiler* compileObject,
                       std::vector<std::string>& failedFiles,
                       std::vector<std::string>& outOfMemoryFiles,
                       std::vector<FileSizeRecord>* fileSizeStatistics);
  void CompileSingleThreaded(const std::string& sourceFolder, const std::string& targetRoot,
                             PlatformIndex platform, IConfig* runConfig,
                             const std::vector<std::string>& files, IConvertor* convertor,
                             std::vector<std::string>& failedFiles);
  void CompileMultiThreaded(int threads, const std::string& sourceFolder,
                            const std::string& targetRoot, PlatformIndex platform,
                            IConfig* runConfig, const std::vector<std::string>& files,
                            IConvertor* convertor, std::vector<std::string>& failedFiles);
  /// Stores the number of physical cores available to the process in the thread count.
  void CountAvailableCores();

  // Statistics files (stats/WriteStatistics.cpp).
  /// Writes the three reports when statistics are on.
  void WriteStatistics();

  // State shared by the subsystems.
  ExtensionManager& Extensions() { return extensionManager; }
  Statistics& Stats() { return statistics; }
  FileSystem& Files() { return *fileSystem; }
  /// Tests run processing against an in-memory file system.
  void SetFileSystem(FileSystem* files) { fileSystem = files; }
  int ThreadCount() const { return threadCount; }
  void SetThreadCount(int count) { threadCount = count; }
  bool StatisticsEnabled() const { return statisticsEnabled; }
  void SetStatisticsEnabled(bool on) { statisticsEnabled = on; }
  CfgFile* PresetCfgFile() { return presetCfgFile.get(); }
  void SetPresetCfgFile(std::unique_ptr<CfgFile> file) { presetCfgFile = std::move(file); }
  const std::map<std::string, std::string>& KeyHelp() const { return keyHelp; }

 private:
  ExtensionManager extensionManager;
  // Converters may register from worker threads, and call back into the registry from inside
  // the calls it makes into them.
  std::recursive_mutex registryMutex;
  Statistics statistics;
  std::unique_ptr<CfgFile> presetCfgFile;
  bool statisticsEnabled = false;
  int threadCount = 1;
  int32_t versionNumbers[8] = {};  // file version, then product version, least significant first
  std::string exeFolder;
  std::map<std::string, std::string> keyHelp;
  mutable std::mutex keyHelpMutex;
  bool runFailed = false;
  std::atomic<int> ignoredFileCount{0};
  FileSystem* fileSystem;
};
