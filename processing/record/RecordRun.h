// The build record over one run: opened (locked, loaded) when the settings hold record=1,
// asked for each file whether its output still holds, told of each file converted, and closed
// with /clean and compaction.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ConvertContext.h"
#include "IConfig.h"
#include "config/Config.h"
#include "plugins/ConverterIdentity.h"
#include "processing/record/BuildRecord.h"
#include "processing/record/FileRecording.h"
#include "processing/record/PresetState.h"
#include "processing/record/RecordCheck.h"
#include "system/Disk.h"

struct IRCLog;

/// Where a run's record lives and what it is checked against; the disk, the log and the preset
/// file outlive the record.
struct RecordPlace {
  Disk& disk;
  IRCLog& log;
  /// Ends in a separator; it exists (the run made it).
  std::string targetRoot;
  /// The shard's tag: each shard of a farm keeps a record of its own.
  std::string tag;
  /// The run's preset file (may be null) and the executable's folder it is named against.
  ICfgFile* presets = nullptr;
  std::string exeFolder;
};

class RecordRun {
 public:
  /// Whether the settings turn the record on (record=1).
  static bool Wanted(IConfig* config);
  /// The name of the lock file in the target root ("rc_record.lock", a shard's with its tag).
  static std::string LockName(const std::string& tag);
  /// Null when the record is off (`failed` false) or cannot be used (`failed` true, logged:
  /// another process holds it).
  static std::unique_ptr<RecordRun> Open(const RecordPlace& place, IConfig* config, bool& failed);
  ~RecordRun();

  /// The converter of the files that follow (the run converts one converter's files at a time).
  void SetConverter(const ConverterIdentity& identity);

  /// What a conversion about to run needs kept until it is recorded.
  struct Plan {
    std::string outputFile;  // as the run names it
    std::string outputPath;  // absolute
    FileSnapshot source;
    std::string reason;      // why the output no longer holds (as /explain says it)
  };
  /// True when the output of `sourcePath` (as `context` names it) still matches its entry.
  /// Else logs why (with /explain) and fills `plan`. `source` is the run's look at the source
  /// (null: the check takes one).
  bool UpToDate(const Config& fileConfig, const std::string& sourcePath,
                const ConvertContext& context, bool refresh, Plan& plan,
                const FileStat* source = nullptr);
  /// Records a conversion that succeeded, with what `recording` saw of it.
  void Keep(const Plan& plan, FileRecording& recording);
  /// Records an output fetched from the cache like a converted one, so the next run (with or
  /// without the cache) finds it up to date. What the converter would have read is unknown: the
  /// entry holds every setting of the file (see AllSettingsKey), the files the cache's manifest
  /// names as used (the second of each (user, used) pair of `dependencies`) and the preset
  /// section it names.
  void KeepFetched(const Plan& plan, FileRecording& recording, const Config& fileConfig,
                   const std::vector<std::pair<std::string, std::string>>& dependencies,
                   const std::string& presetName);
  /// `memberPath` is read by the conversion of `readerPath` (see processing/SourceSets.h) and
  /// has no output of its own: /clean deletes one an entry of it still names. From the run's
  /// thread, before the files convert.
  void NoteMember(const std::string& memberPath, const std::string& readerPath);
  /// /clean (with /n: only listed), then compaction when most of the file is superseded.
  void Close(IConfig* config);

 private:
  RecordRun(const RecordPlace& place, std::unique_ptr<DiskLock> lock, const std::string& path,
            const PresetState& presets);
  void Keep(const Plan& plan, FileRecording& recording, const Config* allSettings);
  void Clean(bool listOnly);
  /// Why /clean leaves the output of an entry whose source is gone ("" when it may go).
  std::string WhyNotDelete(const FileSnapshot& output);
  /// Why a shared part no longer holds ("" when it does), worked out once per run and part:
  /// the settings a run's files are checked against are the same for all of them.
  /// Read without a lock once known: every file of a run asks, most for one or two parts.
  const std::string& SharedPartVerdict(const RecordCheckInputs& now, uint64_t sharedHash);
  /// `path` made absolute, as the record keeps paths.
  std::string Absolute(const std::string& path) const;
  void Absolute(const std::string& path, std::string& absolute) const;

  Disk& disk;
  IRCLog& log;
  std::unique_ptr<DiskLock> lock;
  BuildRecord record;
  PresetState presets;
  ConverterIdentity converter;
  std::string currentFolder;
  struct Verdict {
    uint64_t sharedHash = 0;
    std::string why;
  };
  std::mutex verdictMutex;  // working a verdict out, and `sharedVerdicts`
  std::unordered_map<uint64_t, const Verdict*> sharedVerdicts;
  std::deque<Verdict> verdicts;  // in place until the converter changes
  std::array<std::atomic<const Verdict*>, 16> latestVerdicts{};  // by the hash's low bits
  bool explain = false;
  bool readOnly = false;  // a dry run (the key "n"): nothing is written
  bool writeWarned = false;
  std::unordered_map<std::string, std::string> readerOf;  // NoteMember's, absolute paths
};
