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

namespace {

// The status of a finished rc, from the wait status std::system gives for sh: sh exits with
// rc's status, or 128 + the signal that killed rc (timeout passes a killing signal on the same
// way).
void SetStatus(int status, RcResult& result) {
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
}

}  // namespace

RcResult RcRunner::RunInTerminal(const std::vector<std::string>& args) const {
  const fs::path outFile = root / ".rc_terminal";
  std::string inner = "cd " + ShellQuote(root.string()) + " && ";
  for (const auto& [name, value] : environment) inner += name + "=" + ShellQuote(value) + " ";
  inner += "timeout -k 5 120 " + ShellQuote((BinDir() / kRcExecutable).string());
  for (const std::string& arg : args) inner += " " + ShellQuote(arg);
  // script gives the command a terminal of its own and copies what it shows to its output;
  // -e passes the command's status on.
  const std::string command = "script -qec " + ShellQuote(inner) + " /dev/null >" +
                              ShellQuote(outFile.string()) + " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  RcResult result;
  result.out = ReadFile(outFile);
  std::error_code ignored;
  fs::remove(outFile, ignored);
  SetStatus(status, result);
  return result;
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
  SetStatus(status, result);
  return result;
}

#endif
