#include "processing/record/RecordRun.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "IRCLog.h"
#include "base/PathText.h"
#include "base/ThreadScratch.h"
#include "processing/record/RecordCheck.h"
#include "system/FileHash.h"

RecordRun::RecordRun(const RecordPlace& place, std::unique_ptr<DiskLock> lock,
                     const std::string& path, const PresetState& presets)
    : disk(place.disk), log(place.log), lock(std::move(lock)), record(place.disk, path),
      presets(presets) {}

RecordRun::~RecordRun() = default;

bool RecordRun::Wanted(IConfig* config) {
  bool on = false;
  config->GetKeyValue("record", on, ePriorityAny);
  return on;
}

std::string RecordRun::LockName(const std::string& tag) {
  return BuildRecord::kBaseName + tag + ".lock";
}

std::unique_ptr<RecordRun> RecordRun::Open(const RecordPlace& place, IConfig* config,
                                           bool& failed) {
  failed = false;
  IRCLog& log = place.log;
  Disk& disk = place.disk;
  const std::string& targetRoot = place.targetRoot;
  if (!Wanted(config)) {
    if (config->HasKey("clean")) {
      log.LogWarning("/clean lists outputs from the build record, which is off (record=1 "
                     "turns it on); nothing cleaned");
    }
    return nullptr;
  }
  // Shards of a farm convert disjoint files into one target root at once: each keeps its own
  // record (and lock), so they neither wait for nor overwrite each other.
  const std::string& tag = place.tag;
  const std::string lockPath = targetRoot + LockName(tag);
  LockRefusal refusal = LockRefusal::None;
  std::unique_ptr<DiskLock> lock = disk.TryLock(lockPath, refusal);
  if (lock == nullptr && refusal != LockRefusal::Held) {
    log.LogError("The build record of %s cannot be used: its lock file %s cannot be made: %s",
                 targetRoot.c_str(), lockPath.c_str(), disk.LastFailure().c_str());
    failed = true;
    return nullptr;
  }
  if (lock == nullptr) {
    log.LogError("The build record of %s is in use by another rc process (lock file %s): "
                 "run one rc at a time per target root",
                 targetRoot.c_str(), lockPath.c_str());
    failed = true;
    return nullptr;
  }
  std::string presetName;
  config->GetKeyValue("presetcfg", presetName, ePriorityAny);
  const PresetState presets(disk, place.presets, presetName, place.exeFolder);
  const std::string path = targetRoot + BuildRecord::kBaseName + tag + ".bin";
  std::unique_ptr<RecordRun> opened(new RecordRun(place, std::move(lock), path, presets));
  opened->explain = config->HasKey("explain");
  opened->readOnly = config->HasKey("n");
  opened->currentFolder = disk.CurrentFolder();
  if (!opened->record.Load()) {
    log.LogWarning("The build record %s has a damaged end that could not be cut off",
                   path.c_str());
  }
  if (opened->record.DroppedBytes() > 0) {
    log.Log("Build record %s: a damaged end (%llu bytes) was dropped; its files convert again",
                path.c_str(), static_cast<unsigned long long>(opened->record.DroppedBytes()));
  }
  return opened;
}

std::string RecordRun::Absolute(const std::string& path) const {
  std::string absolute;
  Absolute(path, absolute);
  return absolute;
}

void RecordRun::Absolute(const std::string& path, std::string& absolute) const {
  // A plain relative path ("a/b.png": no ".", "..", doubled or back separators) needs no
  // clean-up: joined to the current folder it is absolute, without the general path's cost.
  // One pass over the bytes: this runs twice for every file.
  bool plain = !currentFolder.empty() && currentFolder.front() == '/' && !path.empty() &&
               path.front() != '/' && path.front() != '.';
  for (size_t i = 0; plain && i < path.size(); ++i) {
    const char c = path[i];
    plain = c != '\\' && !(i > 0 && path[i - 1] == '/' && (c == '.' || c == '/'));
  }
  if (plain) {
    absolute.assign(currentFolder).append(1, '/').append(path);
  } else {
    absolute = disk.AbsolutePath(path);
  }
}

void RecordRun::SetConverter(const ConverterIdentity& identity) {
  // Between the converters' groups: no worker asks meanwhile.
  converter = identity;
  for (std::atomic<const Verdict*>& latest : latestVerdicts) latest.store(nullptr);
  sharedVerdicts.clear();
  verdicts.clear();
}

const std::string& RecordRun::SharedPartVerdict(const RecordCheckInputs& now,
                                                uint64_t sharedHash) {
  std::atomic<const Verdict*>& latest = latestVerdicts[sharedHash & 15];
  const Verdict* known = latest.load(std::memory_order_acquire);
  if (known != nullptr && known->sharedHash == sharedHash) return known->why;
  std::lock_guard<std::mutex> lock(verdictMutex);
  auto found = sharedVerdicts.find(sharedHash);
  if (found == sharedVerdicts.end()) {
    RecordEntry shared;
    verdicts.push_back(Verdict{sharedHash, record.FindShared(sharedHash, shared)
                                               ? WhySharedPartDiffers(now, shared)
                                               : std::string("not in the record")});
    found = sharedVerdicts.emplace(sharedHash, &verdicts.back()).first;
  }
  latest.store(found->second, std::memory_order_release);
  return found->second->why;
}

bool RecordRun::UpToDate(const Config& fileConfig, const std::string& sourcePath,
                         const ConvertContext& context, bool refresh, Plan& plan,
                         const FileStat* sourceStat) {
  plan.outputFile = context.GetOutputPath();
  const std::string& outputFile = plan.outputFile;
  // The thread's own texts and entry, their room kept from file to file: a no-op pass makes no
  // allocation for them.
  struct Scratch {
    std::string output;
    std::string source;
    RecordEntry entry;
    RecordIndex::Hint hint;  // where in the record's index this thread's last entry was
  };
  Scratch& scratch = ThreadScratch<Scratch>();
  Absolute(outputFile, scratch.output);
  Absolute(sourcePath, scratch.source);
  const std::string& source = scratch.source;
  RecordEntry& entry = scratch.entry;
  std::string reason = "refresh";
  uint64_t sharedHash = 0;
  if (!refresh) {
    // Most files of a run are unchanged: their entry is compared where it lies, nothing copied.
    // Anything else (a file that differs, dependencies to look at) takes the whole check.
    BuildRecord::OwnView own;
    const bool found = record.FindOwnView(scratch.output, own, scratch.hint);
    const FileStat output = found ? disk.Stat(outputFile) : FileStat();
    FileStat sourceLook;
    if (found && sourceStat == nullptr) {
      sourceLook = disk.Stat(sourcePath);
      sourceStat = &sourceLook;
    }
    if (found && own.dependencies == 0) {
      const FileFacts outputFacts = output.Facts();
      const FileFacts sourceFacts = sourceStat->Facts();
      if (outputFacts.exists && outputFacts.size == own.output.size &&
          outputFacts.modified == own.output.modified && sourceFacts.exists &&
          sourceFacts.size == own.source.size && sourceFacts.modified == own.source.modified &&
          record.StoredPathIs(own.source.storedPath, source)) {
        const RecordCheckInputs now{disk,   fileConfig, converter,  presets,
                                    source, sourcePath, outputFile, sourceStat};
        if (SharedPartVerdict(now, own.sharedHash).empty()) return true;
      }
    }
    if (!found || !record.FindOwn(scratch.output, entry, sharedHash)) {
      reason = "not in the record";
    } else {
      const RecordCheckInputs now{disk,   fileConfig, converter,  presets,    source,
                                  sourcePath, outputFile, sourceStat, &output};
      bool touched = false;
      reason = WhyFilesDiffer(now, entry, touched);
      if (reason != "output missing") {
        const std::string& shared = SharedPartVerdict(now, sharedHash);
        if (!shared.empty()) reason = shared;
      }
      if (reason.empty()) {
        // Touched but unchanged files: their new times spare the hashing next time.
        if (touched && !readOnly && record.FindShared(sharedHash, entry)) record.Append(entry);
        return true;
      }
    }
  }
  plan.reason = reason;
  if (explain && !readOnly) log.Log("Converting %s: %s", sourcePath.c_str(), reason.c_str());
  plan.outputPath = scratch.output;
  // Taken before the conversion, so a source changed while it runs converts again next time.
  bool exists = false;
  plan.source = DescribeFile(disk, sourcePath, exists);
  plan.source.path = source;
  return false;
}

void RecordRun::KeepFetched(const Plan& plan, FileRecording& recording, const Config& fileConfig,
                            const std::vector<std::pair<std::string, std::string>>& dependencies,
                            const std::string& presetName) {
  for (const auto& [user, used] : dependencies) recording.AddDependency(used.c_str());
  recording.SetPresetName(presetName.c_str());
  Keep(plan, recording, &fileConfig);
}

void RecordRun::Keep(const Plan& plan, FileRecording& recording) { Keep(plan, recording, nullptr); }

void RecordRun::Keep(const Plan& plan, FileRecording& recording, const Config* allSettings) {
  RecordEntry entry;
  bool exists = false;
  entry.output = DescribeFile(disk, plan.outputFile, exists);
  entry.output.path = plan.outputPath;
  if (!exists) return;  // nothing to keep: the next run converts it again
  entry.source = plan.source;
  entry.converter = converter;
  entry.keys = recording.TakeKeys();
  if (allSettings != nullptr) {
    entry.keys.push_back(AllSettingsKey(*allSettings));
    // Whatever picks the preset may have decided the fetched output.
    entry.presetUsed = true;
  }
  std::unordered_set<std::string> seen = {entry.source.path, entry.output.path};
  for (const std::string& used : recording.TakeDependencies()) {
    if (presets.IsPresetFile(used)) {
      entry.presetUsed = true;
      continue;
    }
    std::string path = Absolute(used);
    if (!seen.insert(path).second) continue;
    entry.dependencies.push_back(DescribeFile(disk, path, exists));
  }
  if (entry.presetUsed) {
    entry.presetName = recording.PresetName();
    presets.SectionText(entry.presetName, entry.presetSection);
    entry.presetChoiceHash = presets.ChoiceHash();
  }
  if (!record.Append(entry) && !writeWarned) {
    writeWarned = true;
    log.LogWarning("The build record could not be written; converted files are not recorded");
  }
}

std::string RecordRun::WhyNotDelete(const FileSnapshot& output) {
  // Only what this target root made: a record copied from elsewhere, or forged, may name any
  // file, and "../" would climb out of the root.
  const std::string& root = record.Root();
  bool below = output.path.size() > root.size() && output.path.compare(0, root.size(), root) == 0;
  for (size_t start = root.size(); below && start <= output.path.size();) {
    size_t end = start;
    while (end < output.path.size() && !IsPathSeparator(output.path[end])) ++end;
    const std::string_view part(output.path.data() + start, end - start);
    below = !part.empty() && part != "." && part != "..";
    start = end + 1;
  }
  if (!below) return "it is not below the target root " + root;
  const FileStat stat = disk.Stat(output.path);
  if (stat.kind == FileKind::Missing) return {};
  if (stat.kind != FileKind::File) return "it is not a regular file";
  // The content as the record has it, read in full: a file edited since, whatever its time
  // says, is somebody's work.
  uint64_t hash = 0;
  if (stat.size != output.size ||
      !HashFile(disk, output.path, hash) || hash != output.hash) {
    return "its content is no longer what rc wrote";
  }
  return {};
}

void RecordRun::Clean(bool listOnly) {
  std::vector<RecordEntry> entries = record.Entries();
  std::sort(entries.begin(), entries.end(), [](const RecordEntry& a, const RecordEntry& b) {
    return a.output.path < b.output.path;
  });
  for (const RecordEntry& entry : entries) {
    // An output of a member of another file's conversion, made when it was converted alone,
    // goes like one whose source is gone: the other file's output holds it now.
    auto reader = readerOf.find(entry.source.path);
    std::string why;
    if (reader != readerOf.end()) {
      why = "its source " + entry.source.path + " is read by the conversion of " + reader->second;
    } else if (disk.Stat(entry.source.path).Facts().exists) {
      continue;
    } else {
      why = "its source " + entry.source.path + " is gone";
    }
    const std::string kept = WhyNotDelete(entry.output);
    if (!kept.empty()) {
      log.Log("Keeping %s, although %s: %s", entry.output.path.c_str(), why.c_str(), kept.c_str());
      // The record forgets it, so the next /clean does not say it again.
      if (!listOnly) record.Remove(entry.output.path);
      continue;
    }
    if (listOnly) {
      log.Log("Would delete %s: %s", entry.output.path.c_str(), why.c_str());
      continue;
    }
    log.Log("Deleting %s: %s", entry.output.path.c_str(), why.c_str());
    if (disk.Stat(entry.output.path).Facts().exists && !disk.Delete(entry.output.path)) {
      log.LogError("Deleting %s failed", entry.output.path.c_str());
      continue;
    }
    record.Remove(entry.output.path);
  }
}

void RecordRun::NoteMember(const std::string& memberPath, const std::string& readerPath) {
  readerOf[Absolute(memberPath)] = Absolute(readerPath);
}

void RecordRun::Close(IConfig* config) {
  if (config->HasKey("clean")) Clean(readOnly);
  if (!readOnly && record.WantsCompaction() && !record.Compact()) {
    log.LogWarning("The build record could not be compacted");
  }
}
