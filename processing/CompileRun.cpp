#include "processing/CompileRun.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/AsciiCase.h"
#include "base/PathText.h"
#include "config/CfgFile.h"
#include "log/LogFolderLock.h"
#include "processing/FileListMemo.h"
#include "processing/EventStream.h"
#include "processing/FileLoops.h"
#include "processing/Folders.h"
#include "processing/InputFiles.h"
#include "processing/record/RecordRun.h"
#include "processing/LogFolder.h"
#include "processing/StopOnSignal.h"
#include "processing/WatchRun.h"
#include "processing/PassedOver.h"
#include "processing/RunCache.h"
#include "processing/RunLogFiles.h"
#include "processing/RunTally.h"
#include "processing/SourceSets.h"
#include "processing/PluginCallScope.h"
#include "plugins/ConvertorName.h"
#include "processing/Shard.h"
#include "processing/ShardRun.h"
#include "system/Environment.h"
#include "system/Clock.h"
#include "system/Console.h"
#include "system/Cores.h"
#include "system/Executable.h"

namespace {

constexpr const char* kErrorCaption = "ZurozidoVavidare Error";

// Each preset failure shows its box at most once per process.
bool showMissingPresetBox = true;
bool showUnreadablePresetBox = true;

// The files of one converter. When one converter takes the whole run the group is the run's
// list itself (`wholeList`, `files` and `sizes` left empty): a copy would cost the list again.
struct ConvertorGroup {
  IConvertor* convertor;
  std::vector<std::string> files;
  std::vector<uint64_t> sizes;  // alongside `files` when the run's sizes are known
  std::vector<std::string> extensions;  // the looked-up extension of each file (no converter only)
  std::vector<size_t> positions;  // alongside `files`: each one's position in the run's list
  bool wholeList = false;
};

void DeleteOldOutputFiles(const RunContext& run) {
  static const char* const kNames[] = {"rc_log.log",
                                       "rc_log_warnings.log",
                                       "rc_log_errors.log",
                                       "rc_stats_filedependencies.log",
                                       "rc_stats_presetusage.log",
                                       "rc_stats_filesizes_xls.log"};
  for (const char* name : kNames) run.disk.Delete(LogFilePath(run, name));
}

// Thread count of the run from the key "threads", bounded by the cores available (counted only
// then: reading the processor topology is a fair share of a small run's start). Settled before
// the files are listed, which the threads list too; the warnings are said where the run starts
// its threads.
struct RunThreads {
  int count = 1;
  std::vector<std::string> warnings;
};

RunThreads ThreadsOfRun(IConfig* config) {
  RunThreads result;
  std::string text;
  if (!config->GetKeyValue("threads", text, ePriorityAny)) return result;
  const int cores = sys::AvailablePhysicalCores();
  int threads;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) {
    result.warnings.push_back(
        "/threads specified, but number of threads not given - try /threads=4 eg. Using " +
        std::to_string(cores) + " threads.");
    threads = cores;
  } else if (number < 1) {
    // strtol saturates at the bounds of a 32-bit long on the platform the program came from.
    const int shown = number < INT_MIN ? INT_MIN : static_cast<int>(number);
    result.warnings.push_back(std::to_string(shown) +
                              " threads specified, falling back to single-threading.");
    threads = 1;
  } else {
    threads = number > INT_MAX ? INT_MAX : static_cast<int>(number);
  }
  if (threads < 1) threads = 1;
  if (threads > cores) {
    result.warnings.push_back(std::to_string(threads) + " threads specified, clamping to " +
                              std::to_string(cores) + ".");
    threads = cores;
  }
  result.count = threads;
  return result;
}

// The key "balance": absent or 0 keeps the dealing of files as it always was; without a value
// it is on.
bool BalanceOfRun(IConfig* config) {
  if (!config->HasKey("balance")) return false;
  bool balance = true;
  config->GetKeyValue("balance", balance, ePriorityAny);
  return balance;
}

// Groups in the order their converters first appear in the file list, so runs are repeatable.
std::vector<ConvertorGroup> GroupByConvertor(const std::vector<std::string>& fileList,
                                             const std::vector<uint64_t>& sizes,
                                             IConfig* config, const ExtensionManager& registry,
                                             PlatformIndex platform) {
  const bool sized = sizes.size() == fileList.size();
  std::vector<ConvertorGroup> groups;
  std::unordered_map<IConvertor*, size_t> groupOf;
  FileListMemo::Read overwriteExtension;
  // Files of one extension follow each other: their converter is looked up once, and a group is
  // filled only once a second one has shown up.
  std::string lastExtension;
  size_t lastGroup = SIZE_MAX;
  for (size_t position = 0; position < fileList.size(); ++position) {
    const std::string& entry = fileList[position];
    std::string extension = GetExtension(entry);
    FileListMemo::GetKeyValue(config, "overwriteextension", overwriteExtension, extension);
    extension = ToLower(extension);
    if (lastGroup == SIZE_MAX || extension != lastExtension) {
      IConvertor* convertor = registry.FindConvertor(platform, extension.c_str());
      auto [found, added] = groupOf.try_emplace(convertor, groups.size());
      if (added) {
        groups.push_back({convertor, {}, {}, {}, {}});
        if (groups.size() == 2) {
          // The files so far all went to the first group.
          ConvertorGroup& first = groups.front();
          first.files.assign(fileList.begin(), fileList.begin() + static_cast<ptrdiff_t>(position));
          if (sized) first.sizes.assign(sizes.begin(), sizes.begin() + static_cast<ptrdiff_t>(position));
          for (size_t k = 0; k < position; ++k) first.positions.push_back(k);
        }
      }
      lastGroup = found->second;
      lastExtension = extension;
    }
    ConvertorGroup& group = groups[lastGroup];
    // Only the files no converter takes are told by extension; a string per file of a big
    // run would cost more than its name does.
    if (group.convertor == nullptr) group.extensions.push_back(extension);
    if (groups.size() == 1) continue;
    if (sized) group.sizes.push_back(sizes[position]);
    group.files.push_back(entry);
    group.positions.push_back(position);
  }
  if (groups.size() == 1) groups.front().wholeList = true;
  return groups;
}

const std::vector<std::string>& FilesOf(const ConvertorGroup& group,
                                        const std::vector<std::string>& fileList) {
  return group.wholeList ? fileList : group.files;
}

const std::vector<uint64_t>& SizesOf(const ConvertorGroup& group,
                                     const std::vector<uint64_t>& sizes) {
  return group.wholeList ? sizes : group.sizes;
}

std::string TimeText(uint32_t startTime) {
  const int32_t elapsed = static_cast<int32_t>(sys::TickCount() - startTime);
  if (elapsed <= 500) return {};
  char text[64];
  std::snprintf(text, sizeof text, " in %.1f sec", elapsed / 1000.0);
  return text;
}

// Files no converter handles are passed over: said in one line, or as the run's error when no
// file had a converter at all.
PassedOver CountPassedOver(const std::vector<ConvertorGroup>& groups,
                           const std::vector<std::string>& fileList,
                           const std::string& sourceFolder, RunTally& tally) {
  PassedOver passed;
  for (const ConvertorGroup& group : groups) {
    if (group.convertor != nullptr) continue;
    const std::vector<std::string>& files = FilesOf(group, fileList);
    for (size_t i = 0; i < files.size(); ++i) {
      passed.Add(group.extensions[i]);
      FileReport record;
      record.source = sourceFolder + files[i];
      record.result = FileResult::PassedOver;
      record.order = group.wholeList ? i : group.positions[i];
      tally.Finish(std::move(record));
    }
  }
  return passed;
}

}  // namespace

namespace {

// Converters stay alive for the whole run, even when one asks for them to be released.
class RunOfRegistry {
 public:
  explicit RunOfRegistry(ExtensionManager& registry) : registry(registry) { registry.BeginRun(); }
  ~RunOfRegistry() { registry.EndRun(); }
  RunOfRegistry(const RunOfRegistry&) = delete;
  RunOfRegistry& operator=(const RunOfRegistry&) = delete;

 private:
  ExtensionManager& registry;
};

}  // namespace


namespace {

// The run's start: the log folder and files (after the shard, whose tag their names carry),
// statistics and warnings-as-errors. False when the shard cannot be read (logged).
bool StartLogs(RunContext& run, IConfig* config) {
  std::string shardError;
  const bool shardRead = ReadShard(*config, sys::ReadEnvironment, run.shard, shardError);
  DecideLogFolder(run, *config);
  // Two runs writing the same log files take turns; a log folder or shard tag of their own
  // keeps them apart instead.
  if (run.logFolder == run.exeFolder && run.logTag.empty()) LockLogFolder(run.log, run.exeFolder);
  DeleteOldOutputFiles(run);
  run.statistics.Enable(config->HasKey("statistics"));
  run.log.SetWarningsAsErrors(config->HasKey("WX"));
  OpenRunLogFiles(run.disk, run.log, *config, run.logFolder, run.logTag);
  if (!shardRead) run.log.LogError("%s", shardError.c_str());
  return shardRead;
}

// The preset file the run requires; null when it is not named or cannot be read (logged, and
// shown in a box once per process).
std::unique_ptr<CfgFile> LoadPresets(RunContext& run, IConfig* config, RunResult& result) {
  auto presets = std::make_unique<CfgFile>(run.disk);
  std::string presetName;
  if (!config->GetKeyValue("presetcfg", presetName, ePriorityAny)) {
    const char* message = "No preset configuration defined (e.g. presetcfg=rc_presets_pc.ini)";
    run.log.Log("%s", message);
    if (showMissingPresetBox) sys::ShowMessageBox(message, kErrorCaption);
    showMissingPresetBox = false;
    return nullptr;
  }
  const std::string path = AddTrailingSlash(run.exeFolder) + presetName;
  if (!presets->Load(path.c_str())) {
    const std::string message =
        "Failed to read preset configuration " + presetName + ", exiting...";
    run.log.Log("%s", message.c_str());
    run.log.Log("The preset file %s cannot be read: %s", path.c_str(), run.disk.LastFailure().c_str());
    if (showUnreadablePresetBox) sys::ShowMessageBox(message.c_str(), kErrorCaption);
    showUnreadablePresetBox = false;
    return nullptr;
  }
  run.log.Log("used preset configuration: presetcfg=%s", presetName.c_str());
  result.presetFile = path;
  return presets;
}

// The run's files; false when there are none (logged). A filespec
// that found nothing while others did fails the run, which goes on.
bool CollectFiles(RunContext& run, IConfig* config, const std::vector<std::string>& fileSpecs,
                  int threads, RunInputs& inputs, RunResult& result) {
  bool recursive = true;
  config->GetKeyValue("recursive", recursive, ePriorityAny);
  inputs = CollectRunInputs(run.disk, run.log, *config, fileSpecs, recursive,
                            static_cast<unsigned>(threads));
  // A folder that cannot be read hides its files: the run did less than asked.
  result.unreadableFolders = inputs.unreadableFolders;
  if (!inputs.unreadableFolders.empty()) result.failed = true;
  if (inputs.files.empty()) {
    for (const std::string& line : inputs.unmatched) run.log.Log("%s", line.c_str());
    run.log.LogError("The system cannot find the file specified, 0 file(s) converted");
    return false;
  }
  for (const std::string& line : inputs.unmatched) run.log.LogError("%s", line.c_str());
  if (!inputs.unmatched.empty()) result.failed = true;
  return true;
}

// A converter's files that other files of its group read with themselves (a cube map's faces)
// are passed over before any file is scheduled; the rest go on in `kept`, each with the other
// sources it reads in `membersOf` (by its index in `kept`). False when no file reads others.
bool SplitSourceSets(RunContext& run, ExtensionManager& registry, IConfig* config,
                     const ConvertorGroup& group, const RunInputs& inputs, RunTally& tally,
                     PassedOver& passed, RunResult& result, ConvertorGroup& kept,
                     std::unordered_map<size_t, std::vector<std::string>>& membersOf) {
  const std::vector<std::string>& files = FilesOf(group, inputs.files);
  SourceSetPlan plan;
  {
    const PluginCallScope scope(run.log, DescribeConvertor(group.convertor), "");
    ISourceSets* sets = registry.SourceSetsOf(group.convertor);
    if (sets == nullptr) return false;
    plan = PlanSourceSets(sets, files, inputs.sourceFolder, config, run.presets);
  }
  if (plan.membersOf.empty()) return false;
  const bool sized = SizesOf(group, inputs.sizes).size() == files.size();
  auto positionOf = [&group](size_t k) { return group.wholeList ? k : group.positions[k]; };
  std::vector<bool> member(files.size(), false);
  std::vector<size_t> readers;
  for (const auto& [k, lead] : plan.members) {
    member[k] = true;
    const std::string memberPath = inputs.sourceFolder + files[k];
    const std::string leadPath = inputs.sourceFolder + files[lead];
    run.log.Log("Passing over %s: the conversion of %s reads it", memberPath.c_str(), leadPath.c_str());
    if (run.record != nullptr) run.record->NoteMember(memberPath, leadPath);
    FileReport record;
    record.source = memberPath;
    record.result = FileResult::PassedOver;
    record.order = positionOf(k);
    tally.Finish(std::move(record));
    readers.push_back(lead);
  }
  std::sort(readers.begin(), readers.end());
  passed.AddMembers(plan.members.size(),
                    static_cast<size_t>(std::unique(readers.begin(), readers.end()) - readers.begin()));
  kept.convertor = group.convertor;
  for (size_t k = 0; k < files.size(); ++k) {
    if (member[k]) continue;
    auto reads = plan.membersOf.find(k);
    if (reads != plan.membersOf.end()) {
      const std::string leadPath = inputs.sourceFolder + files[k];
      for (const std::string& other : reads->second) result.setMembers.emplace_back(other, leadPath);
      membersOf.emplace(kept.files.size(), std::move(reads->second));
    }
    kept.files.push_back(files[k]);
    if (sized) kept.sizes.push_back(SizesOf(group, inputs.sizes)[k]);
    kept.positions.push_back(positionOf(k));
  }
  return true;
}

// Each converter's files through the single- or multi-threaded loop, in group order.
void ConvertGroups(RunContext& run, ExtensionManager& registry, IConfig* config,
                   const std::vector<ConvertorGroup>& groups, const RunInputs& inputs,
                   const std::string& targetRoot, RunTally& tally, PassedOver& passed,
                   RunResult& result) {
  int runThreads = run.threadCount;
  for (const ConvertorGroup& whole : groups) {
    if (whole.convertor == nullptr) continue;
    ConvertorGroup kept{nullptr, {}, {}, {}, {}};
    std::unordered_map<size_t, std::vector<std::string>> membersOf;
    const bool split =
        SplitSourceSets(run, registry, config, whole, inputs, tally, passed, result, kept, membersOf);
    const ConvertorGroup& group = split ? kept : whole;
    if (run.record != nullptr || run.cache != nullptr) {
      run.converterIdentity = WithContent(registry.IdentityOf(group.convertor), run.disk,
                                          run.exeFolder, sys::ExecutablePath(), run.contentHashes);
    }
    if (run.record != nullptr) run.record->SetConverter(run.converterIdentity);
    run.convertor = group.convertor;
    run.runPositions = group.wholeList ? nullptr : &group.positions;
    run.setMembers = split ? &membersOf : nullptr;
    tally.SetConverter(registry.ModuleOf(group.convertor));
    if (runThreads != 1 && !group.convertor->SupportsMultiThreading()) {
      run.log.LogWarning("/threads specified, but convertor does not support multi-threading. "
                         "Falling back to single-threading.");
      runThreads = 1;
    }
    const std::vector<std::string>& files = FilesOf(group, inputs.files);
    if (runThreads == 1) {
      CompileSingleThreaded(run, inputs.sourceFolder, targetRoot, config, files, group.convertor);
    } else {
      CompileMultiThreaded(run, runThreads, inputs.sourceFolder, targetRoot, config, files,
                           group.convertor, &SizesOf(group, inputs.sizes));
    }
    run.setMembers = nullptr;
  }
  run.runPositions = nullptr;
}

// A quiet run says nothing on the console, but a failure must not pass without a word: the
// failed files, each with its first error, go to standard error.
void TellFailuresOnStandardError(RcLog& log, RunTally& tally) {
  const auto failed = tally.FailedWithFirstErrors();
  std::string text = failed.size() > 1 ? "Couldn't convert the following files:\n"
                                       : "Couldn't convert the following file:\n";
  for (const auto& [source, error] : failed) {
    std::string line = "   " + source;
    // Converters often name the file themselves; the name stands once.
    const bool named = error.compare(0, source.size(), source) == 0 && error[source.size()] == ':';
    if (!error.empty()) line = named ? "   " + error : line + ": " + error;
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    text += line + '\n';
  }
  log.WriteToStatusStream(text);
}

// The summary: the line of the files converted (or the list of those that were not), the
// passed-over line, the split of the run's outcomes and, with failures, where their errors are.
void Summarise(RunContext& run, RunTally& tally, const PassedOver& passed, uint32_t startTime,
               RunResult& result) {
  RcLog& log = run.log;
  const std::vector<std::string> listed = tally.NotConverted();
  const ResultCounts counts = tally.Counts();
  const int total = static_cast<int>(counts.Total());
  const int failedCount = static_cast<int>(listed.size());
  const int converted = total - failedCount;
  const std::string timeText = TimeText(startTime);
  log.ShowInBrief(true);
  log.Log("%s", "");
  if (!listed.empty()) {
    log.Log("%s", "");
    log.Log("%d of %d file%s converted%s. Couldn't convert the following file%s:", converted, total,
        total > 1 ? "s" : "", timeText.c_str(), failedCount > 1 ? "s" : "");
    log.Log("%s", "");
    for (const std::string& file : listed) log.Log("   %s", file.c_str());
    log.Log("%s", "");
  } else {
    log.Log("%d file%s processed%s.", total, total > 1 ? "s" : "", timeText.c_str());
  }
  if (passed.Count() > 0) log.Log("%s", passed.Line(run.platformName).c_str());
  if (passed.MemberCount() > 0) log.Log("%s", passed.MembersLine().c_str());
  if (run.cache != nullptr) log.Log("%s", run.cache->SummaryLine().c_str());
  log.LogText(eMessage, SplitLine(counts));
  if (counts[FileResult::Failed] > 0) {
    log.Log("The errors are in %s", LogFilePath(run, "rc_log_errors.log").c_str());
    result.failed = true;
    if (log.IsQuiet()) TellFailuresOnStandardError(log, tally);
  }
  log.ShowInBrief(false);
  result.anyConverted = converted > 0;
  result.counts = counts;
}

// What a pass set up for its files is let go (the run's parts go with RunParts).
void EndRun(RunContext& run, RunTally& tally, RunResult& result) {
  run.tally = nullptr;
  run.record = nullptr;
  result.files = tally.TakeRecords();
  if (result.counts.Total() == 0) result.counts = tally.Counts();
}

}  // namespace

namespace {

// What a run opened for its files: let go, and the run's pointers to it cleared, on every way
// out.
struct RunParts {
  explicit RunParts(RunContext& run) : run(run) {}
  ~RunParts() {
    run.tally = nullptr;
    run.record = nullptr;
    run.cache = nullptr;
    run.presets = nullptr;
  }
  RunParts(const RunParts&) = delete;
  RunParts& operator=(const RunParts&) = delete;

  RunContext& run;
  std::unique_ptr<CfgFile> presets;
  std::unique_ptr<RunCache> cache;
  std::unique_ptr<ShardRun> shard;
  std::unique_ptr<RecordRun> record;
  std::unique_ptr<EventStream> events;  // /events
  int watchSeconds = -1;                // /watch: 0 without a limit; negative: no watch
  RunThreads threads;
};

// For a farm's split, over the whole tree: each file's index, or that of the file whose
// conversion reads it, so a cube map's faces land in one shard. Empty when no file reads others.
std::vector<size_t> ShardTogether(RunContext& run, ExtensionManager& registry, IConfig* config,
                                  const RunInputs& inputs) {
  std::vector<size_t> together;
  const std::vector<ConvertorGroup> groups =
      GroupByConvertor(inputs.files, inputs.sizes, config, registry, run.platform);
  for (const ConvertorGroup& group : groups) {
    if (group.convertor == nullptr) continue;
    SourceSetPlan plan;
    {
      const PluginCallScope scope(run.log, DescribeConvertor(group.convertor), "");
      ISourceSets* sets = registry.SourceSetsOf(group.convertor);
      if (sets == nullptr) continue;
      plan = PlanSourceSets(sets, FilesOf(group, inputs.files), inputs.sourceFolder, config,
                            run.presets);
    }
    if (plan.members.empty()) continue;
    if (together.empty()) {
      together.resize(inputs.files.size());
      for (size_t i = 0; i < together.size(); ++i) together[i] = i;
    }
    for (const auto& [k, lead] : plan.members) {
      const size_t at = group.wholeList ? k : group.positions[k];
      together[at] = group.wholeList ? lead : group.positions[lead];
    }
  }
  return together;
}

// A shard of a farm run keeps its files; false when the run ends here: the shard cannot be
// planned (logged, a failure), or it has no file (more shards than files: no failure of the
// farm, and its empty statistics and report are still written, so the merge finds every one).
bool OpenShard(RunContext& run, ExtensionManager& registry, IConfig* config, RunInputs& inputs,
               const std::string& targetRoot, RunParts& parts, RunResult& result) {
  if (!run.shard.Active()) return true;
  const std::vector<size_t> together = ShardTogether(run, registry, config, inputs);
  parts.shard = ShardRun::Open(run, inputs.sourceFolder, targetRoot, inputs.files,
                               together.empty() ? nullptr : &together);
  if (parts.shard == nullptr) {
    result.failed = true;
    return false;
  }
  inputs.sizes.clear();  // a hint only: a shard's files go in list order
  if (!inputs.files.empty()) return true;
  parts.shard->Close(run, {});
  return false;
}

// The build record (record=1) and, with `sweep`, the sweep of stale temporaries (once per run,
// before its first file); false when the record cannot be used (logged).
bool OpenRecord(RunContext& run, IConfig* config, const std::string& targetRoot, RunParts& parts,
                bool sweep = true) {
  bool recordFailed = false;
  // The converters' identity hashes the rc executable (megabytes) before the first file: read
  // beside the record's load rather than after it.
  struct Beside {
    std::thread thread;
    ~Beside() {
      if (thread.joinable()) thread.join();
    }
  } hashing;
  if (RecordRun::Wanted(config)) {
    CreateDirectoryPath(run.disk, run.log, targetRoot);
    try {
      hashing.thread = std::thread([&run] {
        uint64_t hash = 0;
        run.contentHashes.HashOf(run.disk, sys::ExecutablePath(), hash);
      });
    } catch (const std::system_error&) {
      // Hashed when the first converter's files begin, as without this.
    }
  }
  parts.record = RecordRun::Open(
      RecordPlace{run.disk, run.log, targetRoot, run.shard.Tag(), run.presets, run.exeFolder},
      config, recordFailed);
  if (recordFailed) return false;
  run.record = parts.record.get();
  if (!sweep) return true;
  const bool recorded = parts.record != nullptr;
  run.staleTemporaries.Begin(
      run.disk, run.log, targetRoot,
      {run.shard.Active(), recorded ? RecordRun::LockName(run.shard.Tag()) : "",
       recorded && config->HasKey("clean"), run.dryRun});
  return true;
}

// The files grouped by converter and converted, then the summary; every outcome in the tally
// (and the event stream). A watch's later passes come here too; the first settles the threads.
void ConvertFiles(RunContext& run, ExtensionManager& registry, IConfig* config,
                  const RunInputs& inputs, const std::string& targetRoot, RunParts& parts,
                  bool first, RunResult& result) {
  if (first) {
    for (const std::string& warning : parts.threads.warnings) {
      run.log.LogWarning("%s", warning.c_str());
    }
    run.threadCount = parts.threads.count;
    run.balance = BalanceOfRun(config);
  }
  const uint32_t startTime = sys::TickCount();
  // A title nobody sees is not worked out for every file; a shard's report tells its times, and
  // a watch keeps every file's last outcome, which decides its status.
  RunTally tally(run.log, sys::StandardErrorIsTerminal() && !run.log.IsQuiet(),
                 !run.log.IsQuiet() && sys::ShowsConsoleTitle(),
                 config->HasKey("summary") || parts.shard != nullptr || parts.watchSeconds >= 0);
  tally.TellEvents(parts.events.get());
  tally.Start(inputs.files.size());
  run.tally = &tally;
  const std::vector<ConvertorGroup> groups =
      GroupByConvertor(inputs.files, inputs.sizes, config, registry, run.platform);
  PassedOver passed = CountPassedOver(groups, inputs.files, inputs.sourceFolder, tally);
  if (passed.Count() == inputs.files.size()) {
    run.log.LogError("%s", passed.NoConverterLine(run.platformName).c_str());
    result.failed = true;
    result.stoppedEarly = true;
  } else {
    ConvertGroups(run, registry, config, groups, inputs, targetRoot, tally, passed, result);
    if (parts.record != nullptr) parts.record->Close(config);
    run.record = nullptr;
    parts.record.reset();
    tally.End();
    Summarise(run, tally, passed, startTime, result);
  }
  EndRun(run, tally, result);
  if (first && parts.shard != nullptr) parts.shard->Close(run, result.files);
}

// A pass of a watch over the files a change affects: the record opened again for it (and
// closed, with /clean); no files, only that.
RunResult ConvertLater(RunContext& run, ExtensionManager& registry, IConfig* config,
                       const RunInputs& inputs, const std::string& targetRoot, RunParts& parts) {
  RunResult result;
  if (!OpenRecord(run, config, targetRoot, parts, false)) {
    result.failed = true;
    result.stoppedEarly = true;
    return result;
  }
  if (inputs.files.empty()) {
    if (parts.record != nullptr) parts.record->Close(config);
    run.record = nullptr;
    parts.record.reset();
    return result;
  }
  ConvertFiles(run, registry, config, inputs, targetRoot, parts, false, result);
  return result;
}

// After the first pass, with /watch: converts what changes until the time is up.
void WatchAfterwards(RunContext& run, ExtensionManager& registry, IConfig* config,
                     const std::vector<std::string>& fileSpecs, const RunInputs& inputs,
                     const std::string& targetRoot, RunParts& parts, bool collectFailed,
                     RunResult& result) {
  std::string presetName;
  config->GetKeyValue("presetcfg", presetName, ePriorityAny);
  bool recursive = true;
  config->GetKeyValue("recursive", recursive, ePriorityAny);
  const WatchPlan plan{fileSpecs, &inputs, targetRoot, recursive, presetName, parts.watchSeconds};
  const ConvertPass later = [&](const RunInputs& files) {
    return ConvertLater(run, registry, config, files, targetRoot, parts);
  };
  const WatchEnd end = WatchRun(run, registry, config, plan, later, result);
  result.restart = end == WatchEnd::Restart;
  // A file's last outcome decides the status, as it decides the report.
  result.failed = collectFailed || end == WatchEnd::Failed || result.stoppedEarly;
  for (const FileReport& file : result.files) {
    if (file.result == FileResult::Failed) result.failed = true;
  }
}

}  // namespace

RunResult CompileRun(RunContext& run, ExtensionManager& registry, IConfig* config,
                     const std::vector<std::string>& fileSpecs) {
  RunOfRegistry registryInUse(registry);
  StopOnSignal stoppable(run);
  RunParts parts(run);
  RunResult result;
  result.failed = true;  // until the run gets to its files
  if (!StartLogs(run, config)) return result;
  parts.presets = LoadPresets(run, config, result);
  if (parts.presets == nullptr) return result;
  run.presets = parts.presets.get();
  // A dry run stores nothing, in the cache neither.
  run.dryRun = config->HasKey("n");
  bool cacheFailed = false;
  if (!run.dryRun) parts.cache = RunCache::Open(run, *config, result.presetFile, cacheFailed);
  if (cacheFailed) return result;
  run.cache = parts.cache.get();
  RunInputs inputs;
  result.failed = false;
  parts.threads = ThreadsOfRun(config);
  if (!CollectFiles(run, config, fileSpecs, parts.threads.count, inputs, result)) {
    result.failed = true;
    return result;
  }
  std::string targetRoot = inputs.sourceFolder;
  config->GetKeyValue("targetroot", targetRoot, ePriorityAny);
  targetRoot = AddTrailingSlash(targetRoot);
  if (!OpenShard(run, registry, config, inputs, targetRoot, parts, result)) return result;
  if (!OpenRecord(run, config, targetRoot, parts)) {
    result.failed = true;
    return result;
  }
  parts.events = EventStream::Open(config, run.log);
  parts.watchSeconds = WatchSeconds(config, run.log);
  const bool collectFailed = result.failed;  // a filespec found nothing
  ConvertFiles(run, registry, config, inputs, targetRoot, parts, true, result);
  if (parts.watchSeconds >= 0 && !result.stoppedEarly) {
    WatchAfterwards(run, registry, config, fileSpecs, inputs, targetRoot, parts, collectFailed,
                    result);
  }
  return result;
}
