#include "processing/RunLogFiles.h"

#include <cstdio>

#include "base/TaggedName.h"

namespace {

struct Opened {
  FILE* stream = nullptr;
  std::string failure;  // the path and the system's reason when it could not be opened
};

Opened OpenLogFile(Disk& disk, const std::string& folder, const std::string& name) {
  Opened opened;
  opened.stream = disk.OpenStream(folder + name, "wb+");
  if (opened.stream == nullptr) opened.failure = folder + name + ": " + disk.LastFailure();
  return opened;
}

}  // namespace

void OpenRunLogFiles(Disk& disk, RcLog& log, IConfig& config, const std::string& folder,
                     const std::string& tag) {
  Opened main;
  if (!config.HasKey("logfiles")) main = OpenLogFile(disk, folder, TaggedName("rc_log.log", tag));
  Opened warnings = OpenLogFile(disk, folder, TaggedName("rc_log_warnings.log", tag));
  Opened errors = OpenLogFile(disk, folder, TaggedName("rc_log_errors.log", tag));
  log.SetLogFileNames(folder + TaggedName("rc_log.log", tag),
                      folder + TaggedName("rc_log_warnings.log", tag),
                      folder + TaggedName("rc_log_errors.log", tag));
  log.SetLogFiles(main.stream, warnings.stream, errors.stream);
  // A read-only install folder refuses all three for one reason: one line says it.
  for (const std::string* failure : {&main.failure, &warnings.failure, &errors.failure}) {
    if (failure->empty()) continue;
    log.Log("Cannot write the log files beside the program (%s); the run goes on without them.",
            failure->c_str());
    break;
  }
}
