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
#include "processing/FileConversion.h"
#include "processing/FailureReasons.h"
#include "processing/PluginCallScope.h"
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

  size_t DealtCount() const { return end > start ? (end - start + step - 1) / step : 0; }
};

// What one compile object left behind, by list position, and where its failures stand in the
// summary's list (see RunTally::ListPlace).
struct ListRecords {
  std::vector<size_t> outOfMemory;
  std::vector<size_t> deferred;  // files whose output a file of a later turn claimed first
  bool mayDefer = false;         // a worker's list: such files wait for the main thread
  // Out of memory here is the file's failure (no retry follows): said with what it needed.
  bool lastChance = true;
  std::vector<FileSizeRecord>* sizes = nullptr;
  std::vector<size_t>* sizeOwners = nullptr;  // list position of each size record, when kept
  uint32_t pass = 0;
  size_t workers = 1;  // the summary lists failures by worker: position modulo this
};

RunTally::ListPlace PlaceOf(const ListRecords& records, size_t k) {
  return {records.pass, static_cast<uint32_t>(k % records.workers), k};
}

uint64_t RunOrder(const RunContext& run, size_t k) {
  return run.runPositions != nullptr ? (*run.runPositions)[k] : k;
}

// Where the list's progress shows, and which of the list's files is the i-th in hand.
struct Turn {
  size_t k = 0;
  size_t titleIndex = 0;
  size_t titleCount = 0;
};

// The next file of `positions` (false once they are done); `nextTurn` and `chunkEnd` are the
// chunk of queue turns in hand.
bool NextTurn(const Positions& positions, size_t i, size_t& nextTurn, size_t& chunkEnd, Turn& turn) {
  turn.titleIndex = i;
  if (positions.queue != nullptr) {
    if (nextTurn == chunkEnd && !positions.queue->Take(nextTurn, chunkEnd)) return false;
    const size_t taken = nextTurn++;
    turn.k = positions.queueOrder != nullptr ? (*positions.queueOrder)[taken] : taken;
    turn.titleIndex = taken;
    turn.titleCount = positions.end;
  } else if (positions.list != nullptr) {
    if (i >= positions.list->size()) return false;
    turn.k = (*positions.list)[i];
    turn.titleCount = positions.list->size();
  } else {
    const size_t dealt = positions.DealtCount();
    if (i >= dealt) return false;
    turn.k = positions.start + i * positions.step;
    turn.titleCount = dealt;
  }
  return true;
}

void TallyFailed(RunContext& run, const std::string& sourcePath, const RunTally::ListPlace& place);

// Converts one file. One that ran out of memory is abandoned without a word when the caller
// retries it, else it fails with the reason, placed after the list's other failures; one whose
// output a later file claimed first waits for the main thread.
void ConvertOne(RunContext& run, IConfig* listConfig, const std::string& sourcePath,
                const std::string& targetRoot, const std::string& entry, ICompiler* compileObject,
                ListRecords& records, FileListMemo& memo, size_t k) {
  RunTally::ListPlace outOfMemoryPlace = PlaceOf(records, k);
  ++outOfMemoryPlace.pass;
  try {
    const std::string relativeFolder = GetFolder(entry);
    FileConversion conversion(run, listConfig, sourcePath, targetRoot, relativeFolder,
                              compileObject, records.sizes, memo);
    conversion.Place(PlaceOf(records, k), RunOrder(run, k), run.filesBefore + k, records.mayDefer);
    if (run.setMembers != nullptr) {
      auto members = run.setMembers->find(k);
      if (members != run.setMembers->end()) conversion.ReadsWithItself(members->second);
    }
    try {
      conversion.Run();
    } catch (const std::bad_alloc&) {
      records.outOfMemory.push_back(k);
      const size_t needed = sys::TakeFailedAllocationSize();
      if (!records.lastChance) return;
      ReportOutOfMemory(run.log, sourcePath, needed);  // kept in the file's report
      conversion.Place(outOfMemoryPlace, RunOrder(run, k), run.filesBefore + k, false);
      conversion.Finish(FileResult::Failed);
      return;
    }
    if (conversion.Deferred()) records.deferred.push_back(k);
  } catch (const std::bad_alloc&) {
    // Not even the file's record could be made.
    records.outOfMemory.push_back(k);
    const size_t needed = sys::TakeFailedAllocationSize();
    if (records.lastChance) {
      ReportOutOfMemory(run.log, sourcePath, needed);
      TallyFailed(run, sourcePath, outOfMemoryPlace);
    }
  }
}

void CompilePositions(RunContext& run, const std::string& sourceFolder,
                      const std::string& targetRoot, IConfig* runConfig,
                      const std::vector<std::string>& files, const Positions& positions,
                      ICompiler* compileObject, ListRecords& records) {
  Config listConfig;
  listConfig.SetKeyRegistry(&run.keys);
  listConfig.CopyConfig(runConfig);

  const bool showTitle = sys::ShowsConsoleTitle();
  FileListMemo memo;  // this worker's, for the files of this list
  // Files taken one after another (not dealt out over the workers) mostly share their folders.
  std::optional<sys::FolderHandleScope> folderHandles;
  if (positions.queue != nullptr || (positions.list == nullptr && positions.step == 1)) {
    folderHandles.emplace();
  }
  size_t nextTurn = 0;
  size_t chunkEnd = 0;
  std::string sourcePath;  // kept for its room: the path of every file is written into it
  Turn turn;
  for (size_t i = 0; NextTurn(positions, i, nextTurn, chunkEnd, turn); ++i) {
    const std::string& entry = files[turn.k];
    sourcePath.assign(sourceFolder).append(entry);
    // The run's tally shows the whole run's progress; without one, this list's.
    if (run.tally != nullptr) {
      run.tally->Begin(sourcePath);
    } else if (showTitle) {
      sys::SetConsoleTitle(FormatProgressTitle(turn.titleIndex, turn.titleCount, entry).c_str());
    }
    Statistics::SetReportPosition(run.filesBefore + turn.k);
    ConvertOne(run, &listConfig, sourcePath, targetRoot, entry, compileObject, records, memo,
               turn.k);
    if (records.sizeOwners != nullptr) records.sizeOwners->resize(records.sizes->size(), turn.k);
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

// After a run from the shared queue, hands each size record to the job that round-robin dealing
// would have given its file, in list order, so everything merged from the jobs comes out as
// without the queue, whichever worker took which file.
void RedealAsRoundRobin(std::vector<ThreadJob>& jobs) {
  const size_t count = jobs.size();
  std::vector<size_t> outOfMemory;
  struct Owned {
    size_t position;
    size_t job;
    size_t index;
  };
  std::vector<Owned> owned;
  for (size_t j = 0; j < count; ++j) {
    ListRecords& records = jobs[j].records;
    outOfMemory.insert(outOfMemory.end(), records.outOfMemory.begin(), records.outOfMemory.end());
    for (size_t i = 0; i < jobs[j].sizeOwners.size(); ++i) {
      owned.push_back({jobs[j].sizeOwners[i], j, i});
    }
  }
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
    jobs[j].records.outOfMemory.clear();
    jobs[j].fileSizeStatistics = std::move(sizes[j]);
  }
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

// A file that could not be converted at all (no compile object, or out of memory for good)
// counts as failed.
void TallyFailed(RunContext& run, const std::string& sourcePath, const RunTally::ListPlace& place) {
  if (run.tally == nullptr) return;
  FileReport record;
  record.source = sourcePath;
  record.converter = run.tally->Converter();
  record.order = RunOrder(run, place.position);
  run.tally->Finish(std::move(record), place);
}

void TallyFailed(RunContext& run, const std::string& sourceFolder,
                 const std::vector<std::string>& files, const std::vector<size_t>& positions,
                 const ListRecords& records) {
  for (size_t k : positions) TallyFailed(run, sourceFolder + files[k], PlaceOf(records, k));
}

// The end of a converter's list: report positions run on past it, and the converter is done.
void EndList(RunContext& run, const std::vector<std::string>& files, IConvertor* convertor) {
  Statistics::SetReportPosition(run.filesBefore + files.size());
  convertor->DeInit();
  run.filesBefore += files.size();
}

// No compile object to convert with: every file of the list fails, and the list is over.
void FailWholeList(RunContext& run, const std::string& sourceFolder,
                   const std::vector<std::string>& files, IConvertor* convertor) {
  const ListRecords records;
  for (size_t k = 0; k < files.size(); ++k) {
    TallyFailed(run, sourceFolder + files[k], PlaceOf(records, k));
  }
  EndList(run, files, convertor);
}

// The converter's Init, after the log is written out: a crash inside it leaves every earlier
// line behind.
void InitConvertor(RunContext& run, IConfig* runConfig, IConvertor* convertor) {
  Statistics::SetReportPosition(run.filesBefore);
  run.log.Flush();
  convertor->Init(runConfig, &run.log, run.exeFolder.c_str());
}

// The workers' jobs over `files`: dealt round-robin, or (with "balance") each taking the next
// chunk of `queue` as it finishes one, so none idles while another has a backlog.
std::vector<ThreadJob> MakeJobs(RunContext& run, IConfig* runConfig,
                                const std::vector<ICompiler*>& compileObjects, size_t fileCount,
                                TurnQueue& queue, const std::vector<size_t>& largestFirst) {
  const size_t jobCount = compileObjects.size();
  std::vector<ThreadJob> jobs(jobCount);
  for (size_t i = 0; i < jobCount; ++i) {
    ThreadJob& job = jobs[i];
    job.config.SetKeyRegistry(&run.keys);
    job.config.CopyConfig(runConfig);
    job.compileObject = compileObjects[i];
    job.threadNumber = static_cast<int>(i) + 1;
    job.positions.end = fileCount;
    if (run.balance) {
      job.positions.queue = &queue;
      if (!largestFirst.empty()) job.positions.queueOrder = &largestFirst;
      job.records.sizeOwners = &job.sizeOwners;
    } else {
      job.positions.start = i;
      job.positions.step = jobCount;
    }
    job.records.sizes = &job.fileSizeStatistics;
    job.records.pass = 2;  // after the retry's failures and the files out of memory twice
    job.records.workers = jobCount;
    job.records.mayDefer = true;
    job.records.lastChance = false;  // the retry follows
  }
  return jobs;
}

// The biggest sources first where their sizes are known, so none of them starts last and keeps
// one worker busy after the others ran dry; equal sizes keep the list order.
std::vector<size_t> LargestFirst(const RunContext& run, const std::vector<uint64_t>* sizes,
                                 size_t fileCount) {
  std::vector<size_t> order;
  if (!run.balance || sizes == nullptr || sizes->size() != fileCount) return order;
  order.resize(fileCount);
  for (size_t k = 0; k < fileCount; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [sizes](size_t a, size_t b) { return (*sizes)[a] > (*sizes)[b]; });
  return order;
}

void RunJobs(RunContext& run, std::vector<ThreadJob>& jobs, const std::string& convertorName,
             const std::string& sourceFolder, const std::string& targetRoot,
             const std::vector<std::string>& files) {
  RunOnWorkerThreads(
      jobs.size(),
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
  if (run.balance) RedealAsRoundRobin(jobs);
}

// `list` (positions of `files`) converted on the main thread with a compile object of its own;
// the files that run out of memory there fail for good.
void ConvertOnMainThread(RunContext& run, const std::vector<size_t>& list, size_t workers,
                         const std::string& sourceFolder, const std::string& targetRoot,
                         IConfig* runConfig, const std::vector<std::string>& files,
                         IConvertor* convertor) {
  ListRecords records;
  records.sizes = &run.statistics.FileSizes();
  records.workers = workers;
  ICompiler* object = CreateCompileObject(convertor, run.log);
  if (object == nullptr) {
    TallyFailed(run, sourceFolder, files, list, records);
    return;
  }
  Positions positions;
  positions.list = &list;
  // Those out of memory again are told to the tally as they fail, after the list's failures.
  CompilePositions(run, sourceFolder, targetRoot, runConfig, files, positions, object, records);
  object->Release();
}

// After the workers: the files that ran out of memory next to other workers get the machine to
// themselves (in job order, with a compile object even when there are none); then the files
// whose output a file of a later turn claimed first, in turn order, each taking its output over,
// so the earliest source keeps it whatever the threads did.
void ConvertAfterWorkers(RunContext& run, const std::vector<ThreadJob>& jobs,
                         const std::string& sourceFolder, const std::string& targetRoot,
                         IConfig* runConfig, const std::vector<std::string>& files,
                         IConvertor* convertor) {
  std::vector<size_t> retry;
  std::vector<size_t> deferred;
  for (const ThreadJob& job : jobs) {
    retry.insert(retry.end(), job.records.outOfMemory.begin(), job.records.outOfMemory.end());
    deferred.insert(deferred.end(), job.records.deferred.begin(), job.records.deferred.end());
  }
  ConvertOnMainThread(run, retry, jobs.size(), sourceFolder, targetRoot, runConfig, files,
                      convertor);
  if (deferred.empty()) return;
  std::sort(deferred.begin(), deferred.end());
  ConvertOnMainThread(run, deferred, jobs.size(), sourceFolder, targetRoot, runConfig, files,
                      convertor);
}

}  // namespace

void CompileFileList(RunContext& run, const std::string& sourceFolder, const std::string& targetRoot,
                     IConfig* runConfig, const std::vector<std::string>& files,
                     ICompiler* compileObject, std::vector<std::string>& outOfMemoryFiles,
                     std::vector<FileSizeRecord>* fileSizeStatistics) {
  Positions positions;
  positions.end = files.size();
  ListRecords records;
  records.lastChance = false;  // the caller decides what becomes of the files out of memory
  std::vector<FileSizeRecord> dropped;  // a list without statistics
  records.sizes = fileSizeStatistics != nullptr ? fileSizeStatistics : &dropped;
  CompilePositions(run, sourceFolder, targetRoot, runConfig, files, positions, compileObject,
                   records);
  for (size_t k : records.outOfMemory) outOfMemoryFiles.push_back(files[k]);
}

void CompileSingleThreaded(RunContext& run, const std::string& sourceFolder,
                           const std::string& targetRoot, IConfig* runConfig,
                           const std::vector<std::string>& files, IConvertor* convertor) {
  PluginCallScope scope(run.log, DescribeConvertor(convertor), "");
  InitConvertor(run, runConfig, convertor);
  ICompiler* compileObject = CreateCompileObject(convertor, run.log);
  if (compileObject == nullptr) {
    FailWholeList(run, sourceFolder, files, convertor);
    return;
  }
  Positions positions;
  positions.end = files.size();
  ListRecords records;
  records.sizes = &run.statistics.FileSizes();
  // The files out of memory are told to the tally as they fail, after the failures.
  CompilePositions(run, sourceFolder, targetRoot, runConfig, files, positions, compileObject,
                   records);
  compileObject->Release();
  EndList(run, files, convertor);
}

void CompileMultiThreaded(RunContext& run, int threads, const std::string& sourceFolder,
                          const std::string& targetRoot, IConfig* runConfig,
                          const std::vector<std::string>& files, IConvertor* convertor,
                          const std::vector<uint64_t>* sizes) {
  if (threads < 1 || files.empty()) return;
  run.log.Log("Spawning %d threads.", threads);
  const std::string convertorName = DescribeConvertor(convertor);
  PluginCallScope scope(run.log, convertorName, "");
  InitConvertor(run, runConfig, convertor);

  // Workers whose compile object the converter refused are left out; the others share the files.
  std::vector<ICompiler*> compileObjects;
  for (int i = 0; i < threads; ++i) {
    if (ICompiler* object = CreateCompileObject(convertor, run.log)) compileObjects.push_back(object);
  }
  if (compileObjects.empty()) {
    FailWholeList(run, sourceFolder, files, convertor);
    return;
  }
  const std::vector<size_t> largestFirst = LargestFirst(run, sizes, files.size());
  std::vector<uint64_t> queueWeights;  // the sizes in the queue's order: a chunk's cost
  queueWeights.reserve(largestFirst.size());
  for (size_t k : largestFirst) queueWeights.push_back((*sizes)[k]);
  TurnQueue queue(run.balance ? files.size() : 0, compileObjects.size(), queueWeights);
  std::vector<ThreadJob> jobs =
      MakeJobs(run, runConfig, compileObjects, files.size(), queue, largestFirst);
  RunJobs(run, jobs, convertorName, sourceFolder, targetRoot, files);

  for (ThreadJob& job : jobs) job.compileObject->Release();
  std::vector<FileSizeRecord>& fileSizes = run.statistics.FileSizes();
  for (ThreadJob& job : jobs) {
    fileSizes.insert(fileSizes.end(), std::make_move_iterator(job.fileSizeStatistics.begin()),
                     std::make_move_iterator(job.fileSizeStatistics.end()));
  }
  ConvertAfterWorkers(run, jobs, sourceFolder, targetRoot, runConfig, files, convertor);
  EndList(run, files, convertor);
}
