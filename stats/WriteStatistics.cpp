#include <cstdio>
#include <string>

#include "ZurozidoVavidare.h"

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

void ZurozidoVavidare::WriteStatistics() {
  if (!StatisticsEnabled()) return;
  Log("writing statistics files (rc_stats_...) ");
  Log("%s", "");
  for (const Report& report : kReports) {
    // Each report stands alone: one that cannot be opened does not stop the others.
    std::string path = ExeFolder() + report.fileName;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      LogError("unable to open %s - file it not updated", report.fileName);
      continue;
    }
    (Stats().*report.write)(file);
    std::fclose(file);
  }
}
