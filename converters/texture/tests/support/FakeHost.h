// Small stand-ins for the compiler's objects, so tests drive the converter through the SDK
// interfaces exactly as the host does.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ConvertContext.h"
#include "ICfgFile.h"
#include "IConfig.h"
#include "IRCLog.h"
#include "IZurozidoVavidare.h"

struct LoggedLine {
  int type;
  std::string text;
};

class FakeLog : public IRCLog {
 public:
  void LogV(int type, const char* format, va_list args) override;
  void Reserved18(intptr_t) override {}
  void Reserved19(intptr_t) override {}
  void LogLine(int type, const char* text) override;

  std::vector<LoggedLine> Lines();
  std::vector<std::string> Errors();

 private:
  std::mutex mutex;
  std::vector<LoggedLine> lines;
};

// One layer is enough: the converter reads with ePriorityAny.
class FakeConfig : public IConfig {
 public:
  void SetConfigKey(int priority, const char* key, const char* value) override;
  void Release() override {}
  void CopyConfig(IConfig*) override {}
  bool HasKey(const char* key) override;
  bool GetKeyValue(const char* key, std::string& value, int priority) override;
  bool GetKeyValue(const char* key, bool& value, int priority) override;
  bool GetKeyValue(const char* key, int& value, int priority) override;
  bool GetKeyValue(const char* key, float& value, int priority) override;
  int GetSum(const char*) override { return 0; }
  int ClearPriority(int) override { return 0; }
  Config* GetInternalRepresentation() override { return nullptr; }

 private:
  std::map<std::string, std::string> values;  // lower-case keys
};

// An ini file parsed from text: "[name]" headers and key=value lines; ';' lines are comments.
class FakeCfgFile : public ICfgFile {
 public:
  explicit FakeCfgFile(const std::string& text = "");
  void Release() override {}
  bool Load(const char*) override { return false; }
  bool Save() override { return false; }
  void SetKeyValue(const char*, const char*, const char*) override {}
  void RemoveKey(const char*, const char*) override {}
  bool CopySectionKeysToConfig(int priority, const char* section, IConfigSink* sink) override;
  const char* GetSectionName(unsigned index) override;
  int FindSection(const char* name) override;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> lines;
  };
  std::vector<Section> sections;
};

class FakeCompiler : public IZurozidoVavidare {
 public:
  ~FakeCompiler();
  void RegisterConvertor(IConvertor* convertor) override { convertors.push_back(convertor); }
  FILE* OpenFile(const char* path, const char* mode) override { return std::fopen(path, mode); }
  void* GetConsoleWindowHandle() override { return nullptr; }
  void* GetEmptyWindowHandle() override { return nullptr; }
  IRCLog* GetIRCLog() override { return &log; }
  void AddStatisticsEntry(const char*, const char*, const char*) override {}
  void AddDependency(const char* userFile, const char* usedFile) override;
  void AddFileSizeStatistics(ConvertContext* context, const char* outputPath, uint32_t sourceBytes,
                             uint32_t outputBytes, const char* preset, const char* info) override;
  const int32_t* GetVersion() override { return version; }
  void UnregisterConvertors() override;
  ICfgFile* CreateCfgFile() override { return nullptr; }
  void RegisterKey(const char* key, const char* helpText) override;
  void CreateDirectoryPath(const char*) override {}

  FakeLog log;
  std::vector<IConvertor*> convertors;
  std::map<std::string, std::string> keys;
  std::vector<std::pair<std::string, std::string>> dependencies;  // (user, used)

 private:
  std::mutex mutex;
  int32_t version[8] = {0, 4, 1, 1, 0, 4, 1, 1};
};
