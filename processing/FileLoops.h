// The file loops: one compile object over a list, on the calling thread or on worker threads.
#pragma once

#include <string>
#include <vector>

#include "ConvertContext.h"
#include "IConfig.h"
#include "IConvertor.h"
#include "processing/RunContext.h"

/// Processes `files` (relative to `sourceFolder`) with one compile object; what became of each
/// goes to the run's tally. Files that ran out of memory are appended to `outOfMemoryFiles` as
/// given, for the caller to retry (they are not tallied).
void CompileFileList(RunContext& run, const std::string& sourceFolder, const std::string& targetRoot,
                     IConfig* runConfig, const std::vector<std::string>& files,
                     ICompiler* compileObject, std::vector<std::string>& outOfMemoryFiles,
                     std::vector<FileSizeRecord>* fileSizeStatistics);

/// The whole list on the calling thread with one compile object of `convertor`; every file's
/// outcome goes to the run's tally (the files out of memory as failed).
void CompileSingleThreaded(RunContext& run, const std::string& sourceFolder,
                           const std::string& targetRoot, IConfig* runConfig,
                           const std::vector<std::string>& files, IConvertor* convertor);

/// The list dealt round-robin over `threads` workers, each with a compile object of its own
/// (with `run.balance`, taken from a shared queue: largest first when `sizes` gives every
/// file's size, else in list order); files that ran out of memory are retried alone afterwards.
void CompileMultiThreaded(RunContext& run, int threads, const std::string& sourceFolder,
                          const std::string& targetRoot, IConfig* runConfig,
                          const std::vector<std::string>& files, IConvertor* convertor,
                          const std::vector<uint64_t>* sizes = nullptr);
