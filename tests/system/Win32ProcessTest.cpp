// What only Windows has: libraries loaded by path, windows for graphics devices, affinity
// masks and the exports of rc.exe.
#ifdef _WIN32

#include "system/win32/WinApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "base/PathText.h"
#include "system/Clock.h"
#include "system/Console.h"
#include "system/Cores.h"
#include "system/DynamicLibrary.h"
#include "system/Executable.h"
#include "system/NativeFiles.h"
#include "system/WindowHandles.h"

namespace {

std::string RcExecutable() {
  return std::filesystem::path(RC_BIN_DIR).append("rc.exe").make_preferred().string();
}

}  // namespace

TEST(DynamicLibrary, LoadsByPathAndFindsExports) {
  const std::string folder = RC_FAKE_DBGHELP_DIR;
  std::string error = "stale";
  void* library = sys::LoadDynamicLibrary(folder + "\\FakeDbgHelpWrites.dll", error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_EQ(error, "");
  EXPECT_NE(sys::FindLibrarySymbol(library, "MiniDumpWriteDump"), nullptr);
  EXPECT_EQ(sys::FindLibrarySymbol(library, "RegisterConvertors"), nullptr);
  EXPECT_EQ(sys::FindLibrarySymbol(nullptr, "MiniDumpWriteDump"), nullptr);

  EXPECT_EQ(sys::LoadDynamicLibrary(folder + "\\nothere\\ZurozidoVavidareX.dll", error), nullptr);
  EXPECT_NE(error.find("ZurozidoVavidareX.dll"), std::string::npos) << error;
  EXPECT_NE(error.find("error "), std::string::npos) << error;
}

TEST(Windows, TheEmptyWindowIsMadeOnceHiddenAndOfItsSize) {
  const HWND window = static_cast<HWND>(sys::GetEmptyWindowHandle());
  if (window == nullptr) {
    GTEST_SKIP() << "no window can be created here (Wine without a graphics driver)";
  }
  EXPECT_EQ(sys::GetEmptyWindowHandle(), window);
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
  if (sys::GetEmptyWindowHandle() == nullptr) {
    GTEST_SKIP() << "no window can be created here (Wine without a graphics driver)";
  }
  // The window of the test before belongs to this thread; end it as a worker's would end.
  DestroyWindow(static_cast<HWND>(sys::GetEmptyWindowHandle()));
  void* madeByWorker = nullptr;
  std::thread([&] { madeByWorker = sys::GetEmptyWindowHandle(); }).join();
  ASSERT_NE(madeByWorker, nullptr);
  EXPECT_FALSE(IsWindow(static_cast<HWND>(madeByWorker)));
  const HWND again = static_cast<HWND>(sys::GetEmptyWindowHandle());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(IsWindow(again));
}

TEST(Windows, TheConsoleWindowIsTheConsolesOwn) {
  EXPECT_EQ(sys::GetConsoleWindowHandle(), static_cast<void*>(GetConsoleWindow()));
}

TEST(Cores, CountsOverTheMachineAndTheAffinity) {
  uint32_t total = 0;
  uint32_t available = 0;
  sys::CountCoresFromSystemInformation(total, available);
  ASSERT_GE(total, 1u);
  EXPECT_GE(available, 1u);
  EXPECT_LE(available, total);
  EXPECT_GE(sys::CountCoresByProcessorIdentification(), 1u);

  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), 1));
  uint32_t restrictedTotal = 0;
  uint32_t restrictedAvailable = 0;
  sys::CountCoresFromSystemInformation(restrictedTotal, restrictedAvailable);
  const uint32_t identified = sys::CountCoresByProcessorIdentification();
  SetProcessAffinityMask(GetCurrentProcess(), process);
  EXPECT_EQ(restrictedTotal, total);
  EXPECT_EQ(restrictedAvailable, 1u);
  EXPECT_EQ(identified, 1u);
}

TEST(MemoryExports, RcExportsTheFiveFunctionsByNameAndOrdinal) {
  // Mapped as an image only: nothing of rc.exe runs.
  const HMODULE rc = LoadLibraryExA(RcExecutable().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(rc, nullptr) << RcExecutable().c_str();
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

#endif
