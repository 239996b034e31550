#include "processing/WatchRun.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/PathText.h"
#include "config/CfgFile.h"
#include "processing/RecordDependents.h"
#include "processing/WatchedInputs.h"
#include "processing/record/BuildRecord.h"
#include "processing/record/PresetState.h"
#include "system/Clock.h"
#include "system/Console.h"
#include "system/Environment.h"
#include "system/FolderWatch.h"
#include "system/NameMatching.h"

namespace {

// A burst of saves is one batch once this long passed without another change: long enough for
// an editor's write-rename-delete (a few system calls apart), short enough not to be felt (with
// 50 ms the latency of a save went past 50 ms plus the conversion; bench/README.md).
constexpr int kQuietMs = 30;

// The entries a batch asks to convert, each once, in the order first seen.
class EntryList {
 public:
  void Add(const std::string& entry) {
    if (seen.insert(entry).second) entries.push_back(entry);
  }
  bool Empty() const { return entries.empty(); }
  const std::vector<std::string>& Entries() const { return entries; }

 private:
  std::vector<std::string> entries;
  std::unordered_set<std::string> seen;
};

class Watch {
 public:
  Watch(RunContext& run, ExtensionManager& registry, IConfig* config, const WatchPlan& plan,
        const ConvertPass& pass, RunResult& result)
      : run(run), registry(registry), config(config), plan(plan), pass(pass), result(result),
        inputs(run.disk, *config, plan.fileSpecs, plan.recursive, plan.inputs->sourceFolder),
        clean(config->HasKey("clean")) {
    for (const std::string& entry : plan.inputs->files) known.insert(entry);
    recordPath = plan.targetRoot + BuildRecord::kBaseName + run.shard.Tag() + ".bin";
    presetPath = run.disk.AbsolutePath(AddTrailingSlash(run.exeFolder) + plan.presetName);
    exeFolder = run.disk.AbsolutePath(run.exeFolder);
    while (exeFolder.size() > 1 && IsPathSeparator(exeFolder.back())) exeFolder.pop_back();
    settingsPath = exeFolder + kNativeSeparator + "rc.ini";
    for (size_t i = 0; i < result.files.size(); ++i) reportOf.emplace(result.files[i].source, i);
    NoteReaders(result.setMembers);
  }

  WatchEnd Run() {
    std::string reason;
    watcher = sys::FolderWatch::Open(reason);
    if (watcher == nullptr) {
      run.log.LogError("Cannot watch for changes: %s", reason.c_str());
      return WatchEnd::Failed;
    }
    ApplyTestSettings();
    for (const WatchedInputs::Root& root : inputs.Roots()) {
      if (!watcher->Watch(root.folder, root.recursive, reason)) {
        run.log.LogWarning("Cannot watch %s: %s", root.folder.c_str(), reason.c_str());
      }
    }
    WatchFolder(exeFolder);
    WatchFolder(GetFolder(presetPath));
    ReadRecord();
    Tell("%s", "");
    const int folders = static_cast<int>(watcher->FolderCount());
    if (plan.seconds > 0) {
      Tell("Watching %d folder%s for changes for %d second%s (Ctrl+C ends the watch)", folders,
           folders == 1 ? "" : "s", plan.seconds, plan.seconds == 1 ? "" : "s");
    } else {
      Tell("Watching %d folder%s for changes (Ctrl+C ends the watch)", folders,
           folders == 1 ? "" : "s");
    }
    run.log.Flush();
    const uint32_t start = sys::TickCount();
    for (;;) {
      int remaining = -1;
      if (plan.seconds > 0) {
        remaining = plan.seconds * 1000 - static_cast<int>(sys::TickCount() - start);
        if (remaining <= 0) break;
      }
      ShowWatching();
      const sys::WatchBatch batch = watcher->Wait(remaining, quietMs, longestSettleMs);
      if (showStatus) run.log.SetStatusLine("");
      if (batch.Empty()) continue;
      if (Handle(batch)) {
        if (remaining > 0) {
          const int left = plan.seconds * 1000 - static_cast<int>(sys::TickCount() - start);
          result.restartSeconds = std::max(1, (left + 999) / 1000);
        }
        Tell("%s", "");
        Tell("%s changed: rc starts again to take it in", restartReason.c_str());
        run.log.Flush();
        return WatchEnd::Restart;
      }
      run.log.Flush();
    }
    Tell("%s", "");
    Tell("The watch ends after %d second%s.", plan.seconds, plan.seconds == 1 ? "" : "s");
    return WatchEnd::TimeUp;
  }

 private:
  // The watch's own lines reach a brief console too: they are what it says between batches.
  template <typename... Args>
  void Tell(const char* format, Args... args) {
    run.log.ShowInBrief(true);
    run.log.Log(format, args...);
    run.log.ShowInBrief(false);
  }

  // Settings for tests only: a batch that overflows with few files (the kernel's own queue is
  // system-wide), and a longer quiet period, so a test's burst on a loaded machine stays one.
  void ApplyTestSettings() {
    std::string value;
    if (sys::ReadEnvironment("RC_WATCH_BATCH_LIMIT", value) && !value.empty()) {
      watcher->LimitBatch(static_cast<size_t>(std::strtoull(value.c_str(), nullptr, 10)));
    }
    if (sys::ReadEnvironment("RC_WATCH_QUIET_MS", value) && !value.empty()) {
      quietMs = std::max(1, std::atoi(value.c_str()));
      longestSettleMs = std::max(longestSettleMs, quietMs * 25);
    }
  }

  void WatchFolder(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && IsPathSeparator(path.back())) path.pop_back();
    if (path.empty() || !watchedFolders.insert(path).second) return;
    std::string reason;
    // A dependency's folder that is gone is no fault: its dependents convert when the source
    // changes, and their conversion then says what is missing.
    watcher->Watch(path, false, reason);
  }

  void ReadRecord() {
    dependents = RecordDependents::Read(run.disk, recordPath);
    for (const std::string& folder : dependents.DependencyFolders()) WatchFolder(folder);
  }

  void ShowWatching() {
    showStatus = sys::StandardErrorIsTerminal() && !run.log.IsQuiet();
    if (!showStatus) return;
    run.log.SetStatusLine("watching " + std::to_string(watcher->FolderCount()) + " folders");
  }

  // What a path that changed asks for; true when it is one this process cannot take in.
  bool Look(const std::string& path, EntryList& convert, EntryList& gone) {
    if (path == settingsPath) {
      restartReason = "rc.ini";
      return true;
    }
    if (GetFolder(path).size() == exeFolder.size() + 1 && path.compare(0, exeFolder.size(), exeFolder) == 0 &&
        MatchesPattern("ZurozidoVavidare*.dll", GetFileName(path))) {
      restartReason = "The plug-in " + GetFileName(path);
      return true;
    }
    if (path == presetPath) presetChanged = true;
    std::string entry;
    if (inputs.EntryOf(path, entry)) {
      switch (run.disk.Stat(path).kind) {
        case FileKind::File: {
          convert.Add(entry);
          // A member of another file's conversion (a cube map's face) converts that file.
          auto reader = readerOf.find(path);
          std::string readerEntry;
          if (reader != readerOf.end() && inputs.EntryOf(reader->second, readerEntry)) {
            convert.Add(readerEntry);
          }
          break;
        }
        case FileKind::Missing:
          if (known.count(entry) != 0) gone.Add(entry);
          break;
        case FileKind::Folder:
        case FileKind::Special:
          break;
      }
    }
    for (const std::string& source : dependents.DependentsOf(path)) {
      if (inputs.EntryOf(source, entry) && run.disk.Stat(source).kind == FileKind::File) {
        convert.Add(entry);
      }
    }
    return false;
  }

  // A folder that appeared brings its inputs; one that went takes the known ones below it.
  void LookAtFolder(const std::string& folder, EntryList& convert, EntryList& gone) {
    if (run.disk.Stat(folder).kind == FileKind::Folder) {
      for (const std::string& entry : inputs.EntriesIn(folder)) convert.Add(entry);
      return;
    }
    const std::string prefix = AddTrailingSlash(folder);
    for (const std::string& entry : known) {
      const std::string path = inputs.PathOf(entry);
      if (path.compare(0, prefix.size(), prefix) == 0 && run.disk.Stat(path).kind != FileKind::File) {
        gone.Add(entry);
      }
    }
  }

  void LookAtPresets(EntryList& convert) {
    auto presets = std::make_unique<CfgFile>(run.disk);
    if (!presets->Load(presetPath.c_str())) {
      run.log.LogWarning("Failed to read preset configuration %s: the files keep the presets "
                         "read before", plan.presetName.c_str());
      return;
    }
    const PresetState state(run.disk, presets.get(), plan.presetName, run.exeFolder);
    std::string entry;
    for (const std::string& source : dependents.PresetChanged(state)) {
      if (inputs.EntryOf(source, entry) && run.disk.Stat(source).kind == FileKind::File) {
        convert.Add(entry);
      }
    }
    presetFile = std::move(presets);
    run.presets = presetFile.get();
  }

  // True when the process must start again.
  bool Handle(const sys::WatchBatch& batch) {
    EntryList convert;
    EntryList gone;
    presetChanged = false;
    for (const std::string& path : batch.files) {
      if (Look(path, convert, gone)) return true;
    }
    for (const std::string& folder : batch.folders) LookAtFolder(folder, convert, gone);
    if (batch.overflow) {
      Tell("%s", "");
      Tell("%s", "Changes were lost (too many at once): looking at every watched file again");
      const std::vector<std::string> all = inputs.AllEntries();
      const std::unordered_set<std::string> now(all.begin(), all.end());
      for (const std::string& entry : all) convert.Add(entry);
      for (const std::string& entry : known) {
        if (now.count(entry) == 0) gone.Add(entry);
      }
      if (run.disk.Stat(presetPath).kind == FileKind::File) presetChanged = true;
    }
    if (presetChanged) LookAtPresets(convert);
    // Only files a converter takes: the rest (the run's own logs and record among them) would
    // only be passed over again.
    RunInputs files;
    files.sourceFolder = plan.inputs->sourceFolder;
    for (const std::string& entry : convert.Entries()) {
      std::string extension = GetExtension(entry);
      config->GetKeyValue("overwriteextension", extension, ePriorityAny);
      for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (registry.FindConvertor(run.platform, extension.c_str()) != nullptr) {
        files.files.push_back(entry);
      }
    }
    for (const std::string& entry : gone.Entries()) {
      known.erase(entry);
      const std::string source = inputs.PathOf(entry);
      const std::string output = dependents.OutputOf(run.disk.AbsolutePath(source));
      if (clean) continue;  // the pass's record deletes its output and says so
      if (output.empty()) {
        Tell("%s is gone", source.c_str());
      } else {
        Tell("%s is gone; its output %s is kept (/clean deletes it)", source.c_str(),
                    output.c_str());
      }
    }
    if (files.files.empty() && (gone.Empty() || !clean)) return false;
    for (const std::string& entry : files.files) known.insert(entry);
    RunResult passed = pass(files);
    // The size records of every conversion serve only the statistics files: kept without them,
    // a watch would grow by one for every file it converts.
    if (!run.statistics.Enabled()) run.statistics.FileSizes().clear();
    Merge(passed);
    ReadRecord();
    return false;
  }

  // Which file's conversion reads each member, as the passes found it (absolute paths).
  void NoteReaders(const std::vector<std::pair<std::string, std::string>>& members) {
    for (const auto& [member, reader] : members) {
      readerOf[run.disk.AbsolutePath(member)] = run.disk.AbsolutePath(reader);
    }
  }

  // A file's last outcome is the one the watch ends with.
  void Merge(RunResult& passed) {
    NoteReaders(passed.setMembers);
    for (FileReport& file : passed.files) {
      auto [found, added] = reportOf.try_emplace(file.source, result.files.size());
      if (added) {
        result.files.push_back(std::move(file));
      } else {
        result.files[found->second] = std::move(file);
      }
    }
    if (passed.anyConverted) result.anyConverted = true;
    // The report's totals count the outcomes it lists, not the first pass's.
    result.counts = ResultCounts();
    for (const FileReport& file : result.files) ++result.counts.counts[static_cast<int>(file.result)];
  }

  RunContext& run;
  ExtensionManager& registry;
  IConfig* config;
  const WatchPlan& plan;
  const ConvertPass& pass;
  RunResult& result;
  WatchedInputs inputs;
  const bool clean;
  std::unique_ptr<sys::FolderWatch> watcher;
  std::unordered_set<std::string> known;
  std::unordered_set<std::string> watchedFolders;
  std::unordered_map<std::string, size_t> reportOf;
  std::unordered_map<std::string, std::string> readerOf;  // member -> reader
  RecordDependents dependents;
  std::unique_ptr<CfgFile> presetFile;  // read again after the preset file changed
  std::string recordPath;
  std::string presetPath;
  std::string exeFolder;
  std::string settingsPath;
  std::string restartReason;
  bool presetChanged = false;
  bool showStatus = false;
  int quietMs = kQuietMs;
  int longestSettleMs = 2000;
};

}  // namespace

int WatchSeconds(IConfig* config, IRCLog& log) {
  if (!config->HasKey("watch")) return -1;
  std::string text;
  config->GetKeyValue("watch", text, ePriorityAny);
  if (text.empty()) return 0;
  char* end = nullptr;
  const long seconds = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || seconds < 0) {
    log.LogWarning("/watch=%s is not a number of seconds: watching until stopped", text.c_str());
    return 0;
  }
  return seconds > 86400L * 365 ? 86400 * 365 : static_cast<int>(seconds);
}

WatchEnd WatchRun(RunContext& run, ExtensionManager& registry, IConfig* config,
                  const WatchPlan& plan, const ConvertPass& pass, RunResult& result) {
  Watch watch(run, registry, config, plan, pass, result);
  return watch.Run();
}
