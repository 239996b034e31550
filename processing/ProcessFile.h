// What happens to one input file: the per-extension rule, the up-to-date test, the conversion
// (the steps are FileConversion's).
#pragma once

#include <string>
#include <vector>

#include "ConvertContext.h"
#include "IConfig.h"
#include "IConvertor.h"
#include "processing/FileListMemo.h"
#include "processing/RunContext.h"
#include "stats/RunReport.h"

/// True when copied, up to date or converted (from the cache too); false when missing, ignored
/// or failed. When given, `record` gets what became of the file and its output path. The files
/// of one list with one `listMemo` share what they have in common (`runConfig` and `targetRoot`
/// must stay the same for all of them); without one, each file works it out itself.
bool ProcessFile(RunContext& run, IConfig* runConfig, const std::string& sourcePath,
                 const std::string& targetRoot, const std::string& relativeFolder,
                 ICompiler* compileObject, std::vector<FileSizeRecord>* fileSizeStatistics,
                 FileReport* record = nullptr, FileListMemo* listMemo = nullptr);

/// Whether `result` counts as done (the summary does not list the file).
bool CountsAsDone(FileResult result);
