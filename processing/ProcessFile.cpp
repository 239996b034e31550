// What happens to one input file: the per-extension rule, the up-to-date test, the conversion.
#include <string>

#include "FileHelpers.h"
#include "PathHelpers.h"
#include "System.h"
#include "ZurozidoVavidare.h"

namespace {

const char kSeparatorLine[] = "-------------------------------------------------------";
static_assert(sizeof(kSeparatorLine) == 56, "the separator line is 55 dashes");

bool EndsInSeparator(const std::string& text) {
  return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

// The rule "copy": the file goes unchanged into the target folder. A copy onto itself is no copy.
bool CopyUnchanged(ZurozidoVavidare& compiler, const std::string& sourcePath,
                   const std::string& targetFolder) {
  const std::string destination = targetFolder + GetFileName(sourcePath);
  if (destination == sourcePath) return true;
  compiler.Log("Copying %s to %s", sourcePath.c_str(), destination.c_str());
  static_cast<IZurozidoVavidare&>(compiler).CreateDirectoryPath(targetFolder.c_str());
  if (!compiler.Files().Copy(sourcePath, destination)) {
    compiler.LogError("Copying %s to %s failed", sourcePath.c_str(), destination.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool ZurozidoVavidare::ProcessFile(PlatformIndex platform, IConfig* runConfig,
                                   const std::string& sourcePath, const std::string& targetRoot,
                                   const std::string& relativeFolder, ICompiler* compileObject,
                                   std::vector<FileSizeRecord>* fileSizeStatistics) {
  if (!FileExists(Files(), sourcePath)) return false;
  const std::string targetFolder = targetRoot + relativeFolder;

  std::string extension = GetExtension(sourcePath);
  runConfig->GetKeyValue("overwriteextension", extension, ePriorityAny);
  extension = ToLower(extension);

  std::string rule;
  runConfig->GetKeyValue(("ext_" + extension).c_str(), rule, ePriorityAny);
  if (rule == "ignore") {
    Log("Ignoring %s", sourcePath.c_str());
    NoteIgnoredFile();
    return false;
  }
  if (rule == "copy") return CopyUnchanged(*this, sourcePath, targetFolder);

  // Private to this file, so the compile object may change them freely; destroyed on every way
  // out, an exception from the compile object included.
  CfgFile localCfgFile;
  Config fileConfig;
  fileConfig.SetKeyRegistry(this);
  fileConfig.CopyConfig(runConfig);

  ConvertContext context;
  context.config = &fileConfig;
  context.platform = platform;
  context.platformName = GetPlatformSectionName(platform);
  context.zurozidoVavidare = this;
  context.sourceFileName = GetFileName(sourcePath);
  context.effectiveFileName = context.sourceFileName;
  context.threadCount = ThreadCount();
  context.fileSizeStatistics = fileSizeStatistics;
  runConfig->GetKeyValue("overwritefilename", context.effectiveFileName, ePriorityAny);
  context.extension = extension;
  context.sourceFolder = GetFolder(sourcePath);
  runConfig->GetKeyValue("MasterFolder", context.masterFolder, ePriorityAny);
  if (!context.masterFolder.empty() && !EndsInSeparator(context.masterFolder)) {
    context.masterFolder += os::NativeSeparator();
  }
  context.relativeFolder = relativeFolder;
  context.outputFolder = targetFolder;
  context.localCfgFile = &localCfgFile;
  context.presetCfgFile = PresetCfgFile();
  context.quiet = IsQuiet();
  context.log = this;
  context.sourceFolder = MakeRelativeToCurrentDirectory(context.sourceFolder);
  context.outputFolder = MakeRelativeToCurrentDirectory(context.outputFolder);

  compileObject->NameOutputFile(context);
  const std::string outputPath = context.GetOutputPath();

  const bool refresh = runConfig->HasKey("refresh");
  const uint32_t outputTime = refresh ? 0 : Files().Timestamp(outputPath);
  // The output folder must exist before the up-to-date test; an existing output proves it
  // does, which spares the folder look-up for every file of a no-op run.
  if (outputTime == 0) {
    std::string outputFolder = context.outputFolder;
    if (!context.masterFolder.empty()) {
      outputFolder = AddTrailingSlash(context.masterFolder) + context.outputFolder;
    }
    static_cast<IZurozidoVavidare*>(this)->CreateDirectoryPath(outputFolder.c_str());
  }

  if (!refresh && Files().Timestamp(sourcePath) < outputTime) {
    Log("Skipping %s: File is up to date", sourcePath.c_str());
    return true;
  }

  Log("%s", "");
  Log("%s", kSeparatorLine);
  Log("Path='%s'", RemoveTrailingBackslash(relativeFolder).c_str());
  Log("File='%s'", GetFileName(sourcePath).c_str());

  os::DebugOutput("Current file: '");
  os::DebugOutput(sourcePath.c_str());
  os::DebugOutput("' ... ");
  SetCurrentFile(sourcePath);
  const bool ok = compileObject->Process(context);
  os::DebugOutput("processed\n");
  if (!ok) LogError("%s", "failed to convert file");
  return ok;
}
