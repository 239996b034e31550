// One input file of a run, from its source to its outcome: made by the file loop for each file,
// it owns what the file's steps share (the source's look, the file's settings and context, the
// build record's observation, the cache ticket, the report) and runs the steps one after
// another until one decides. The outcome is set once, in Finish, which feeds the run's tally.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ConvertContext.h"
#include "IConfig.h"
#include "IConvertor.h"
#include "config/CfgFile.h"
#include "config/Config.h"
#include "log/Log.h"
#include "processing/FileListMemo.h"
#include "processing/OutputPlacement.h"
#include "processing/PluginCallScope.h"
#include "processing/record/FileRecording.h"
#include "processing/record/RecordRun.h"
#include "processing/RunCache.h"
#include "processing/RunContext.h"
#include "stats/RunReport.h"

class FileConversion {
 public:
  /// The file `sourcePath` (in `relativeFolder` below the source folder), converted with
  /// `compileObject` into `targetRoot`; what the files of its list share is kept in `memo`. The
  /// texts must outlive the object.
  FileConversion(RunContext& run, IConfig* runConfig, const std::string& sourcePath,
                 const std::string& targetRoot, const std::string& relativeFolder,
                 ICompiler* compileObject, std::vector<FileSizeRecord>* fileSizeStatistics,
                 FileListMemo& memo);
  ~FileConversion();
  FileConversion(const FileConversion&) = delete;
  FileConversion& operator=(const FileConversion&) = delete;

  /// Where the file stands in the run: its place in the summary's list should it not be
  /// converted, its position in the run's list, and its turn (see PlacementTurn).
  void Place(const RunTally::ListPlace& place, uint64_t order, uint64_t turn, bool mayDefer);
  /// The other sources the file's conversion reads (see processing/SourceSets.h): it is up to
  /// date only while each of them is older than its output, and they are part of its cache key.
  /// `members` must outlive the object.
  void ReadsWithItself(const std::vector<std::string>& members) { setMembers = &members; }
  /// Runs the steps; returns the outcome.
  FileResult Run();
  /// The finishing step: the outcome is `result` (only the first call counts), the report is
  /// completed and the run's tally told.
  void Finish(FileResult result);
  bool Finished() const { return finished; }

  /// The conversion whose converter runs on the calling thread (inside its Process call); null
  /// elsewhere. The host's per-file services reach the file through it: through the thread's
  /// work (system/ThreadWork.h), which is the file's scope.
  static FileConversion* Converting();
  /// A file the converter says it read (AddDependency): for the build record and, with both
  /// names, for the cache's key.
  void AddDependency(const char* userFile, const char* usedFile);
  /// The preset the converter says it used (AddFileSizeStatistics), for the build record.
  void NamePreset(const char* preset);
  /// A figure of the converter's for the file (AddStatisticsEntry during its conversion), for
  /// the report.
  void AddFigure(const char* name, const char* value);
  /// The output is claimed by a file of a later turn: this one converts after the workers.
  bool Deferred() const { return deferred; }
  /// What became of the file (its result and output), until Finish hands the report to a
  /// tally that keeps records.
  const FileReport& Report() const { return report; }

 private:
  // The steps: each returns true when it decided the outcome (and finished).
  bool LookAtSource();
  bool ApplyRule();
  bool NameOutput();
  bool UpToDate();
  bool DryRun();
  bool FromCache();
  void Convert();

  bool CopyUnchanged();
  void TellOverturned(const OutputClaims::Holder& other);
  void ReadRule(std::string& rule);
  bool MembersOlderThanOutput();
  void FillContext();

  RunContext& run;
  IConfig* runConfig;
  const std::string& sourcePath;
  const std::string& targetRoot;
  const std::string& relativeFolder;
  ICompiler* compileObject;
  std::vector<FileSizeRecord>* fileSizeStatistics;
  FileListMemo& memo;

  FileReport report;
  RunTally::ListPlace place;
  PlacementTurn turn;
  bool finished = false;
  bool deferred = false;
  bool tookOver = false;  // the output was taken from a source of a later turn
  uint32_t startTime = 0;
  bool capturing = false;  // the warnings and errors are kept for the report
  std::vector<RcLog::CapturedLine> lines;

  FileStat source;
  std::string extension;
  const std::vector<std::string>* setMembers = nullptr;
  std::string memberReason;  // why a member makes the output old (for a dry run)
  // With a build record, every settings read of this file is kept from the start.
  std::optional<FileRecording> recording;
  std::optional<ObservedConfig> observedRunConfig;
  // Private to this file, so the compile object may change them freely; destroyed on every way
  // out, an exception from the compile object included.
  CfgFile localCfgFile;
  PluginCallScope scope;
  Config fileConfig;
  bool decided = false;  // the up-to-date test is the record's or /refresh's, not the times'
  uint32_t outputTime = 0;
  bool outputSizeKnown = false;  // the report's output size came from a look the run made
  // Made only where the run has a record or a cache: most files of a run need neither.
  std::optional<RecordRun::Plan> plan;
  std::optional<CacheTicket> ticket;
  FileState sourceBefore;  // just before the conversion (or the cache's fetch)
  std::optional<FileInFlight> inFlight;
};
