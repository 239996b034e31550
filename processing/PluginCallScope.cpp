#include "processing/PluginCallScope.h"

#include <atomic>

#include "base/BadCallReport.h"

namespace {

std::atomic<IRCLog*> reportingLog{nullptr};

void ReportThroughScope(const char* problem) {
  if (IRCLog* log = reportingLog.load()) ReportBadPluginCall(*log, problem);
}

}  // namespace

PluginCallScope::PluginCallScope(IRCLog& log, const std::string& convertor,
                                 std::string_view fileName)
    : log(log), ownConvertor(convertor) {
  const sys::ThreadWork* outer = sys::CurrentThreadWork();
  worker = ownConvertor.c_str();
  if (ownConvertor.empty() && outer != nullptr && outer->worker != nullptr) worker = outer->worker;
  if (worker[0] == '\0') {
    ownConvertor = "convertor";
    worker = ownConvertor.c_str();
  }
  file = fileName.empty() ? nullptr : fileName.data();
  fileLength = fileName.size();
  sys::BeginWork(*this);
}

PluginCallScope::~PluginCallScope() { sys::EndWork(*this); }

PluginCallScope* PluginCallScope::Current() {
  return dynamic_cast<PluginCallScope*>(sys::CurrentThreadWork());
}

void PluginCallScope::Report(const std::string& problem) {
  if (!reported.insert(problem).second) return;
  if (fileLength == 0) {
    log.LogError("%s: %s", worker, problem.c_str());
  } else {
    log.LogError("%s: %s (%.*s)", worker, problem.c_str(),
                 static_cast<int>(fileLength), file);
  }
}

void ReportBadPluginCall(IRCLog& log, const std::string& problem) {
  if (PluginCallScope* scope = PluginCallScope::Current()) {
    scope->Report(problem);
  } else {
    log.LogError("a convertor: %s", problem.c_str());
  }
}

void InstallBadCallReports(IRCLog& log) {
  reportingLog.store(&log);
  SetBadCallReporter(ReportThroughScope);
}

void UninstallBadCallReports(IRCLog& log) {
  IRCLog* expected = &log;
  if (reportingLog.compare_exchange_strong(expected, nullptr)) SetBadCallReporter(nullptr);
}
