// Runs rc on POSIX through sh, which sets the working folder, the environment, the streams and
// a time limit.
#ifndef _WIN32

#include <atomic>
#include <cstdlib>

#include "E2eFiles.h"
#include "RcRunner.h"

namespace fs = std::filesystem;

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

RcResult RcRunner::Run(const std::vector<std::string>& args, const fs::path& workDir) const {
  // Names of their own per run, so runs started side by side keep their streams apart.
  static std::atomic<int> runs{0};
  const std::string run = std::to_string(runs++);
  const fs::path outFile = root / (".rc_stdout" + run);
  const fs::path errFile = root / (".rc_stderr" + run);
  // No core files from the crash tests; a hanging run is ended instead of hanging the suite.
  std::string command =
      "cd " + ShellQuote((workDir.empty() ? root : workDir).string()) + " && ulimit -c 0 && ";
  for (const auto& [name, value] : environment) command += name + "=" + ShellQuote(value) + " ";
  command += "timeout -k 5 120 " + ShellQuote((BinDir() / kRcExecutable).string());
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command += " >" + ShellQuote(outFile.string()) + " 2>" + ShellQuote(errFile.string()) +
             " </dev/null";

  const int status = std::system(command.c_str());
  RcResult result;
  result.out = ReadFile(outFile);
  result.err = ReadFile(errFile);
  std::error_code ignored;
  fs::remove(outFile, ignored);
  fs::remove(errFile, ignored);
  // std::system gives sh's wait status; sh exits with rc's status, or 128 + the signal that
  // killed rc (timeout passes a killing signal on the same way).
  const int shellCode = (status >> 8) & 0xff;
  if (status == -1 || (status & 0x7f) != 0) {
    result.signaled = true;
    result.signal = status & 0x7f;
  } else if (shellCode > 128) {
    result.signaled = true;
    result.signal = shellCode - 128;
  } else {
    result.exitCode = shellCode;
  }
  return result;
}

#endif
