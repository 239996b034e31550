// What happens to one input file: the per-extension rule, the up-to-date test, the conversion.
#pragma once

#include <string>
#include <vector>

#include "ConvertContext.h"
#include "IConfig.h"
#include "IConvertor.h"
#include "processing/RunContext.h"
#include "stats/RunReport.h"

/// True when copied, up to date or converted; false when missing, ignored or failed. When given,
/// `record` gets what became of the file and its output path.
bool ProcessFile(RunContext& run, IConfig* runConfig, const std::string& sourcePath,
                 const std::string& targetRoot, const std::string& relativeFolder,
                 ICompiler* compileObject, std::vector<FileSizeRecord>* fileSizeStatistics,
                 FileReport* record = nullptr);
