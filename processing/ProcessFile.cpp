// What happens to one input file: the per-extension rule, the up-to-date test, the conversion.
#include "processing/ProcessFile.h"

#include <optional>
#include <string>

#include "base/AsciiCase.h"
#include "base/PathText.h"
#include "config/CfgFile.h"
#include "config/Config.h"
#include "processing/FailureReasons.h"
#include "processing/FileHelpers.h"
#include "processing/FileListMemo.h"
#include "processing/record/FileRecording.h"
#include "processing/Folders.h"
#include "processing/OutputPlacement.h"
#include "processing/PluginCallScope.h"
#include "processing/SourceChange.h"
#include "processing/record/RecordRun.h"
#include "processing/RunCache.h"
#include "system/Console.h"

namespace {

const char kSeparatorLine[] = "-------------------------------------------------------";
static_assert(sizeof(kSeparatorLine) == 56, "the separator line is 55 dashes");

bool EndsInSeparator(const std::string& text) { return !text.empty() && IsPathSeparator(text.back()); }

// The rule "copy": the file goes unchanged into the target folder. A copy onto itself is no copy.
bool CopyUnchanged(RunContext& run, const std::string& sourcePath, const std::string& targetFolder,
                   FileReport& record) {
  const std::string destination = targetFolder + GetFileName(sourcePath);
  record.output = destination;
  if (destination == sourcePath) return true;
  run.log.Log("Copying %s to %s", sourcePath.c_str(), destination.c_str());
  CreateDirectoryPath(run.disk, run.log, targetFolder);
  if (!run.disk.Copy(sourcePath, destination)) {
    run.log.LogError("Copying %s to %s failed", sourcePath.c_str(), destination.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool ProcessFile(RunContext& run, IConfig* runConfig, const std::string& sourcePath,
                 const std::string& targetRoot, const std::string& relativeFolder,
                 ICompiler* compileObject, std::vector<FileSizeRecord>* fileSizeStatistics,
                 FileReport* record, FileListMemo* listMemo) {
  std::optional<FileListMemo> ownMemo;
  if (listMemo == nullptr) listMemo = &ownMemo.emplace();
  FileListMemo& memo = *listMemo;
  FileReport unused;
  FileReport& report = record != nullptr ? *record : unused;
  report.result = FileResult::Failed;
  // One look at the source serves the existence test and the up-to-date test below.
  const FileStat source = run.disk.Stat(sourcePath);
  if (source.kind == FileKind::Missing) {
    ReportUnreadableSource(run.log, run.disk, sourcePath);
    return false;
  }
  if (source.kind == FileKind::Special) {
    // Opening a FIFO would block the run for good.
    run.log.Log("Passing over %s: not a regular file (a FIFO, socket or device)", sourcePath.c_str());
    return false;
  }
  // With a build record, every settings read of this file is kept from here on.
  std::optional<FileRecording> recording;
  if (run.record != nullptr) recording.emplace();
  FileRecording* observer = recording ? &*recording : nullptr;
  ObservedConfig observedRunConfig(observer ? runConfig->GetInternalRepresentation() : nullptr,
                                   observer);

  std::string extension = GetExtension(sourcePath);
  FileListMemo::GetKeyValue(runConfig, "overwriteextension", memo.overwriteExtension, extension);
  extension = ToLower(extension);

  std::string rule;
  if (memo.ruleExtension != extension) {
    memo.rule = FileListMemo::Read();
    memo.ruleExtension = extension;
  }
  if (memo.rule.kept) {
    FileListMemo::GetKeyValue(runConfig, nullptr, memo.rule, rule);
  } else {
    FileListMemo::GetKeyValue(runConfig, ("ext_" + extension).c_str(), memo.rule, rule);
  }
  if (rule == "ignore") {
    run.log.Log("Ignoring %s", sourcePath.c_str());
    ++run.ignoredFiles;
    report.result = FileResult::Ignored;
    return false;
  }
  if (rule == "copy") {
    const bool copied = CopyUnchanged(run, sourcePath, targetRoot + relativeFolder, report);
    if (copied) report.result = FileResult::Copied;
    return copied;
  }

  // Private to this file, so the compile object may change them freely; destroyed on every way
  // out, an exception from the compile object included.
  CfgFile localCfgFile(run.disk);
  PluginCallScope scope(run.log, "", sourcePath);
  Config fileConfig;
  fileConfig.SetKeyRegistry(&run.keys);
  fileConfig.SetBadCallReporter([&scope](const char* problem) { scope.Report(problem); });
  // Read through the list's settings until the compile object changes one: no copy per file.
  fileConfig.ReadThrough(runConfig->GetInternalRepresentation());
  fileConfig.SetReadObserver(observer);

  // The list's record, reset for this file: its texts keep their room from file to file.
  ConvertContext& context = memo.context;
  context = ConvertContext();
  context.config = &fileConfig;
  context.platform = run.platform;
  context.platformName = run.platformName;
  context.zurozidoVavidare = &run.host;
  context.sourceFileName = GetFileName(sourcePath);
  context.effectiveFileName = context.sourceFileName;
  context.threadCount = run.threadCount;
  context.fileSizeStatistics = fileSizeStatistics;
  FileListMemo::GetKeyValue(runConfig, "overwritefilename", memo.overwriteFileName,
                            context.effectiveFileName);
  context.extension = extension;
  FileListMemo::GetKeyValue(runConfig, "MasterFolder", memo.masterFolder, context.masterFolder);
  if (!context.masterFolder.empty() && !EndsInSeparator(context.masterFolder)) {
    context.masterFolder += kNativeSeparator;
  }
  context.relativeFolder = relativeFolder;
  context.localCfgFile = &localCfgFile;
  context.presetCfgFile = run.presets;
  context.quiet = run.log.IsQuiet();
  context.log = &run.log;
  context.sourceFolder = FileListMemo::RelativeFolderOf(run.disk, sourcePath, memo.sourceFolder);
  context.outputFolder =
      FileListMemo::RelativeOutputFolder(run.disk, targetRoot, relativeFolder, memo.outputFolder);

  compileObject->NameOutputFile(context);
  if (context.outputFileName.empty()) {
    // The output path would be the output folder itself, which always looks up to date.
    scope.Report("NameOutputFile gave no output file name; the file is not converted");
    return false;
  }
  // Kept in the report (which names the output only once it may be written), not copied there.
  report.output = context.GetOutputPath();
  const std::string& outputPath = report.output;
  // Spelt as the output folder is, so both resolve alike.
  const std::string& rootFolder = FileListMemo::RootFolder(run.disk, context.masterFolder,
                                                           targetRoot, memo.rootFolder);
  if (!CheckOutputPlacement(run, sourcePath, outputPath, rootFolder, memo)) {
    report.output.clear();
    return false;
  }

  const bool refresh = FileListMemo::HasKey(runConfig, "refresh", memo.refresh);
  RecordRun::Plan plan;
  if (run.record != nullptr &&
      run.record->UpToDate(fileConfig, sourcePath, context, refresh, plan)) {
    run.log.Log("Skipping %s: File is up to date", sourcePath.c_str());
    return true;
  }
  // With a build record its entry has decided; the timestamps only spare the folder look-up.
  const bool decided = refresh || run.record != nullptr;
  const uint32_t outputTime = decided ? 0 : run.disk.Timestamp(outputPath);
  // The output folder must exist before the up-to-date test; an existing output proves it
  // does, which spares the folder look-up for every file of a no-op run.
  if (outputTime == 0) {
    std::string outputFolder = context.outputFolder;
    if (!context.masterFolder.empty()) {
      outputFolder = AddTrailingSlash(context.masterFolder) + context.outputFolder;
    }
    // A folder that cannot be made is this file's error, under its own header.
    run.log.SetCurrentFile(sourcePath);
    if (!CreateDirectoryPath(run.disk, run.log, outputFolder)) {
      // The converter could only fail on a temporary file's name; the cause is the folder,
      // already named with the system's reason.
      run.log.LogError("%s", "failed to convert file");
      return false;
    }
  }

  if (!decided && source.timestamp < outputTime) {
    // Composed here rather than formatted: the line of every file of a no-op pass.
    memo.line.assign("Skipping ").append(sourcePath).append(": File is up to date");
    run.log.LogText(eMessage, memo.line);
    report.result = FileResult::UpToDate;
    return true;
  }

  run.log.Log("%s", "");
  run.log.Log("%s", kSeparatorLine);
  run.log.Log("Path='%s'", RemoveTrailingBackslash(relativeFolder).c_str());
  run.log.Log("File='%s'", GetFileName(sourcePath).c_str());

  sys::DebugOutput("Current file: '");
  sys::DebugOutput(sourcePath.c_str());
  sys::DebugOutput("' ... ");
  run.log.SetCurrentFile(sourcePath);
  run.staleTemporaries.DeleteFor(run.disk, outputPath);
  const FileState sourceBefore = run.disk.State(sourcePath);
  const FileInFlight inFlight(run.inFlight, sourcePath, outputPath);
  CacheTicket ticket;
  if (run.cache != nullptr &&
      run.cache->TryFetch(run, fileConfig, context, sourcePath, outputPath, ticket)) {
    sys::DebugOutput("from cache\n");
    // Its outputs are what converting would have written: the report says converted.
    report.result = FileResult::Converted;
    return true;
  }
  const bool ok = [&] {
    const DependencyCapture capture(ticket);
    const FileRecording::Scope converting(observer);
    const ConverterCallScope call(run.log);
    return compileObject->Process(context);
  }();
  // A success whose source changed meanwhile, or that left no output, converted nothing.
  const bool converted =
      ok && !MakeOutputStaleIfSourceChanged(run, sourcePath, sourceBefore, outputPath) &&
      OutputWasWritten(run.disk, scope, outputPath);
  if (converted && run.record != nullptr) run.record->Keep(plan, *recording);
  sys::DebugOutput("processed\n");
  if (!ok) run.log.LogError("%s", "failed to convert file");
  if (converted && run.cache != nullptr) run.cache->Keep(context, ticket);
  if (converted) report.result = FileResult::Converted;
  return converted;
}
