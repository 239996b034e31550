// The services converters call back into the compiler.
#include <cstdio>

#include "PathHelpers.h"
#include "WindowHandles.h"
#include "ZurozidoVavidare.h"

void ZurozidoVavidare::RegisterConvertor(IConvertor* convertor) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex);
  extensionManager.RegisterConvertor(convertor, this);
}

FILE* ZurozidoVavidare::OpenFile(const char* path, const char* mode) {
  return std::fopen(path, mode);
}

void* ZurozidoVavidare::GetConsoleWindowHandle() { return os::GetConsoleWindowHandle(); }
void* ZurozidoVavidare::GetEmptyWindowHandle() { return os::GetEmptyWindowHandle(); }

IRCLog* ZurozidoVavidare::GetIRCLog() { return this; }

void ZurozidoVavidare::AddStatisticsEntry(const char* key, const char* value1,
                                          const char* value2) {
  if (statisticsEnabled) statistics.AddEntry(key, value1, value2);
}

void ZurozidoVavidare::AddDependency(const char* userFile, const char* usedFile) {
  if (statisticsEnabled) statistics.AddDependency(userFile, usedFile);
}

void ZurozidoVavidare::AddFileSizeStatistics(ConvertContext* context, const char* outputPath,
                                             uint32_t sourceBytes, uint32_t outputBytes,
                                             const char* preset, const char* info) {
  if (context == nullptr || context->fileSizeStatistics == nullptr) return;
  context->fileSizeStatistics->push_back(
      Statistics::MakeFileSizeRecord(outputPath, sourceBytes, outputBytes, preset, info));
}

const int32_t* ZurozidoVavidare::GetVersion() { return versionNumbers; }

void ZurozidoVavidare::UnregisterConvertors() {
  std::lock_guard<std::recursive_mutex> lock(registryMutex);
  extensionManager.UnregisterAll();
}

ICfgFile* ZurozidoVavidare::CreateCfgFile() { return new CfgFile(); }

void ZurozidoVavidare::CreateDirectoryPath(const char* folder) {
  const std::string path = folder == nullptr ? std::string() : std::string(folder);
  if (path.empty() || fileSystem->Kind(path) != os::FileKind::Missing) return;
  std::string withoutSeparator = path;
  if (withoutSeparator.back() == '/' || withoutSeparator.back() == '\\') {
    withoutSeparator.pop_back();
  }
  const std::string parent = GetFolder(withoutSeparator);
  // A parent equal to the path itself (a missing drive) would recurse for ever.
  if (parent != path) CreateDirectoryPath(parent.c_str());
  if (!fileSystem->MakeFolder(path) && fileSystem->Kind(path) != os::FileKind::Folder) {
    Log("Creating directory failed: %s", path.c_str());
  }
}
