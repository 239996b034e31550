#include "base/BadCallReport.h"

#include <atomic>

namespace {

std::atomic<BadCallReporter> reporterInUse{nullptr};

}  // namespace

void SetBadCallReporter(BadCallReporter reporter) { reporterInUse.store(reporter); }

BadCallReporter CurrentBadCallReporter() { return reporterInUse.load(); }

void ReportBadCall(const char* problem) {
  if (BadCallReporter reporter = reporterInUse.load()) reporter(problem);
}
