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

RcRunner::RcRunner() : root(MakeUniqueFolder()) {
  fs::create_directories(BinDir());
  const fs::path rc = BinDir() / kRcExecutable;
  fs::copy_file(fs::path(RC_BIN_DIR) / kRcExecutable, rc);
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
