#include "processing/PluginCallScope.h"

#include <atomic>

#include "base/BadCallReport.h"

namespace {

thread_local PluginCallScope* currentScope = nullptr;

std::atomic<IRCLog*> reportingLog{nullptr};

void ReportThroughScope(const char* problem) {
  if (IRCLog* log = reportingLog.load()) ReportBadPluginCall(*log, problem);
}

}  // namespace

PluginCallScope::PluginCallScope(IRCLog& log, const std::string& convertor, std::string_view file)
    : log(log), ownConvertor(convertor), convertor(&ownConvertor), file(file),
      enclosing(currentScope) {
  if (ownConvertor.empty() && enclosing != nullptr) this->convertor = enclosing->convertor;
  if (this->convertor->empty()) {
    ownConvertor = "convertor";
    this->convertor = &ownConvertor;
  }
  currentScope = this;
  work.worker = this->convertor->c_str();
  work.file = file.empty() ? nullptr : file.data();
  work.fileLength = file.size();
  enclosingWork = crash::SetThreadWork(&work);
}

PluginCallScope::~PluginCallScope() {
  crash::SetThreadWork(enclosingWork);
  currentScope = enclosing;
}

PluginCallScope* PluginCallScope::Current() { return currentScope; }

void PluginCallScope::Report(const std::string& problem) {
  if (!reported.insert(problem).second) return;
  if (file.empty()) {
    log.LogError("%s: %s", convertor->c_str(), problem.c_str());
  } else {
    log.LogError("%s: %s (%.*s)", convertor->c_str(), problem.c_str(),
                 static_cast<int>(file.size()), file.data());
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
