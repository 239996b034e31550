#include "processing/RunLogFiles.h"

#include <cstdio>

namespace {

struct Opened {
  FILE* stream = nullptr;
  std::string failure;  // the path and the system's reason when it could not be opened
};

Opened OpenLogFile(Disk& disk, const std::string& folder, const char* name) {
  Opened opened;
  opened.stream = disk.OpenStream(folder + name, "wb+");
  if (opened.stream == nullptr) opened.failure = folder + name + ": " + disk.LastFailure();
  return opened;
}

}  // namespace

void OpenRunLogFiles(Disk& disk, RcLog& log, IConfig& config, const std::string& folder) {
  Opened main;
  if (!config.HasKey("logfiles")) main = OpenLogFile(disk, folder, "rc_log.log");
  Opened warnings = OpenLogFile(disk, folder, "rc_log_warnings.log");
  Opened errors = OpenLogFile(disk, folder, "rc_log_errors.log");
  log.SetLogFileNames(folder + "rc_log.log", folder + "rc_log_warnings.log",
                      folder + "rc_log_errors.log");
  log.SetLogFiles(main.stream, warnings.stream, errors.stream);
  // A read-only install folder refuses all three for one reason: one line says it.
  for (const std::string* failure : {&main.failure, &warnings.failure, &errors.failure}) {
    if (failure->empty()) continue;
    log.Log("Cannot write the log files beside the program (%s); the run goes on without them.",
            failure->c_str());
    break;
  }
}
