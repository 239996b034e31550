#include "RcRunner.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "E2eFiles.h"

namespace fs = std::filesystem;

namespace {

fs::path MakeUniqueFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        base / ("rc_e2e_" + std::to_string(random()) + "_" + std::to_string(counter++));
    if (fs::create_directory(candidate)) return candidate;
  }
  throw std::runtime_error("cannot create a test folder below " + base.string());
}

}  // namespace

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

RcRunner::RcRunner() : root(MakeUniqueFolder()) {
  fs::create_directories(BinDir());
  const fs::path rc = BinDir() / "rc";
  fs::copy_file(fs::path(RC_BIN_DIR) / "rc", rc);
  fs::permissions(rc, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
}

RcRunner::~RcRunner() {
  if (std::getenv("RC_E2E_KEEP") != nullptr) return;
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

void RcRunner::AddPlugin(const std::string& fileName) {
  fs::copy_file(fs::path(RC_TEST_PLUGIN_DIR) / fileName, BinDir() / fileName,
                fs::copy_options::overwrite_existing);
}

void RcRunner::WriteIni(const std::string& text) { WriteFile(BinDir() / "rc.ini", text); }

fs::path RcRunner::WriteFile(const fs::path& path, const std::string& content) {
  const fs::path full = path.is_absolute() ? path : root / path;
  WriteTextFile(full, content);
  return full;
}

void RcRunner::SetEnv(const std::string& name, const std::string& value) {
  for (auto& entry : environment) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  environment.emplace_back(name, value);
}

RcResult RcRunner::Run(const std::vector<std::string>& args, const fs::path& workDir) const {
  const fs::path outFile = root / ".rc_stdout";
  const fs::path errFile = root / ".rc_stderr";
  // No core files from the crash tests; a hanging run is ended instead of hanging the suite.
  std::string command =
      "cd " + ShellQuote((workDir.empty() ? root : workDir).string()) + " && ulimit -c 0 && ";
  for (const auto& [name, value] : environment) command += name + "=" + ShellQuote(value) + " ";
  command += "timeout -k 5 120 " + ShellQuote((BinDir() / "rc").string());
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
