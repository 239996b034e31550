#include "processing/PluginCallScope.h"

namespace {

thread_local PluginCallScope* currentScope = nullptr;

}  // namespace

PluginCallScope::PluginCallScope(IRCLog& log, const std::string& convertor,
                                 const std::string& file)
    : log(log), convertor(convertor), file(file), enclosing(currentScope) {
  if (this->convertor.empty() && enclosing != nullptr) this->convertor = enclosing->convertor;
  if (this->convertor.empty()) this->convertor = "convertor";
  currentScope = this;
}

PluginCallScope::~PluginCallScope() { currentScope = enclosing; }

PluginCallScope* PluginCallScope::Current() { return currentScope; }

void PluginCallScope::Report(const std::string& problem) {
  if (!reported.insert(problem).second) return;
  if (file.empty()) {
    log.LogError("%s: %s", convertor.c_str(), problem.c_str());
  } else {
    log.LogError("%s: %s (%s)", convertor.c_str(), problem.c_str(), file.c_str());
  }
}

void ReportBadPluginCall(IRCLog& log, const std::string& problem) {
  if (PluginCallScope* scope = PluginCallScope::Current()) {
    scope->Report(problem);
  } else {
    log.LogError("a convertor: %s", problem.c_str());
  }
}
