#include "processing/FileLoops.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/PathText.h"
#include "config/Config.h"
#include "plugins/ConvertorName.h"
#include "processing/FailureReasons.h"
#include "processing/PluginCallScope.h"
#include "processing/ProcessFile.h"
#include "processing/ProgressTitle.h"
#include "processing/TurnQueue.h"
#include "processing/WorkerThreads.h"
#include "stats/Statistics.h"
#include "system/AllocationFailure.h"
#include "system/Clock.h"
#include "system/Console.h"
#include "system/CrashHandler.h"
#include "system/FolderHandles.h"

namespace {

// The list positions one compile object works through: dealt ones (start, start + step, ...
// below end), the ones of a list, or whatever the shared queue hands out next.
struct Positions {
  size_t start = 0;
  size_t step = 1;
  size_t end = 0;
  const std::vector<size_t>* list = nullptr;
  TurnQueue* queue = nullptr;
  const std::vector<size_t>* queueOrder = nullptr;  // the queue's positions in turn; null: 0, 1, ...
  // Out of memory here is the file's failure (no retry follows): said with what it needed.
  bool lastChance = true;

  size_t DealtCount() const { return end > start ? (end - start + step - 1) / step : 0; }
};

// What one compile object left behind, by list position.
struct ListRecords {
  std::vector<size_t> failed;
  std::vector<size_t> outOfMemory;
  std::vector<FileSizeRecord>* sizes = nullptr;
  std::vector<size_t>* sizeOwners = nullptr;  // list position of each size record, when kept
};

void CompilePositions(RunContext& run, const std::string& sourceFolder,
                      const std::string& targetRoot, IConfig* runConfig,
                      const std::vector<std::string>& files, const Positions& positions,
                      ICompiler* compileObject, ListRecords& records) {
  Config listConfig;
  listConfig.SetKeyRegistry(&run.keys);
  listConfig.CopyConfig(runConfig);

  const bool showTitle = sys::ShowsConsoleTitle();
  const size_t dealt = positions.DealtCount();
  FileListMemo memo;  // this worker's, for the files of this list
  // Files taken one after another (not dealt out over the workers) mostly share their folders.
  std::optional<sys::FolderHandleScope> folderHandles;
  if (positions.queue != nullptr || (positions.list == nullptr && positions.step == 1)) {
    folderHandles.emplace();
  }
  size_t nextTurn = 0;  // the chunk of queue turns in hand: [nextTurn, chunkEnd)
  size_t chunkEnd = 0;
  std::string sourcePath;  // kept for its room: the path of every file is written into it
  for (size_t i = 0;; ++i) {
    size_t k;
    size_t titleIndex = i;
    size_t titleCount;
    if (positions.queue != nullptr) {
      if (nextTurn == chunkEnd && !positions.queue->Take(nextTurn, chunkEnd)) break;
      const size_t turn = nextTurn++;
      k = positions.queueOrder != nullptr ? (*positions.queueOrder)[turn] : turn;
      titleIndex = turn;
      titleCount = positions.end;
    } else if (positions.list != nullptr) {
      if (i >= positions.list->size()) break;
      k = (*positions.list)[i];
      titleCount = positions.list->size();
    } else {
      if (i >= dealt) break;
      k = positions.start + i * positions.step;
      titleCount = dealt;
    }
    const std::string& entry = files[k];
    sourcePath.assign(sourceFolder).append(entry);
    // The run's tally shows the whole run's progress; without one, this list's.
    if (run.tally != nullptr) {
      run.tally->Begin(sourcePath);
    } else if (showTitle) {
      sys::SetConsoleTitle(FormatProgressTitle(titleIndex, titleCount, entry).c_str());
    }
    const bool keepLines = run.tally != nullptr && run.tally->KeepsRecords();
    std::vector<RcLog::CapturedLine> lines;
    if (keepLines) RcLog::CaptureThreadLines(&lines);
    const uint32_t startTime = keepLines ? sys::TickCount() : 0;  // only kept records show it
    FileReport record;
    Statistics::SetReportPosition(run.filesBefore + k);
    bool ok = false;
    bool outOfMemory = false;
    try {
      ok = ProcessFile(run, &listConfig, sourcePath, targetRoot, GetFolder(entry), compileObject,
                       records.sizes, &record, &memo);
    } catch (const std::bad_alloc&) {
      // Abandoned; retried alone when a retry follows, else the file's failure with its reason.
      outOfMemory = true;
      const size_t needed = sys::TakeFailedAllocationSize();
      if (positions.lastChance) ReportOutOfMemory(run.log, sourcePath, needed);
    }
    if (keepLines) RcLog::CaptureThreadLines(nullptr);
    if (records.sizeOwners != nullptr) records.sizeOwners->resize(records.sizes->size(), k);
    if (outOfMemory) {
      records.outOfMemory.push_back(k);
      if (positions.lastChance && run.tally != nullptr) {
        record.result = FileResult::Failed;
        run.tally->Finish(sourcePath, std::move(record), startTime, lines, run.disk);
      }
      continue;
    }
    if (!ok) records.failed.push_back(k);
    if (run.tally != nullptr) {
      run.tally->Finish(sourcePath, std::move(record), startTime, lines, run.disk);
    }
  }
}

// Everything one worker owns, so workers share nothing of the loop.
struct ThreadJob {
  Config config;
  ICompiler* compileObject = nullptr;
  int threadNumber = 0;
  Positions positions;
  ListRecords records;
  std::vector<FileSizeRecord> fileSizeStatistics;
  std::vector<size_t> sizeOwners;
};

void AppendWithFolder(std::vector<std::string>& to, const std::string& folder,
                      const std::vector<std::string>& files, const std::vector<size_t>& positions) {
  for (size_t k : positions) to.push_back(folder + files[k]);
}

// After a run from the shared queue, hands each record to the job that round-robin dealing
// would have given its file, in list order, so everything merged from the jobs comes out as
// without the queue, whichever worker took which file.
void RedealAsRoundRobin(std::vector<ThreadJob>& jobs) {
  const size_t count = jobs.size();
  std::vector<size_t> failed;
  std::vector<size_t> outOfMemory;
  struct Owned {
    size_t position;
    size_t job;
    size_t index;
  };
  std::vector<Owned> owned;
  for (size_t j = 0; j < count; ++j) {
    ListRecords& records = jobs[j].records;
    failed.insert(failed.end(), records.failed.begin(), records.failed.end());
    outOfMemory.insert(outOfMemory.end(), records.outOfMemory.begin(), records.outOfMemory.end());
    for (size_t i = 0; i < jobs[j].sizeOwners.size(); ++i) {
      owned.push_back({jobs[j].sizeOwners[i], j, i});
    }
  }
  std::sort(failed.begin(), failed.end());
  std::sort(outOfMemory.begin(), outOfMemory.end());
  // One file's records come from one worker in the order it made them.
  std::stable_sort(owned.begin(), owned.end(),
                   [](const Owned& a, const Owned& b) { return a.position < b.position; });

  std::vector<std::vector<FileSizeRecord>> sizes(count);
  for (const Owned& record : owned) {
    sizes[record.position % count].push_back(
        std::move(jobs[record.job].fileSizeStatistics[record.index]));
  }
  for (size_t j = 0; j < count; ++j) {
    jobs[j].records.failed.clear();
    jobs[j].records.outOfMemory.clear();
    jobs[j].fileSizeStatistics = std::move(sizes[j]);
  }
  for (size_t k : failed) jobs[k % count].records.failed.push_back(k);
  for (size_t k : outOfMemory) jobs[k % count].records.outOfMemory.push_back(k);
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

// A file that ran out of memory for good counts as failed.
void TallyFailed(RunContext& run, const std::string& sourcePath) {
  if (run.tally == nullptr) return;
  FileReport record;
  record.source = sourcePath;
  record.converter = run.tally->Converter();
  run.tally->Finish(std::move(record));
}

// No compile object to convert with: every file of the list fails, and the list is over.
void FailWholeList(RunContext& run, const std::string& sourceFolder, const std::vector<std::string>& files,
                   IConvertor* convertor, std::vector<std::string>& failedFiles) {
  for (const std::string& entry : files) {
    failedFiles.push_back(sourceFolder + entry);
    TallyFailed(run, sourceFolder + entry);
  }
  Statistics::SetReportPosition(run.filesBefore + files.size());
  convertor->DeInit();
  run.filesBefore += files.size();
}

}  // namespace

void CompileFileList(RunContext& run, const std::string& sourceFolder, const std::string& targetRoot,
                     IConfig* runConfig, const std::vector<std::string>& files,
                     ICompiler* compileObject, std::vector<std::string>& failedFiles,
                     std::vector<std::string>& outOfMemoryFiles,
                     std::vector<FileSizeRecord>* fileSizeStatistics) {
  Positions positions;
  positions.end = files.size();
  ListRecords records;
  std::vector<FileSizeRecord> dropped;  // a list without statistics
  records.sizes = fileSizeStatistics != nullptr ? fileSizeStatistics : &dropped;
  CompilePositions(run, sourceFolder, targetRoot, runConfig, files, positions, compileObject,
                   records);
  AppendWithFolder(failedFiles, sourceFolder, files, records.failed);
  for (size_t k : records.outOfMemory) outOfMemoryFiles.push_back(files[k]);
}

void CompileSingleThreaded(RunContext& run, const std::string& sourceFolder,
                           const std::string& targetRoot, IConfig* runConfig,
                           const std::vector<std::string>& files, IConvertor* convertor,
                           std::vector<std::string>& failedFiles) {
  Statistics::SetReportPosition(run.filesBefore);
  run.log.Flush();  // a crash inside Init leaves every earlier line behind
  PluginCallScope scope(run.log, DescribeConvertor(convertor), "");
  convertor->Init(runConfig, &run.log, run.exeFolder.c_str());
  ICompiler* compileObject = CreateCompileObject(convertor, run.log);
  if (compileObject == nullptr) {
    FailWholeList(run, sourceFolder, files, convertor, failedFiles);
    return;
  }
  std::vector<std::string> outOfMemoryFiles;
  CompileFileList(run, sourceFolder, targetRoot, runConfig, files, compileObject, failedFiles,
                  outOfMemoryFiles, &run.statistics.FileSizes());
  // Each was told to the tally with its reason when it ran out.
  for (const std::string& entry : outOfMemoryFiles) failedFiles.push_back(sourceFolder + entry);
  Statistics::SetReportPosition(run.filesBefore + files.size());
  compileObject->Release();
  convertor->DeInit();
  run.filesBefore += files.size();
}

void CompileMultiThreaded(RunContext& run, int threads, const std::string& sourceFolder,
                          const std::string& targetRoot, IConfig* runConfig,
                          const std::vector<std::string>& files, IConvertor* convertor,
                          std::vector<std::string>& failedFiles,
                          const std::vector<uint64_t>* sizes) {
  if (threads < 1 || files.empty()) return;
  const bool balance = run.balance;
  run.log.Log("Spawning %d threads.", threads);
  Statistics::SetReportPosition(run.filesBefore);
  run.log.Flush();  // a crash inside Init leaves every earlier line behind
  const std::string convertorName = DescribeConvertor(convertor);
  PluginCallScope scope(run.log, convertorName, "");
  convertor->Init(runConfig, &run.log, run.exeFolder.c_str());

  // Workers whose compile object the converter refused are left out; the others share the files.
  std::vector<ICompiler*> compileObjects;
  for (int i = 0; i < threads; ++i) {
    if (ICompiler* object = CreateCompileObject(convertor, run.log)) compileObjects.push_back(object);
  }
  if (compileObjects.empty()) {
    FailWholeList(run, sourceFolder, files, convertor, failedFiles);
    return;
  }
  const size_t jobCount = compileObjects.size();
  // The biggest sources first where their sizes are known, so none of them starts last and
  // keeps one worker busy after the others ran dry; equal sizes keep the list order.
  std::vector<size_t> largestFirst;
  if (balance && sizes != nullptr && sizes->size() == files.size()) {
    largestFirst.resize(files.size());
    for (size_t k = 0; k < files.size(); ++k) largestFirst[k] = k;
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
                     [sizes](size_t a, size_t b) { return (*sizes)[a] > (*sizes)[b]; });
  }
  std::vector<uint64_t> queueWeights;  // the sizes in the queue's order: a chunk's cost
  queueWeights.reserve(largestFirst.size());
  for (size_t k : largestFirst) queueWeights.push_back((*sizes)[k]);
  TurnQueue queue(balance ? files.size() : 0, jobCount, queueWeights);
  std::vector<ThreadJob> jobs(jobCount);
  for (size_t i = 0; i < jobCount; ++i) {
    ThreadJob& job = jobs[i];
    job.config.SetKeyRegistry(&run.keys);
    job.config.CopyConfig(runConfig);
    job.compileObject = compileObjects[i];
    job.threadNumber = static_cast<int>(i) + 1;
    // Dealt round-robin; with "balance" every worker takes the next chunk of the queue as it
    // finishes one, so none idles while another has a backlog.
    job.positions.end = files.size();
    if (balance) {
      job.positions.queue = &queue;
      if (!largestFirst.empty()) job.positions.queueOrder = &largestFirst;
    } else {
      job.positions.start = i;
      job.positions.step = jobCount;
    }
    job.positions.lastChance = false;  // the retry follows
    job.records.sizes = &job.fileSizeStatistics;
    if (balance) job.records.sizeOwners = &job.sizeOwners;
  }

  RunOnWorkerThreads(
      jobCount,
      [&](size_t i, bool onOwnThread) {
        ThreadJob& job = jobs[i];
        if (onOwnThread) {
          RcLog::SetThreadNumber(&job.threadNumber);
          CrashHandler::PrepareThread();  // a converter's stack overflow is reported too
        }
        const ThreadBufferScope buffered(run.log);  // no queue on the line lock per file
        PluginCallScope workerScope(run.log, convertorName, "");
        CompilePositions(run, sourceFolder, targetRoot, &job.config, files, job.positions,
                         job.compileObject, job.records);
      },
      [&run](size_t i, const std::exception& error) {
        run.log.Log("Thread %d could not be started (%s); its files are converted on the main thread.",
            static_cast<int>(i) + 1, error.what());
      });
  if (balance) RedealAsRoundRobin(jobs);

  for (ThreadJob& job : jobs) job.compileObject->Release();
  std::vector<FileSizeRecord>& fileSizes = run.statistics.FileSizes();
  for (ThreadJob& job : jobs) {
    fileSizes.insert(fileSizes.end(), std::make_move_iterator(job.fileSizeStatistics.begin()),
                     std::make_move_iterator(job.fileSizeStatistics.end()));
  }

  // Files that ran out of memory next to other workers get the machine to themselves.
  std::vector<size_t> retry;
  for (const ThreadJob& job : jobs) {
    retry.insert(retry.end(), job.records.outOfMemory.begin(), job.records.outOfMemory.end());
  }
  ICompiler* retryObject = CreateCompileObject(convertor, run.log);
  if (retryObject == nullptr) {
    AppendWithFolder(failedFiles, sourceFolder, files, retry);
    for (size_t k : retry) TallyFailed(run, sourceFolder + files[k]);
  } else {
    Positions retryPositions;
    retryPositions.list = &retry;
    ListRecords retryRecords;
    retryRecords.sizes = &fileSizes;
    CompilePositions(run, sourceFolder, targetRoot, runConfig, files, retryPositions, retryObject,
                     retryRecords);
    AppendWithFolder(failedFiles, sourceFolder, files, retryRecords.failed);
    AppendWithFolder(failedFiles, sourceFolder, files, retryRecords.outOfMemory);
    retryObject->Release();
  }
  Statistics::SetReportPosition(run.filesBefore + files.size());
  convertor->DeInit();

  for (const ThreadJob& job : jobs) AppendWithFolder(failedFiles, sourceFolder, files, job.records.failed);
  run.filesBefore += files.size();
}
