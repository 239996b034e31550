// The process, its libraries, its messages, its clock and its version.
#ifdef _WIN32
#include "system/win32/WinApi.h"
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "system/Executable.h"
#include "base/PathText.h"
#include "system/Clock.h"
#include "system/Console.h"
#include "system/Cores.h"
#include "system/DynamicLibrary.h"
#include "system/Executable.h"
#include "system/NativeFiles.h"

namespace {

// Sets an environment variable (null: removes it) for one test and puts the old state back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    Set(value);
  }
  ~ScopedEnvironment() { Set(had_ ? old_.c_str() : nullptr); }

 private:
  void Set(const char* value) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name_.c_str(), value != nullptr ? value : "");
#else
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace

TEST(Process, ExecutableSeparatorAndClock) {
  const std::string executable = sys::ExecutablePath();
  ASSERT_GT(executable.size(), 3u);
#ifdef _WIN32
  EXPECT_EQ(executable.substr(1, 2), ":\\");
  EXPECT_EQ(std::filesystem::path(executable).filename(), "system_tests.exe");
  EXPECT_EQ(kNativeSeparator, '\\');
#else
  EXPECT_EQ(executable.front(), '/');
  EXPECT_EQ(std::filesystem::path(executable).filename(), "system_tests");
  EXPECT_EQ(kNativeSeparator, '/');
#endif

  const uint32_t before = sys::TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint32_t elapsed = sys::TickCount() - before;
  EXPECT_GE(elapsed, 40u);
  EXPECT_LT(elapsed, 5000u);
}

TEST(DynamicLibrary, AMissingLibraryIsNamedInTheError) {
  std::string error;
  const std::string missing = std::filesystem::path(RC_BIN_DIR)
                                  .append("nothere")
                                  .append("ZurozidoVavidareX.dll")
                                  .make_preferred()
                                  .string();
  EXPECT_EQ(sys::LoadDynamicLibrary(missing, error), nullptr);
  EXPECT_NE(error.find("ZurozidoVavidareX.dll"), std::string::npos) << error;
  EXPECT_EQ(sys::FindLibrarySymbol(nullptr, "RegisterConvertors"), nullptr);
}

TEST(MessageBoxes, AnUnattendedRunWritesToStandardErrorAndGoesOn) {
#ifdef _WIN32
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0) {
    GTEST_SKIP() << "standard input is a console: a person would have to click the box";
  }
#endif
  for (const char* ci : {"true", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(ci != nullptr ? "CI set" : "CI unset");
    ScopedEnvironment environment("CI", ci);
    testing::internal::CaptureStderr();
    sys::ShowMessageBox("Unknown platform x360 specified", "ZurozidoVavidare Error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ZurozidoVavidare Error: Unknown platform x360 specified\n");
  }
}

TEST(Version, ComesFromTheResourceWhereThePlatformHasOne) {
  int32_t file[4] = {-1, -1, -1, -1};
  int32_t product[4] = {-1, -1, -1, -1};
#ifdef _WIN32
  // Least significant part first.
  ASSERT_TRUE(sys::ReadExecutableVersion(file, product));
  const int32_t expected[4] = {RC_VERSION_TWEAK, RC_VERSION_PATCH, RC_VERSION_MINOR,
                               RC_VERSION_MAJOR};
#else
  EXPECT_FALSE(sys::ReadExecutableVersion(file, product));
  const int32_t expected[4] = {-1, -1, -1, -1};
#endif
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(file[i], expected[i]);
    EXPECT_EQ(product[i], expected[i]);
  }
}
