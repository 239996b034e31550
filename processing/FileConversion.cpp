#include "processing/FileConversion.h"

#include "base/AsciiCase.h"
#include "base/PathText.h"
#include "processing/FailureReasons.h"
#include "processing/FileHelpers.h"
#include "processing/Folders.h"
#include "processing/OutputPlacement.h"
#include "processing/SourceChange.h"
#include "system/Clock.h"
#include "system/Console.h"

namespace {

const char kSeparatorLine[] = "-------------------------------------------------------";
static_assert(sizeof(kSeparatorLine) == 56, "the separator line is 55 dashes");

// A file's scope works for the converter of the scope around it.
const std::string kEnclosingConvertor;

bool EndsInSeparator(const std::string& text) { return !text.empty() && IsPathSeparator(text.back()); }

// Makes a conversion its scope's converting one while it lives, also when the converter throws.
class ConvertingScope {
 public:
  ConvertingScope(PluginCallScope& scope, FileConversion* conversion) : scope(scope) {
    scope.converting = conversion;
  }
  ~ConvertingScope() { scope.converting = nullptr; }
  ConvertingScope(const ConvertingScope&) = delete;
  ConvertingScope& operator=(const ConvertingScope&) = delete;

 private:
  PluginCallScope& scope;
};

}  // namespace

FileConversion::FileConversion(RunContext& run, IConfig* runConfig, const std::string& sourcePath,
                               const std::string& targetRoot, const std::string& relativeFolder,
                               ICompiler* compileObject,
                               std::vector<FileSizeRecord>* fileSizeStatistics, FileListMemo& memo)
    : run(run),
      runConfig(runConfig),
      sourcePath(sourcePath),
      targetRoot(targetRoot),
      relativeFolder(relativeFolder),
      compileObject(compileObject),
      fileSizeStatistics(fileSizeStatistics),
      memo(memo),
      localCfgFile(run.disk),
      scope(run.log, kEnclosingConvertor, sourcePath) {
  // The warnings and errors go to the report, and a failure's first error to the tally (which
  // /quiet tells on standard error); a file without any pays for two pointer writes.
  if (run.tally != nullptr) {
    capturing = true;
    if (run.tally->KeepsRecords()) startTime = sys::TickCount();  // only kept records show it
  }
  run.log.BeginFileLines(capturing ? &lines : nullptr);
}

FileConversion::~FileConversion() { run.log.EndFileLines(); }

FileConversion* FileConversion::Converting() {
  PluginCallScope* scope = PluginCallScope::Current();
  return scope != nullptr ? scope->converting : nullptr;
}

void FileConversion::AddDependency(const char* userFile, const char* usedFile) {
  if (recording) recording->AddDependency(usedFile);
  if (userFile != nullptr && usedFile != nullptr && ticket && !ticket->key.empty()) {
    ticket->dependencies.emplace_back(userFile, usedFile);
  }
}

void FileConversion::NamePreset(const char* preset) {
  if (recording) recording->SetPresetName(preset);
}

void FileConversion::AddFigure(const char* name, const char* value) {
  if (run.tally != nullptr && run.tally->KeepsRecords()) report.figures.emplace_back(name, value);
}

void FileConversion::Place(const RunTally::ListPlace& where, uint64_t order, uint64_t runTurn,
                           bool mayDefer) {
  place = where;
  report.order = order;
  turn = {static_cast<uint32_t>(runTurn), static_cast<uint32_t>(order), mayDefer};
}

FileResult FileConversion::Run() {
  if (!LookAtSource() && !ApplyRule() && !NameOutput() && !UpToDate() && !DryRun() &&
      !FromCache()) {
    Convert();
  }
  return report.result;  // a deferred file's stays Failed until it runs again
}

void FileConversion::Finish(FileResult result) {
  if (finished) return;
  finished = true;
  report.result = result;
  if (capturing) {
    run.log.CaptureFileLines(nullptr);
    capturing = false;
  }
  if (run.tally == nullptr) return;
  if (run.tally->KeepsRecords()) {
    report.source = sourcePath;  // only a kept record is told apart by its source
    if (result == FileResult::Converted || result == FileResult::FromCache ||
        result == FileResult::Failed) {
      report.converter = run.tally->Converter();
    }
    report.milliseconds = sys::TickCount() - startTime;
    if (result == FileResult::Failed || result == FileResult::Ignored || report.output.empty()) {
      report.outputBytes = 0;
    } else if (!outputSizeKnown) {
      const FileStat output = run.disk.Stat(report.output);
      if (output.kind == FileKind::File) report.outputBytes = output.size;
    }
    for (RcLog::CapturedLine& line : lines) {
      (line.type == eWarning ? report.warnings : report.errors).push_back(std::move(line.text));
    }
  }
  const uint64_t order = report.order;
  FileReport told = run.tally->KeepsRecords() ? std::move(report) : FileReport();
  told.result = result;
  told.order = order;
  if (result == FileResult::Failed || result == FileResult::Ignored) {
    told.source = sourcePath;
    if (told.errors.empty()) {
      for (RcLog::CapturedLine& line : lines) {
        if (line.type == eError) {
          told.errors.push_back(std::move(line.text));
          break;
        }
      }
    }
  }
  run.tally->Finish(std::move(told), place);
}

// One look at the source serves the existence test and the up-to-date test.
bool FileConversion::LookAtSource() {
  source = run.disk.Stat(sourcePath);
  if (source.kind == FileKind::Missing) {
    ReportUnreadableSource(run.log, run.disk, sourcePath);
    Finish(FileResult::Failed);
    return true;
  }
  if (source.kind == FileKind::Special) {
    // Opening a FIFO would block the run for good.
    run.log.Log("Passing over %s: not a regular file (a FIFO, socket or device)", sourcePath.c_str());
    Finish(FileResult::Failed);
    return true;
  }
  if (run.record != nullptr) {
    recording.emplace();
    observedRunConfig.emplace(runConfig->GetInternalRepresentation(), &*recording);
  }
  return false;
}

void FileConversion::ReadRule(std::string& rule) {
  extension = GetExtension(sourcePath);
  FileListMemo::GetKeyValue(runConfig, "overwriteextension", memo.overwriteExtension, extension);
  extension = ToLower(std::move(extension));
  if (memo.ruleExtension != extension) {
    memo.rule = FileListMemo::Read();
    memo.ruleExtension = extension;
  }
  if (memo.rule.kept) {
    FileListMemo::GetKeyValue(runConfig, nullptr, memo.rule, rule);
  } else {
    FileListMemo::GetKeyValue(runConfig, ("ext_" + extension).c_str(), memo.rule, rule);
  }
}

bool FileConversion::ApplyRule() {
  std::string rule;
  ReadRule(rule);
  if (rule == "ignore") {
    run.log.Log("Ignoring %s", sourcePath.c_str());
    Finish(FileResult::Ignored);
    return true;
  }
  if (rule == "copy") {
    Finish(CopyUnchanged() ? FileResult::Copied : FileResult::Failed);
    return true;
  }
  return false;
}

// The rule "copy": the file goes unchanged into the target folder. A copy onto itself is no copy.
bool FileConversion::CopyUnchanged() {
  const std::string targetFolder = targetRoot + relativeFolder;
  const std::string destination = targetFolder + GetFileName(sourcePath);
  report.output = destination;
  if (destination == sourcePath) return true;
  if (run.dryRun) {
    run.log.LogShown("Would copy %s to %s", sourcePath.c_str(), destination.c_str());
    return true;
  }
  run.log.Log("Copying %s to %s", sourcePath.c_str(), destination.c_str());
  CreateDirectoryPath(run.disk, run.log, targetFolder);
  if (!run.disk.Copy(sourcePath, destination)) {
    run.log.LogError("Copying %s to %s failed", sourcePath.c_str(), destination.c_str());
    return false;
  }
  return true;
}

void FileConversion::FillContext() {
  fileConfig.SetKeyRegistry(&run.keys);
  fileConfig.SetBadCallReporter([this](const char* problem) { scope.Report(problem); });
  // Read through the list's settings until the compile object changes one: no copy per file.
  fileConfig.ReadThrough(runConfig->GetInternalRepresentation());
  fileConfig.SetReadObserver(recording ? &*recording : nullptr);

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
}

bool FileConversion::NameOutput() {
  FillContext();
  ConvertContext& context = memo.context;
  compileObject->NameOutputFile(context);
  if (context.outputFileName.empty()) {
    // The output path would be the output folder itself, which always looks up to date.
    scope.Report("NameOutputFile gave no output file name; the file is not converted");
    Finish(FileResult::Failed);
    return true;
  }
  // Kept in the report (which names the output only once it may be written), not copied there.
  report.output = context.GetOutputPath();
  // Spelt as the output folder is, so both resolve alike.
  const std::string& rootFolder = FileListMemo::RootFolder(run.disk, context.masterFolder,
                                                           targetRoot, memo.rootFolder);
  OutputClaims::Holder overturned;
  switch (CheckOutputPlacement(run, sourcePath, report.output, rootFolder, memo, turn, overturned)) {
    case Placement::Refused:
      report.output.clear();
      Finish(FileResult::Failed);
      return true;
    case Placement::Deferred:
      deferred = true;
      return true;
    case Placement::Placed:
      break;
  }
  if (!overturned.source.empty()) TellOverturned(overturned);
  return false;
}

// A file of a later turn converted into this file's output while this one waited: it is the one
// not converted, as with one thread, and its error stands under its own name.
void FileConversion::TellOverturned(const OutputClaims::Holder& other) {
  const std::string error = sourcePath + " and " + other.source + " would both write " +
                            report.output + "; " + other.source + " is not converted";
  if (capturing) run.log.CaptureFileLines(nullptr);
  run.log.SetCurrentFile(other.source);
  run.log.LogError("%s", error.c_str());
  run.log.SetCurrentFile(sourcePath);
  if (capturing) run.log.CaptureFileLines(&lines);
  if (run.tally != nullptr) run.tally->Overturn(other.order, other.source, error);
  tookOver = true;  // the output there is the other source's: it is never up to date
}

bool FileConversion::UpToDate() {
  const ConvertContext& context = memo.context;
  const std::string& outputPath = report.output;
  const bool refresh = FileListMemo::HasKey(runConfig, "refresh", memo.refresh) || tookOver;
  if (run.record != nullptr &&
      run.record->UpToDate(fileConfig, sourcePath, context, refresh, plan.emplace(), &source)) {
    memo.line.assign("Skipping ").append(sourcePath).append(": File is up to date");
    run.log.LogText(eMessage, memo.line);
    Finish(FileResult::UpToDate);
    return true;
  }
  // With a build record its entry has decided; the timestamps only spare the folder look-up.
  decided = refresh || run.record != nullptr;
  if (!decided) {
    const FileStat output = run.disk.Stat(outputPath);
    outputTime = output.timestamp;
    report.outputBytes = output.kind == FileKind::File ? output.size : 0;
    outputSizeKnown = true;
  }
  // The output folder must exist before the up-to-date test; an existing output proves it
  // does, which spares the folder look-up for every file of a no-op run. A dry run makes none.
  if (outputTime == 0 && !run.dryRun) {
    std::string outputFolder = context.outputFolder;
    if (!context.masterFolder.empty()) {
      outputFolder = AddTrailingSlash(context.masterFolder) + context.outputFolder;
    }
    // A folder that cannot be made is this file's error, under its own header.
    run.log.SetCurrentFile(sourcePath);
    if (!run.outputFolders.Make(run.disk, run.log, outputFolder)) {
      // The converter could only fail on a temporary file's name; the cause is the folder,
      // already named with the system's reason.
      run.log.LogError("%s", "failed to convert file");
      Finish(FileResult::Failed);
      return true;
    }
  }
  if (!decided && source.timestamp < outputTime && MembersOlderThanOutput()) {
    // Composed here rather than formatted: the line of every file of a no-op pass.
    memo.line.assign("Skipping ").append(sourcePath).append(": File is up to date");
    run.log.LogText(eMessage, memo.line);
    Finish(FileResult::UpToDate);
    return true;
  }
  return false;
}

// Without a build record, the sources read with the file count by their times like the file.
bool FileConversion::MembersOlderThanOutput() {
  if (setMembers == nullptr) return true;
  for (const std::string& member : *setMembers) {
    const FileStat stat = run.disk.Stat(member);
    if (stat.kind != FileKind::File) {
      memberReason = member + " missing";
      return false;
    }
    if (stat.timestamp >= outputTime) {
      memberReason = member + " newer than output";
      return false;
    }
  }
  return true;
}

// A dry run (the key "n") says what it would convert and why, and converts nothing.
bool FileConversion::DryRun() {
  if (!run.dryRun) return false;
  const char* why = plan && !plan->reason.empty()          ? plan->reason.c_str()
                    : decided && run.record == nullptr ? "refresh"
                    : outputTime == 0                   ? "output missing"
                    : !memberReason.empty()             ? memberReason.c_str()
                                                        : "source newer than output";
  run.log.LogShown("Would convert %s: %s", sourcePath.c_str(), why);
  Finish(FileResult::Converted);
  return true;
}

bool FileConversion::FromCache() {
  const std::string& outputPath = report.output;
  outputSizeKnown = false;  // a fetch or a conversion writes it anew
  run.log.Log("%s", "");
  run.log.Log("%s", kSeparatorLine);
  run.log.Log("Path='%s'", RemoveTrailingBackslash(relativeFolder).c_str());
  run.log.Log("File='%s'", GetFileName(sourcePath).c_str());

  sys::DebugOutput("Current file: '");
  sys::DebugOutput(sourcePath.c_str());
  sys::DebugOutput("' ... ");
  run.log.SetCurrentFile(sourcePath);
  run.staleTemporaries.DeleteFor(run.disk, outputPath);
  sourceBefore = run.disk.Stat(sourcePath).State();
  inFlight.emplace(run.inFlight, sourcePath, outputPath);
  if (run.cache != nullptr &&
      run.cache->TryFetch(run, fileConfig, memo.context, sourcePath, outputPath, ticket.emplace(),
                          setMembers)) {
    sys::DebugOutput("from cache\n");
    if (run.record != nullptr) {
      run.record->KeepFetched(*plan, *recording, fileConfig, ticket->dependencies,
                              ticket->presetSection);
    }
    Finish(FileResult::FromCache);
    return true;
  }
  return false;
}

void FileConversion::Convert() {
  const std::string& outputPath = report.output;
  const bool ok = [&] {
    const ConvertingScope converting(scope, this);
    const FileRecording::Scope recordingScope(recording ? &*recording : nullptr);
    const ConverterCallScope call(run.log);
    return compileObject->Process(memo.context);
  }();
  // A success whose source changed meanwhile, or that left no output, converted nothing.
  const bool converted =
      ok && !MakeOutputStaleIfSourceChanged(run, sourcePath, sourceBefore, outputPath) &&
      OutputWasWritten(run.disk, scope, outputPath, &report.outputBytes);
  outputSizeKnown = converted;
  if (converted && run.record != nullptr) run.record->Keep(*plan, *recording);
  sys::DebugOutput("processed\n");
  if (!ok) run.log.LogError("%s", "failed to convert file");
  if (converted && run.cache != nullptr) run.cache->Keep(memo.context, *ticket);
  Finish(converted ? FileResult::Converted : FileResult::Failed);
}
