// The build record over one run: opened (locked, loaded) when the settings hold record=1,
// asked for each file whether its output still holds, told of each file converted, and closed
// with /clean and compaction.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ConvertContext.h"
#include "IConfig.h"
#include "config/Config.h"
#include "plugins/ConverterIdentity.h"
#include "processing/BuildRecord.h"
#include "processing/FileRecording.h"
#include "processing/PresetState.h"
#include "processing/RecordCheck.h"
#include "system/Disk.h"

struct RunContext;

class RecordRun {
 public:
  /// Null when the record is off (`failed` false) or cannot be used (`failed` true, logged:
  /// another process holds it).
  static std::unique_ptr<RecordRun> Open(RunContext& run, IConfig* config,
                                         const std::string& targetRoot, bool& failed);
  ~RecordRun();

  /// The converter of the files that follow (the run converts one converter's files at a time).
  void SetConverter(const ConverterIdentity& identity) {
    converter = identity;
    sharedVerdicts.clear();
  }

  /// What a conversion about to run needs kept until it is recorded.
  struct Plan {
    std::string outputFile;  // as the run names it
    std::string outputPath;  // absolute
    FileSnapshot source;
  };
  /// True when the output of `sourcePath` (as `context` names it) still matches its entry.
  /// Else logs why (with /explain) and fills `plan`.
  bool UpToDate(RunContext& run, const Config& fileConfig, const std::string& sourcePath,
                const ConvertContext& context, bool refresh, Plan& plan);
  /// Records a conversion that succeeded, with what `recording` saw of it.
  void Keep(RunContext& run, const Plan& plan, FileRecording& recording);
  /// /clean (with /n: only listed), then compaction when most of the file is superseded.
  void Close(RunContext& run, IConfig* config);

 private:
  RecordRun(RunContext& run, std::unique_ptr<DiskLock> lock, const std::string& path,
            const PresetState& presets);
  void Clean(RunContext& run, bool listOnly);
  /// Why a shared part no longer holds ("" when it does), worked out once per run and part:
  /// the settings a run's files are checked against are the same for all of them.
  std::string SharedPartVerdict(const RecordCheckInputs& now, uint64_t sharedHash);
  /// `path` made absolute, as the record keeps paths.
  std::string Absolute(Disk& disk, const std::string& path) const;

  std::unique_ptr<DiskLock> lock;
  BuildRecord record;
  PresetState presets;
  ConverterIdentity converter;
  std::string currentFolder;
  std::mutex verdictMutex;
  std::unordered_map<uint64_t, std::string> sharedVerdicts;
  bool explain = false;
  bool writeWarned = false;
};
