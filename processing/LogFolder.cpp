#include "processing/LogFolder.h"

#include "base/PathText.h"
#include "base/TaggedName.h"
#include "processing/Folders.h"

void DecideLogFolder(RunContext& run, IConfig& config) {
  run.logFolder = run.exeFolder;
  run.logTag = run.shard.Tag();
  std::string folder;
  if (!config.GetKeyValue("logfolder", folder, ePriorityAny) || folder.empty()) return;
  run.logFolder = AddTrailingSlash(folder);
  CreateDirectoryPath(run.disk, run.log, run.logFolder);
}

std::string LogFilePath(const RunContext& run, const std::string& name) {
  return run.logFolder + TaggedName(name, run.logTag);
}
