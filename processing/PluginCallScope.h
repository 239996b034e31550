// Which converter and which file the calling thread is working for, so that a faulty call a
// converter makes into the host (a null text, no output name) becomes one error naming both,
// while the run goes on; a crash on the thread names both in its report. A scope is the
// thread's work (system/ThreadWork.h): a file's scope is how the host's per-file services reach
// the file's conversion, and where the log keeps its part of the file.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "IRCLog.h"
#include "system/ThreadWork.h"

class FileConversion;

class PluginCallScope : public sys::ThreadWork {
 public:
  /// From now on (until destroyed) the calling thread works for `convertor` on `file`. An empty
  /// `convertor` keeps the enclosing scope's; an empty `file` means no file (Init, DeInit).
  /// `file` must outlive the scope (a scope is made per file: its text is not copied).
  PluginCallScope(IRCLog& log, const std::string& convertor, std::string_view file);
  ~PluginCallScope() override;
  PluginCallScope(const PluginCallScope&) = delete;
  PluginCallScope& operator=(const PluginCallScope&) = delete;

  /// The innermost scope of the calling thread; null outside every scope (or when the thread's
  /// innermost work is no scope).
  static PluginCallScope* Current();
  /// The conversion whose converter's Process runs in this scope (null: none), set by the
  /// conversion around the call.
  FileConversion* converting = nullptr;

  /// Logs "<convertor>: <problem> (<file>)" as an error, once per problem text and scope.
  void Report(const std::string& problem);
  /// True once anything was reported in this scope.
  bool AnyReported() const { return !reported.empty(); }
  /// The converter's name and the file (empty: none).
  const char* Convertor() const { return worker; }
  std::string_view File() const {
    return fileLength == 0 ? std::string_view() : std::string_view(file, fileLength);
  }

 private:
  IRCLog& log;
  std::string ownConvertor;  // the name given, when one was; `worker` is it or the enclosing's
  std::set<std::string> reported;
};

/// Reports a faulty call through the calling thread's scope; outside every scope, as one error
/// of `log` naming no converter.
void ReportBadPluginCall(IRCLog& log, const std::string& problem);

/// From now on the faulty calls that the layers below report (ReportBadCall) go through
/// ReportBadPluginCall with `log`, until UninstallBadCallReports with the same log.
void InstallBadCallReports(IRCLog& log);
void UninstallBadCallReports(IRCLog& log);
