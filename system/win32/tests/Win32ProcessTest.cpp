// The process, its libraries, its console and windows, its version and its cores on Windows.
#include "win32/WinApi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "ExecutableVersion.h"
#include "System.h"
#include "WindowHandles.h"
#include "Win32TestSupport.h"

namespace {

// Sets an environment variable for one test and puts the old state back.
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
    _putenv_s(name_.c_str(), value != nullptr ? value : "");
    SetEnvironmentVariableA(name_.c_str(), value);
  }
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace

TEST(Process, ExecutableAndSeparator) {
  const std::string executable = os::ExecutablePath();
  ASSERT_GT(executable.size(), 3u);
  EXPECT_EQ(executable.substr(1, 2), ":\\");
  EXPECT_EQ(std::filesystem::path(executable).filename(), "win32_system_tests.exe");
  EXPECT_EQ(os::NativeSeparator(), '\\');

  const uint32_t before = os::TickCount();
  Sleep(50);
  const uint32_t elapsed = os::TickCount() - before;
  EXPECT_GE(elapsed, 40u);
  EXPECT_LT(elapsed, 5000u);
}

TEST(DynamicLibrary, LoadsByPathAndFindsExports) {
  const std::string folder = RC_FAKE_DBGHELP_DIR;
  std::string error = "stale";
  void* library = os::LoadDynamicLibrary(folder + "\\FakeDbgHelpWrites.dll", error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_EQ(error, "");
  EXPECT_NE(os::FindLibrarySymbol(library, "MiniDumpWriteDump"), nullptr);
  EXPECT_EQ(os::FindLibrarySymbol(library, "RegisterConvertors"), nullptr);
  EXPECT_EQ(os::FindLibrarySymbol(nullptr, "MiniDumpWriteDump"), nullptr);

  EXPECT_EQ(os::LoadDynamicLibrary(folder + "\\nothere\\ZurozidoVavidareX.dll", error), nullptr);
  EXPECT_NE(error.find("ZurozidoVavidareX.dll"), std::string::npos) << error;
  EXPECT_NE(error.find("error "), std::string::npos) << error;
}

TEST(MessageBoxes, AnUnattendedRunWritesToStandardErrorAndGoesOn) {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0) {
    GTEST_SKIP() << "standard input is a console: a person would have to click the box";
  }
  for (const char* ci : {"true", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(ci != nullptr ? "CI set" : "CI unset");
    ScopedEnvironment environment("CI", ci);
    testing::internal::CaptureStderr();
    os::ShowMessageBox("Unknown platform x360 specified", "ZurozidoVavidare Error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ZurozidoVavidare Error: Unknown platform x360 specified\n");
  }
}

TEST(Windows, TheEmptyWindowIsMadeOnceHiddenAndOfItsSize) {
  const HWND window = static_cast<HWND>(os::GetEmptyWindowHandle());
  if (window == nullptr) {
    GTEST_SKIP() << "no window can be created here (Wine without a graphics driver)";
  }
  EXPECT_EQ(os::GetEmptyWindowHandle(), window);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_FALSE(IsWindowVisible(window));
  char text[64] = {};
  GetWindowTextA(window, text, sizeof text);
  EXPECT_STREQ(text, "DirectXEmpty");
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  EXPECT_STREQ(className, "DirectXWnd");
  WNDCLASSA windowClass {};
  ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "DirectXWnd", &windowClass));
  EXPECT_EQ(windowClass.style, static_cast<UINT>(CS_OWNDC));
  RECT rect {};
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.right - rect.left, 256);
  EXPECT_EQ(rect.bottom - rect.top, 256);
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
}

TEST(Windows, AWindowThatDiedWithItsThreadIsMadeAnew) {
  if (os::GetEmptyWindowHandle() == nullptr) {
    GTEST_SKIP() << "no window can be created here (Wine without a graphics driver)";
  }
  // The window of the test before belongs to this thread; end it as a worker's would end.
  DestroyWindow(static_cast<HWND>(os::GetEmptyWindowHandle()));
  void* madeByWorker = nullptr;
  std::thread([&] { madeByWorker = os::GetEmptyWindowHandle(); }).join();
  ASSERT_NE(madeByWorker, nullptr);
  EXPECT_FALSE(IsWindow(static_cast<HWND>(madeByWorker)));
  const HWND again = static_cast<HWND>(os::GetEmptyWindowHandle());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(IsWindow(again));
}

TEST(Windows, TheConsoleWindowIsTheConsolesOwn) {
  EXPECT_EQ(os::GetConsoleWindowHandle(), static_cast<void*>(GetConsoleWindow()));
}

TEST(Version, ComesFromTheResourceLeastSignificantPartFirst) {
  int32_t file[4] = {-1, -1, -1, -1};
  int32_t product[4] = {-1, -1, -1, -1};
  ASSERT_TRUE(os::ReadExecutableVersion(file, product));
  const int32_t expected[4] = {RC_VERSION_TWEAK, RC_VERSION_PATCH, RC_VERSION_MINOR,
                               RC_VERSION_MAJOR};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(file[i], expected[i]);
    EXPECT_EQ(product[i], expected[i]);
  }
}

TEST(Cores, CountsOverTheMachineAndTheAffinity) {
  uint32_t total = 0;
  uint32_t available = 0;
  os::CountCoresFromSystemInformation(total, available);
  ASSERT_GE(total, 1u);
  EXPECT_GE(available, 1u);
  EXPECT_LE(available, total);
  EXPECT_GE(os::CountCoresByProcessorIdentification(), 1u);

  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), 1));
  uint32_t restrictedTotal = 0;
  uint32_t restrictedAvailable = 0;
  os::CountCoresFromSystemInformation(restrictedTotal, restrictedAvailable);
  const uint32_t identified = os::CountCoresByProcessorIdentification();
  SetProcessAffinityMask(GetCurrentProcess(), process);
  EXPECT_EQ(restrictedTotal, total);
  EXPECT_EQ(restrictedAvailable, 1u);
  EXPECT_EQ(identified, 1u);
}

TEST(MemoryExports, RcExportsTheFiveFunctionsByNameAndOrdinal) {
  // Mapped as an image only: nothing of rc.exe runs.
  const HMODULE rc = LoadLibraryExA(RC_EXECUTABLE_PATH, nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(rc, nullptr) << RC_EXECUTABLE_PATH;
  const char* const names[] = {"QelFree", "QelFreeSize", "QelMalloc", "QelRealloc",
                               "QelReallocSize"};
  for (int ordinal = 1; ordinal <= 5; ++ordinal) {
    SCOPED_TRACE(names[ordinal - 1]);
    const FARPROC byName = GetProcAddress(rc, names[ordinal - 1]);
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(GetProcAddress(rc, MAKEINTRESOURCEA(ordinal)), byName);
  }
  // Only these leave the executable.
  EXPECT_EQ(GetProcAddress(rc, MAKEINTRESOURCEA(6)), nullptr);
  EXPECT_EQ(GetProcAddress(rc, "main"), nullptr);
  FreeLibrary(rc);
}
