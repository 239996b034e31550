#include "processing/FailureReasons.h"

void ReportUnreadableSource(RcLog& log, Disk& disk, const std::string& sourcePath) {
  std::string reason = disk.WhyMissing(sourcePath);
  if (reason.empty()) reason = "not found";
  log.SetCurrentFile(sourcePath);
  if (disk.IsSymbolicLink(sourcePath)) {
    log.LogError("Cannot read %s: it is a symbolic link that leads to no file (%s); it is not "
                 "converted",
                 sourcePath.c_str(), reason.c_str());
  } else {
    log.LogError("Cannot read %s (%s); it is not converted", sourcePath.c_str(), reason.c_str());
  }
}

bool OutputWasWritten(Disk& disk, PluginCallScope& scope, const std::string& outputPath,
                      uint64_t* bytes) {
  const FileStat output = disk.Stat(outputPath);
  if (output.kind == FileKind::File) {
    if (bytes != nullptr) *bytes = output.size;
    return true;
  }
  scope.Report("Process reported success but wrote no " + outputPath +
               "; the file is not converted");
  return false;
}

void ReportOutOfMemory(RcLog& log, const std::string& sourcePath, size_t neededBytes) {
  log.SetCurrentFile(sourcePath);
  if (neededBytes == 0) {
    log.LogError("not enough memory to convert %s", sourcePath.c_str());
    return;
  }
  constexpr size_t kMegabyte = size_t{1} << 20;
  const unsigned long long megabytes = (neededBytes + kMegabyte - 1) / kMegabyte;
  log.LogError("not enough memory to convert %s (needs about %llu MB)", sourcePath.c_str(),
               megabytes);
}
