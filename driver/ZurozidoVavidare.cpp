#include "driver/ZurozidoVavidare.h"

#include "base/PathText.h"
#include "config/CfgFile.h"
#include "processing/EscapedException.h"
#include "processing/FileConversion.h"
#include "processing/Folders.h"
#include "processing/Platforms.h"
#include "processing/PluginCallScope.h"
#include "stats/Statistics.h"
#include "system/Executable.h"
#include "system/WindowHandles.h"

ZurozidoVavidare::ZurozidoVavidare(Disk& disk) : disk(disk) {
  InstallBadCallReports(log);
  InstallEscapedExceptionReport(log);
}

ZurozidoVavidare::~ZurozidoVavidare() {
  UninstallEscapedExceptionReport(log);
  UninstallBadCallReports(log);
  log.CloseLogFiles();
}

void ZurozidoVavidare::ReadVersionAndFolder() {
  // Without a version resource the file and product version are the project version the
  // program was built as, least significant part first.
  if (!sys::ReadExecutableVersion(versionNumbers, versionNumbers + 4)) {
    const int32_t version[4] = {RC_VERSION_TWEAK, RC_VERSION_PATCH, RC_VERSION_MINOR,
                                RC_VERSION_MAJOR};
    for (int i = 0; i < 4; ++i) {
      versionNumbers[i] = version[i];
      versionNumbers[4 + i] = version[i];
    }
  }
  exeFolder = AddTrailingSlash(GetFolder(sys::ExecutablePath()));
}

void ZurozidoVavidare::PrepareRun(RunContext& run, PlatformIndex platform) {
  run.exeFolder = exeFolder;
  run.platform = platform;
  run.platformName = GetPlatformSectionName(platform, log);
}

void ZurozidoVavidare::RegisterConvertor(IConvertor* convertor) {
  extensions.RegisterConvertor(convertor, this);
}

FILE* ZurozidoVavidare::OpenFile(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    ReportBadPluginCall(log, "OpenFile was given a null text; no file is opened");
    return nullptr;
  }
  return disk.OpenStream(path, mode);
}

void* ZurozidoVavidare::GetConsoleWindowHandle() { return sys::GetConsoleWindowHandle(); }
void* ZurozidoVavidare::GetEmptyWindowHandle() { return sys::GetEmptyWindowHandle(); }

IRCLog* ZurozidoVavidare::GetIRCLog() { return &log; }

// A null text from a converter is reported whether statistics are on or not, so the fault shows
// on every run; the call itself is dropped.
void ZurozidoVavidare::AddStatisticsEntry(const char* key, const char* value1,
                                          const char* value2) {
  if (key == nullptr || value1 == nullptr || value2 == nullptr) {
    ReportBadPluginCall(log, "AddStatisticsEntry was given a null text; the entry is dropped");
    return;
  }
  // An entry made while a file converts is that file's figure in the report too.
  if (FileConversion* file = FileConversion::Converting()) file->AddFigure(key, value1);
  if (statistics.Enabled()) statistics.AddEntry(key, value1, value2);
}

void ZurozidoVavidare::AddDependency(const char* userFile, const char* usedFile) {
  if (FileConversion* file = FileConversion::Converting()) file->AddDependency(userFile, usedFile);
  if (userFile == nullptr || usedFile == nullptr) {
    ReportBadPluginCall(log, "AddDependency was given a null file name; the dependency is dropped");
    return;
  }
  if (statistics.Enabled()) statistics.AddDependency(userFile, usedFile);
}

void ZurozidoVavidare::AddFileSizeStatistics(ConvertContext* context, const char* outputPath,
                                             uint32_t sourceBytes, uint32_t outputBytes,
                                             const char* preset, const char* info) {
  if (FileConversion* file = FileConversion::Converting()) file->NamePreset(preset);
  if (context == nullptr || outputPath == nullptr) {
    ReportBadPluginCall(log, context == nullptr
                                 ? "AddFileSizeStatistics was given no context; the record is dropped"
                                 : "AddFileSizeStatistics was given a null output path; the record "
                                   "is dropped");
    return;
  }
  if (context->fileSizeStatistics == nullptr) return;
  context->fileSizeStatistics->push_back(
      Statistics::MakeFileSizeRecord(outputPath, sourceBytes, outputBytes, preset, info));
}

const int32_t* ZurozidoVavidare::GetVersion() { return versionNumbers; }

void ZurozidoVavidare::UnregisterConvertors() {
  if (!extensions.UnregisterAll()) {
    log.Log("%s", "UnregisterConvertors was called during the run: the convertors are released "
                  "when the run ends");
  }
}

ICfgFile* ZurozidoVavidare::CreateCfgFile() { return new CfgFile(disk); }

void ZurozidoVavidare::CreateDirectoryPath(const char* folder) {
  if (folder == nullptr) {
    ReportBadPluginCall(log, "CreateDirectoryPath was given a null folder; nothing is created");
    return;
  }
  ::CreateDirectoryPath(disk, log, folder);
}

void ZurozidoVavidare::RegisterKey(const char* key, const char* helpText) {
  keys.Register(key, helpText);
}
