#include "processing/FileLoops.h"

#include <new>
#include <string>
#include <vector>

#include "base/PathText.h"
#include "config/Config.h"
#include "plugins/ConvertorName.h"
#include "processing/PluginCallScope.h"
#include "processing/ProcessFile.h"
#include "processing/ProgressTitle.h"
#include "processing/WorkerThreads.h"
#include "system/Clock.h"
#include "system/Console.h"
#include "system/CrashHandler.h"

namespace {

// Everything one worker owns, so workers share nothing of the loop.
struct ThreadJob {
  RunContext* run = nullptr;
  std::string sourceFolder;
  std::string targetRoot;
  Config config;
  std::vector<std::string> files;
  ICompiler* compileObject = nullptr;
  std::vector<std::string> failedFiles;
  std::vector<std::string> outOfMemoryFiles;
  int threadNumber = 0;
  std::vector<FileSizeRecord> fileSizeStatistics;
};

void RunJob(ThreadJob& job) {
  CompileFileList(*job.run, job.sourceFolder, job.targetRoot, &job.config, job.files,
                  job.compileObject, job.failedFiles, job.outOfMemoryFiles,
                  &job.fileSizeStatistics);
}

void AppendWithFolder(std::vector<std::string>& to, const std::string& folder,
                      const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) to.push_back(folder + entry);
}

// A converter that gives no compile object converts none of the files meant for it; they are
// listed as failed.
ICompiler* CreateCompileObject(IConvertor* convertor, IRCLog& log) {
  ICompiler* object = convertor->CreateCompiler();
  if (object == nullptr) {
    ReportBadPluginCall(log, "CreateCompiler returned no compile object");
  }
  return object;
}

// Files that ran out of memory for good count as failed.
void TallyFailed(RunContext& run, const std::string& folder,
                 const std::vector<std::string>& entries) {
  if (run.tally == nullptr) return;
  for (const std::string& entry : entries) {
    FileReport record;
    record.source = folder + entry;
    record.converter = run.tally->Converter();
    run.tally->Finish(std::move(record));
  }
}

}  // namespace

void CompileFileList(RunContext& run, const std::string& sourceFolder, const std::string& targetRoot,
                     IConfig* runConfig, const std::vector<std::string>& files,
                     ICompiler* compileObject, std::vector<std::string>& failedFiles,
                     std::vector<std::string>& outOfMemoryFiles,
                     std::vector<FileSizeRecord>* fileSizeStatistics) {
  Config listConfig;
  listConfig.SetKeyRegistry(&run.keys);
  listConfig.CopyConfig(runConfig);

  const size_t count = files.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& entry = files[i];
    const std::string sourcePath = sourceFolder + entry;
    // The run's tally shows the whole run's progress; without one, this list's.
    if (run.tally != nullptr) {
      run.tally->Begin(sourcePath);
    } else {
      sys::SetConsoleTitle(FormatProgressTitle(i, count, entry).c_str());
    }
    const bool keepLines = run.tally != nullptr && run.tally->KeepsRecords();
    std::vector<RcLog::CapturedLine> lines;
    if (keepLines) RcLog::CaptureThreadLines(&lines);
    const uint32_t startTime = sys::TickCount();
    FileReport record;
    bool ok = false;
    try {
      ok = ProcessFile(run, &listConfig, sourcePath, targetRoot, GetFolder(entry), compileObject,
                       fileSizeStatistics, &record);
    } catch (const std::bad_alloc&) {
      if (keepLines) RcLog::CaptureThreadLines(nullptr);
      // Abandoned without a word; the caller retries or lists it.
      outOfMemoryFiles.push_back(entry);
      continue;
    }
    if (keepLines) RcLog::CaptureThreadLines(nullptr);
    if (!ok) failedFiles.push_back(sourcePath);
    if (run.tally != nullptr) run.tally->Finish(sourcePath, std::move(record), startTime, lines, run.disk);
  }
}

void CompileSingleThreaded(RunContext& run, const std::string& sourceFolder,
                           const std::string& targetRoot, IConfig* runConfig,
                           const std::vector<std::string>& files, IConvertor* convertor,
                           std::vector<std::string>& failedFiles) {
  PluginCallScope scope(run.log, DescribeConvertor(convertor), "");
  convertor->Init(runConfig, &run.log, run.exeFolder.c_str());
  ICompiler* compileObject = CreateCompileObject(convertor, run.log);
  if (compileObject == nullptr) {
    AppendWithFolder(failedFiles, sourceFolder, files);
    TallyFailed(run, sourceFolder, files);
    convertor->DeInit();
    return;
  }
  std::vector<std::string> outOfMemoryFiles;
  CompileFileList(run, sourceFolder, targetRoot, runConfig, files, compileObject, failedFiles,
                  outOfMemoryFiles, &run.statistics.FileSizes());
  AppendWithFolder(failedFiles, sourceFolder, outOfMemoryFiles);
  TallyFailed(run, sourceFolder, outOfMemoryFiles);
  compileObject->Release();
  convertor->DeInit();
}

void CompileMultiThreaded(RunContext& run, int threads, const std::string& sourceFolder,
                          const std::string& targetRoot, IConfig* runConfig,
                          const std::vector<std::string>& files, IConvertor* convertor,
                          std::vector<std::string>& failedFiles) {
  if (threads < 1 || files.empty()) return;
  run.log.Log("Spawning %d threads.", threads);
  const std::string convertorName = DescribeConvertor(convertor);
  PluginCallScope scope(run.log, convertorName, "");
  convertor->Init(runConfig, &run.log, run.exeFolder.c_str());

  // Workers whose compile object the converter refused are left out; the others share the files.
  std::vector<ThreadJob> jobs(static_cast<size_t>(threads));
  size_t jobCount = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    ThreadJob& job = jobs[jobCount];
    job.compileObject = CreateCompileObject(convertor, run.log);
    if (job.compileObject == nullptr) continue;
    job.run = &run;
    job.sourceFolder = sourceFolder;
    job.targetRoot = targetRoot;
    job.config.SetKeyRegistry(&run.keys);
    job.config.CopyConfig(runConfig);
    job.threadNumber = static_cast<int>(i) + 1;
    job.files.reserve(files.size() / jobs.size() + 1);
    ++jobCount;
  }
  jobs.resize(jobCount);
  if (jobCount == 0) {
    AppendWithFolder(failedFiles, sourceFolder, files);
    TallyFailed(run, sourceFolder, files);
    convertor->DeInit();
    return;
  }
  for (size_t k = 0; k < files.size(); ++k) jobs[k % jobCount].files.push_back(files[k]);

  RunOnWorkerThreads(
      jobCount,
      [&jobs, &run, &convertorName](size_t i, bool onOwnThread) {
        ThreadJob& job = jobs[i];
        if (onOwnThread) {
          RcLog::SetThreadNumber(&job.threadNumber);
          CrashHandler::PrepareThread();  // a converter's stack overflow is reported too
        }
        PluginCallScope workerScope(run.log, convertorName, "");
        RunJob(job);
      },
      [&run](size_t i, const std::exception& error) {
        run.log.Log("Thread %d could not be started (%s); its files are converted on the main thread.",
            static_cast<int>(i) + 1, error.what());
      });

  for (ThreadJob& job : jobs) job.compileObject->Release();
  std::vector<FileSizeRecord>& fileSizes = run.statistics.FileSizes();
  for (ThreadJob& job : jobs) {
    fileSizes.insert(fileSizes.end(), std::make_move_iterator(job.fileSizeStatistics.begin()),
                     std::make_move_iterator(job.fileSizeStatistics.end()));
  }

  // Files that ran out of memory next to other workers get the machine to themselves.
  std::vector<std::string> retryFiles;
  for (const ThreadJob& job : jobs) {
    retryFiles.insert(retryFiles.end(), job.outOfMemoryFiles.begin(), job.outOfMemoryFiles.end());
  }
  ICompiler* retryObject = CreateCompileObject(convertor, run.log);
  if (retryObject == nullptr) {
    AppendWithFolder(failedFiles, sourceFolder, retryFiles);
    TallyFailed(run, sourceFolder, retryFiles);
  } else {
    std::vector<std::string> outOfMemoryAgain;
    CompileFileList(run, sourceFolder, targetRoot, runConfig, retryFiles, retryObject, failedFiles,
                    outOfMemoryAgain, &fileSizes);
    AppendWithFolder(failedFiles, sourceFolder, outOfMemoryAgain);
    TallyFailed(run, sourceFolder, outOfMemoryAgain);
    retryObject->Release();
  }
  convertor->DeInit();

  for (const ThreadJob& job : jobs) {
    failedFiles.insert(failedFiles.end(), job.failedFiles.begin(), job.failedFiles.end());
  }
}
