#include "stats/StatisticsReports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/TaggedName.h"

namespace {

using ReportWriter = void (Statistics::*)(FILE*) const;

struct Report {
  const char* fileName;
  ReportWriter write;
};

const Report kReports[] = {
    {"rc_stats_filedependencies.log", &Statistics::WriteDependencyReport},
    {"rc_stats_presetusage.log", &Statistics::WritePresetReport},
    {"rc_stats_filesizes_xls.log", &Statistics::WriteFileSizeTable},
};

}  // namespace

void WriteStatisticsFiles(const Statistics& statistics, IRCLog& log, Disk& disk,
                          const std::string& folder, const std::string& tag) {
  if (!statistics.Enabled()) return;
  log.Log("writing statistics files (rc_stats_...) ");
  log.Log("%s", "");
  for (const Report& report : kReports) {
    FILE* file = disk.OpenStream(folder + TaggedName(report.fileName, tag), "wb");
    if (file == nullptr) {
      log.LogError("unable to open %s - file it not updated", report.fileName);
      continue;
    }
    (statistics.*report.write)(file);
    // A full disk shows only as a failed write or close: a report cut short is said to be one.
    errno = 0;
    const bool written = std::fflush(file) == 0 && !std::ferror(file);
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
      const int error = !written ? writeError : errno;
      log.LogError("writing %s failed (%s)", (folder + report.fileName).c_str(),
                   error != 0 ? std::strerror(error) : "write error");
    }
  }
}
