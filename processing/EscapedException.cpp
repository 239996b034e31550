#include "processing/EscapedException.h"

#include <atomic>
#include <exception>
#include <string>

#include "processing/PluginCallScope.h"
#include "system/CrashContext.h"

namespace {

std::atomic<RcLog*> reportingLog{nullptr};
std::terminate_handler previousHandler = nullptr;

std::string ExceptionText(std::exception_ptr exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an exception of no standard type";
  }
}

[[noreturn]] void OnTerminate() {
  RcLog* log = reportingLog.load();
  if (std::exception_ptr exception = std::current_exception(); exception && log != nullptr) {
    const std::string text = ExceptionText(exception);
    crash::NoteCause(("exception: " + text).c_str());
    if (const PluginCallScope* scope = PluginCallScope::Current()) {
      const std::string_view file = scope->File();
      if (file.empty()) {
        log->LogError("%s: an exception escaped the convertor (%s); the run ends",
                      scope->Convertor(), text.c_str());
      } else {
        log->LogError("%s: an exception escaped the convertor while converting %.*s (%s); the "
                      "run ends",
                      scope->Convertor(), static_cast<int>(file.size()), file.data(),
                      text.c_str());
      }
      // A worker's lines of the file wait for its end, which never comes: out with them now.
      log->EndFileLines();
      log->Flush();
    }
  }
  if (previousHandler != nullptr) previousHandler();
  std::abort();
}

}  // namespace

void InstallEscapedExceptionReport(RcLog& log) {
  reportingLog.store(&log);
  std::terminate_handler previous = std::set_terminate(OnTerminate);
  if (previous != OnTerminate) previousHandler = previous;
}

void UninstallEscapedExceptionReport(RcLog& log) {
  RcLog* expected = &log;
  reportingLog.compare_exchange_strong(expected, nullptr);
}
