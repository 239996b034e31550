// What happens to one input file: the per-extension rule, the up-to-date test, the conversion.
#include "processing/ProcessFile.h"

#include <optional>

#include "processing/FileConversion.h"

bool CountsAsDone(FileResult result) {
  return result != FileResult::Failed && result != FileResult::Ignored;
}

bool ProcessFile(RunContext& run, IConfig* runConfig, const std::string& sourcePath,
                 const std::string& targetRoot, const std::string& relativeFolder,
                 ICompiler* compileObject, std::vector<FileSizeRecord>* fileSizeStatistics,
                 FileReport* record, FileListMemo* listMemo) {
  std::optional<FileListMemo> ownMemo;
  if (listMemo == nullptr) listMemo = &ownMemo.emplace();
  FileConversion conversion(run, runConfig, sourcePath, targetRoot, relativeFolder, compileObject,
                            fileSizeStatistics, *listMemo);
  const FileResult result = conversion.Run();
  if (record != nullptr) *record = conversion.Report();
  return CountsAsDone(result);
}
